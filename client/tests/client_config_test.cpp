/*
 * Tests how the client configuration is loaded and saved. load_client_config turns a file, or an
 * unavailable config folder, into a ClientConfig and returns the defaults for anything it rejects.
 * ConfigStore::save writes a fixed indented layout with mode 0600, and only under the lock from
 * lock_saves(). A parameterised table fixes the accepted JSON shapes, and further tests cover
 * special files, error texts, concurrent saves, the secret guard and how config_path_from picks
 * the file's location. Each test works in its own TempFolder, so no test shares a path with
 * another.
 */
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/client_config.hpp"
#include "config/config_store.hpp"
#include "temp_folder.hpp"

namespace orvex::client {
namespace {

using testing::TempFolder;

// Fills ClientConfig by position, so the arguments follow its field order: server URL, env label,
// workspace, binary, last client id, last email. This is also the order the saved file lists them
// in, and config_of("u", "e") is the record that a file with only the two required keys loads to.
ClientConfig config_of(std::string url, std::string env, std::string ws = "", std::string bin = "",
                       std::string id = "", std::string mail = "") {
  return {std::move(url), std::move(env), std::move(ws), std::move(bin), std::move(id), std::move(mail)};
}

struct LoadCase {
  const char* name;
  std::string text;
  std::optional<ClientConfig> expected;  // none: the defaults
};

class ConfigLoading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ConfigLoading, LoadsOrFallsBackToDefaults) {
  TempFolder folder;
  const auto path = folder.file("orvex/client-config.json");
  testing::write_file(path, GetParam().text);
  // Loading never reports an error. Every rejected text must come back equal to
  // default_client_config(), which is what an empty expected stands for.
  EXPECT_EQ(load_client_config(path), GetParam().expected.value_or(default_client_config()));
}

const std::string kFull =
    R"({"server_base_url":"https://a.example","env_label":"dev","runtime_workspace":"/w",)"
    R"("runtime_binary":"/bin/rt","last_client_id":"c1","last_email":"e@x"})";

// Unknown top-level keys are skipped whatever their value and however often they repeat. A known
// key given twice rejects the file even when both values are equal. The array form takes two to
// six strings by position, and values are not trimmed. Spaces, tabs and line breaks may surround
// the value but a form feed may not. Trailing text, a trailing comma, a leading mark, non-UTF-8
// bytes and a 200-deep unknown value all give the defaults. The UTF-16 rows pass an explicit
// length because their literals contain zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConfigLoading,
    ::testing::Values(
        LoadCase{"full_object", kFull, config_of("https://a.example", "dev", "/w", "/bin/rt", "c1", "e@x")},
        LoadCase{"required_only", R"({"server_base_url":"u","env_label":"e"})", config_of("u", "e")},
        LoadCase{"untrimmed_values_kept", " \r\n\t{\"server_base_url\":\" u \",\"env_label\":\"\"} \n",
                 config_of(" u ", "")},
        LoadCase{"unknown_key_with_object_skipped", R"({"x":{"a":[1,{}]},"server_base_url":"u","env_label":"e"})",
                 config_of("u", "e")},
        LoadCase{"unknown_key_twice_skipped", R"({"x":1,"x":2,"server_base_url":"u","env_label":"e"})",
                 config_of("u", "e")},
        LoadCase{"array_of_two", R"(["u","e"])", config_of("u", "e")},
        LoadCase{"array_of_six", R"(["u","e","w","b","c","m"])", config_of("u", "e", "w", "b", "c", "m")},
        LoadCase{"array_of_seven", R"(["u","e","w","b","c","m","x"])", std::nullopt},
        LoadCase{"array_of_one", R"(["u"])", std::nullopt},
        LoadCase{"array_with_number", R"(["u","e",3])", std::nullopt},
        LoadCase{"env_label_null", R"({"server_base_url":"u","env_label":null})", std::nullopt},
        LoadCase{"env_label_missing", R"({"server_base_url":"u","last_client_id":"c"})", std::nullopt},
        LoadCase{"known_key_twice", R"({"server_base_url":"u","env_label":"e","env_label":"f"})", std::nullopt},
        LoadCase{"known_key_twice_same_value", R"({"server_base_url":"u","server_base_url":"u","env_label":"e"})",
                 std::nullopt},
        LoadCase{"nested_known_name_not_top_level",
                 R"({"x":{"env_label":1,"env_label":2},"server_base_url":"u","env_label":"e"})", config_of("u", "e")},
        LoadCase{"trailing_comma", R"({"server_base_url":"u","env_label":"e",})", std::nullopt},
        LoadCase{"text_after_value", R"({"server_base_url":"u","env_label":"e"} x)", std::nullopt},
        LoadCase{"second_value", R"({"server_base_url":"u","env_label":"e"}{})", std::nullopt},
        LoadCase{"byte_order_mark", "\xEF\xBB\xBF" R"({"server_base_url":"u","env_label":"e"})", std::nullopt},
        LoadCase{"utf16_le_with_mark", std::string("\xFF\xFE{\0}\0", 6), std::nullopt},
        LoadCase{"utf16_le_without_mark", std::string("[\0\"\0u\0\"\0,\0\"\0e\0\"\0]\0", 18), std::nullopt},
        LoadCase{"not_utf8", "{\"server_base_url\":\"\xC3\",\"env_label\":\"e\"}", std::nullopt},
        LoadCase{"empty_file", "", std::nullopt},
        LoadCase{"only_white_space", " \n", std::nullopt},
        LoadCase{"string_value", R"("u")", std::nullopt},
        LoadCase{"form_feed_is_no_white_space", "\f" R"(["u","e"])", std::nullopt},
        LoadCase{"deep_unknown_value", R"({"x":)" + std::string(200, '[') + std::string(200, ']') +
                                           R"(,"server_base_url":"u","env_label":"e"})",
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither a missing file nor a missing config folder is an error: both load as
// kDefaultServerBaseUrl with env label "prod" and four empty fields.
TEST(ConfigLoading, MissingFileAndUnavailableFolderGiveDefaults) {
  TempFolder folder;
  EXPECT_EQ(load_client_config(folder.file("none.json")), default_client_config());
  EXPECT_EQ(load_client_config(std::unexpected(ConfigDirUnavailable{})), default_client_config());
  EXPECT_EQ(default_client_config(), config_of(std::string(kDefaultServerBaseUrl), "prod"));
}

// A plain blocking open of a FIFO waits for a writer, so this test would hang rather than fail if
// the loader opened it that way. A folder given as the path must also fall back to the defaults.
TEST(ConfigLoading, AFifoOrFolderAtThePathGivesDefaultsWithoutBlocking) {
  TempFolder folder;
  const auto fifo = folder.file("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(load_client_config(fifo), default_client_config());
  EXPECT_EQ(load_client_config(folder.path()), default_client_config());
}

// The saved bytes are fixed: a two-space indent, ": " after each key, fields in declaration order
// and no final newline. Quotes, backslashes and newlines are escaped, while non-ASCII text stays
// raw. The missing a/orvex folders are created, and loading the file back gives the same record.
TEST(ConfigSaving, WritesByteExactIndentedFileWithMode0600AndCreatesFolder) {
  TempFolder folder;
  const auto path = folder.file("a/orvex/client-config.json");
  ConfigStore store(path);
  const auto config = config_of("https://x", "prod", "/w \"q\" \\ ş\n", "", "id", "é@x");
  ASSERT_TRUE(store.save(store.lock_saves(), config));
  EXPECT_EQ(testing::read_file(path),
            "{\n"
            "  \"server_base_url\": \"https://x\",\n"
            "  \"env_label\": \"prod\",\n"
            "  \"runtime_workspace\": \"/w \\\"q\\\" \\\\ ş\\n\",\n"
            "  \"runtime_binary\": \"\",\n"
            "  \"last_client_id\": \"id\",\n"
            "  \"last_email\": \"é@x\"\n"
            "}");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(load_client_config(path), config);
}

// A save does not keep the permissions of the file it replaces, so the 0644 file becomes 0600.
TEST(ConfigSaving, ReplacesWorldReadableFileWithPrivateOne) {
  TempFolder folder;
  const auto path = folder.file("client-config.json");
  testing::write_file(path, "old");
  ::chmod(path.c_str(), 0644);
  ConfigStore store(path);
  ASSERT_TRUE(store.save(store.lock_saves(), default_client_config()));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A regular file where a folder is needed gives the io text with the system's message. A store
// built without a folder gives its own text.
TEST(ConfigSaving, ErrorsCarryTheirDisplayTexts) {
  TempFolder folder;
  testing::write_file(folder.file("file"), "x");
  ConfigStore blocked(folder.file("file/orvex/client-config.json"));
  auto failed = blocked.save(blocked.lock_saves(), default_client_config());
  ASSERT_FALSE(failed);
  EXPECT_EQ(config_save_error_text(failed.error()), "io: Not a directory");

  ConfigStore nowhere(std::unexpected(ConfigDirUnavailable{}));
  failed = nowhere.save(nowhere.lock_saves(), default_client_config());
  ASSERT_FALSE(failed);
  EXPECT_EQ(config_save_error_text(failed.error()), "config dir unavailable");

  ConfigStore store(folder.file("c.json"));
  // A value that cannot be encoded fails with a text starting "json: " (rfind at position 0 is a
  // prefix test), and no file exists afterwards.
  failed = store.save(store.lock_saves(), config_of("\xFF", "e"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(config_save_error_text(failed.error()).rfind("json: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder.file("c.json")));
}

// Readers racing many saves always find one whole record, never a mix or a
// cut file (which would load as the defaults), and no temporary file stays.
TEST(ConfigSaving, OverlappingSavesNeverLeaveAMixedOrCutFile) {
  TempFolder folder;
  const auto path = folder.file("client-config.json");
  ConfigStore store(path);
  ASSERT_TRUE(store.save(store.lock_saves(), config_of("https://start", "0", "", "", "", "0")));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      auto loaded = load_client_config(path);
      // Every writer puts the same tag in env_label and last_email. Unequal values therefore mean
      // a record mixed from two saves, and the defaults mean the file was cut or unreadable.
      if (loaded == default_client_config() || loaded.env_label != loaded.last_email) ++bad;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 20; ++i) {
        auto tag = std::to_string(w * 1000 + i);
        // i % 7 * 40 adds between 0 and 240 bytes to the URL, so consecutive saves differ in size
        // and a short file written over a long one would load broken. The tags w * 1000 + i are
        // unique across 4 writers of 20 saves each.
        auto config = config_of("https://h" + std::string(i % 7 * 40, 'x'), tag, "", "", "", tag);
        auto lock = store.lock_saves();
        ASSERT_TRUE(store.save(lock, config));
      }
    });
  }
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// A default-constructed SaveLock holds nothing, and save refuses it.
TEST(ConfigSaving, RefusesWithoutTheSaveLock) {
  TempFolder folder;
  ConfigStore store(folder.file("c.json"));
  ConfigStore::SaveLock none;
  EXPECT_FALSE(store.save(none, default_client_config()));
}

// Values spelled like secret names, such as "password", still pass the guard.
TEST(ConfigGuard, AcceptsEveryRecordOfTheSixFields) {
  EXPECT_TRUE(config_secret_guard(default_client_config()));
  EXPECT_TRUE(config_secret_guard(config_of("password", "access_token", "USER_SESSION")));
}

struct LocationCase {
  ConfigDirSources sources;
  std::optional<std::string> expected;
};

// Each row gives XDG, HOME and the passwd home, in that order. An empty or relative value is
// skipped in favour of the next source, and a trailing slash is not doubled. Only the XDG source
// omits .config, and with no usable source there is no path.
TEST(ConfigLocation, FollowsXdgThenHomeThenPasswd) {
  const std::vector<LocationCase> cases = {
      {{"/x", "/h", "/p"}, "/x/orvex/client-config.json"},
      {{"/x/", "/h", "/p"}, "/x/orvex/client-config.json"},
      {{"rel", "/h", "/p"}, "/h/.config/orvex/client-config.json"},
      {{"", "/h", "/p"}, "/h/.config/orvex/client-config.json"},
      {{std::nullopt, "", "/p"}, "/p/.config/orvex/client-config.json"},
      {{std::nullopt, std::nullopt, "/p"}, "/p/.config/orvex/client-config.json"},
      {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
      {{"x", "y", ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = config_path_from(c.sources);
    EXPECT_EQ(path ? std::optional(*path) : std::nullopt, c.expected);
  }
}

}  // namespace
}  // namespace orvex::client
