/*
 * Drives the settings commands through the core fixture's call helpers. Each test checks the
 * returned snapshot, the shared state, the config file and the fake vault. save_preferences trims
 * its input, validates the URL and writes the file readable by its owner only; state stays
 * unchanged on a refusal or a failed write. import_credential stores into the vault without
 * writing the file, and clear_vault_credential deletes the entry and saves the cleared id. Two
 * plain tests cover check_server_url and encode_path_segment directly.
 */
#include <sys/stat.h>

#include "config/server_url.hpp"
#include "core_fixture.hpp"

namespace orvex::client {
namespace {

using protocol::Json;

class SettingsCommands : public testing::CoreFixture {};

TEST_F(SettingsCommands, GetConfigAnswersTheSixSettingsInOrder) {
  // The comparison is an exact string, so the six keys must appear in this field order.
  state->lock()->config = {"https://s/", "dev", "/w", "/rt", "c1", "m@x"};
  EXPECT_EQ(call("get_config").value(),
            R"({"server_base_url":"https://s/","env_label":"dev","runtime_workspace":"/w","runtime_binary":"/rt",)"
            R"("last_client_id":"c1","last_email":"m@x"})");
}

TEST_F(SettingsCommands, SavePreferencesTrimsAndSavesKeepingTheTrailingSlash) {
  state->lock()->config.last_email = "m@x";
  // Surrounding spaces and newlines are trimmed from both inputs, but the URL keeps its trailing
  // slash.
  auto snapshot = call_json("save_preferences", {{"serverBaseUrl", "  https://api.example/ \n"}, {"envLabel", " dev "}});
  EXPECT_EQ(snapshot["server_base_url"], "https://api.example/");
  EXPECT_EQ(snapshot["env_label"], "dev");
  // Fields the command does not take, such as last_email, are carried over from state into the
  // saved record.
  EXPECT_EQ(load_client_config(config_path),
            (ClientConfig{"https://api.example/", "dev", "", "", "", "m@x"}));
  struct stat info {};
  ASSERT_EQ(::stat(config_path.c_str(), &info), 0);
  // The file must be readable and writable by its owner only, so the permission bits equal 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsCommands, SavePreferencesWithABlankUrlSavesItAndAsksForOne) {
  // Starts from a healthy connection, so the test can see that a blank URL resets the phase and
  // health but leaves server_env.
  set_status(*state->lock(), Phase::HealthOk, true, "prod", "x");
  auto snapshot = call_json("save_preferences", {{"serverBaseUrl", "   "}, {"envLabel", "e"}});
  EXPECT_EQ(snapshot["server_base_url"], "");
  EXPECT_EQ(snapshot["phase"], "idle");
  EXPECT_EQ(snapshot["health_ok"], false);
  EXPECT_EQ(snapshot["server_env"], "prod");
  // A blank URL is accepted and saved, unlike a refused one, but the status then asks for a URL.
  EXPECT_EQ(snapshot["message"], "server URL required");
  EXPECT_EQ(load_client_config(config_path).server_base_url, "");
}

TEST_F(SettingsCommands, SavePreferencesRefusesAnUnsafeUrlAndSavesNothing) {
  // Plain http to a remote host, other schemes, a bare host, and loopback used as userinfo in
  // front of a remote host all get the same refusal.
  for (std::string url : {"http://api.example", "ftp://x", "api.example", "http://127.0.0.1@evil.example/"}) {
    EXPECT_EQ(rejection("save_preferences", {{"serverBaseUrl", url}, {"envLabel", "e"}}), kServerUrlRefused) << url;
  }
  // A refusal writes no file and leaves the in-memory config at its defaults; the loopback URL
  // afterwards shows that http is accepted there.
  EXPECT_FALSE(std::filesystem::exists(config_path));
  EXPECT_EQ(state->lock()->config, default_client_config());
  EXPECT_EQ(call_json("save_preferences", {{"serverBaseUrl", "http://127.0.0.1:8080"}, {"envLabel", "local"}})
                ["server_base_url"],
            "http://127.0.0.1:8080");
}

TEST_F(SettingsCommands, SavePreferencesReportsASaveFailureAndKeepsTheRecord) {
  // A regular file sitting where the config folder belongs makes the write fail with the OS error
  // text, and the record in state stays at its defaults.
  testing::write_file(folder.file("config"), "a file where the folder belongs");
  EXPECT_EQ(rejection("save_preferences", {{"serverBaseUrl", "https://s"}, {"envLabel", "e"}}),
            "io: Not a directory");
  EXPECT_EQ(state->lock()->config, default_client_config());
}

struct UrlCase {
  std::string url;
  bool accepted;
};

TEST(ServerUrl, OnlyHttpsOrLoopbackHttp) {
  // An empty URL is accepted. Loopback http means 127.x.y.z with four decimal parts from 0 to 255
  // and no leading zeros, or ::1, or localhost in any case, each with a numeric port. Whitespace,
  // a missing host, userinfo, and schemes other than http and https are refused.
  const std::vector<UrlCase> cases = {
      {"", true},
      {"https://api.example", true},
      {"HTTPS://api.example/v1/", true},
      {"https://10.0.0.1:8443", true},
      {"http://127.0.0.1", true},
      {"http://127.255.3.4:9/x", true},
      {"http://localhost:8080", true},
      {"http://LOCALHOST", true},
      {"http://[::1]:8080/", true},
      {"http://api.example", false},
      {"http://localhost.evil.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://128.0.0.1", false},
      {"http://127.0.0.01", false},
      {"http://127.1", false},
      {"http://127.0.0.256", false},
      {"http://[::2]", false},
      {"http://localhost@evil.example", false},
      {"http://localhost:80x", false},
      {"https://", false},
      {"https:// api.example", false},
      {"https://api.example\n", false},
      {"ws://127.0.0.1", false},
      {"file:///etc/passwd", false},
      {"//api.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_server_url(c.url).has_value(), c.accepted) << c.url;
}

TEST(ServerUrl, IdsBecomeOnePathSegment) {
  // Letters, digits, '-', '.', '_' and '~' pass unchanged; everything else, '/' included, is
  // percent-encoded, so an id can never add path segments.
  EXPECT_EQ(encode_path_segment("run_01HZ-x.y~z"), "run_01HZ-x.y~z");
  EXPECT_EQ(encode_path_segment("../../v1/admin"), "..%2F..%2Fv1%2Fadmin");
  EXPECT_EQ(encode_path_segment("a b?c#d%e"), "a%20b%3Fc%23d%25e");
  // A non-ASCII letter is encoded byte by byte from its two-byte UTF-8 form.
  EXPECT_EQ(encode_path_segment("ş"), "%C5%9F");
  // A segment made only of dots is fully encoded, because a bare "." or ".." would act as path
  // navigation.
  EXPECT_EQ(encode_path_segment("."), "%2E");
  EXPECT_EQ(encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(encode_path_segment(""), "");
}

TEST_F(SettingsCommands, ImportCredentialStoresAndAdoptsTheIdWithoutWritingTheFile) {
  {
    auto s = state->lock();
    s->session_token = "tok";
    s->needs_email_verification = true;
    s->server_env = "prod";
  }
  // Both fields are trimmed before use, so the vault key is "dev-9".
  auto snapshot = call_json("import_credential", {{"clientId", " dev-9 "}, {"credential", " k "}});
  EXPECT_EQ(vault.entries.at("dev-9"), "k");
  EXPECT_EQ(snapshot["client_id"], "dev-9");
  EXPECT_EQ(snapshot["has_vault_credential"], true);
  // Importing drops the user session and the pending email verification but keeps server_env.
  EXPECT_EQ(snapshot["has_user_session"], false);
  EXPECT_EQ(snapshot["needs_email_verification"], false);
  EXPECT_EQ(snapshot["server_env"], "prod");
  EXPECT_EQ(snapshot["message"], "credential imported to OS vault — connect when ready");
  EXPECT_FALSE(std::filesystem::exists(config_path));
}

TEST_F(SettingsCommands, ImportCredentialRefusesBlanksWithoutTheVaultAndReportsVaultErrors) {
  // A blank id or credential after trimming gets the same rejection before the vault is touched,
  // as the zero write count shows.
  EXPECT_EQ(rejection("import_credential", {{"clientId", "  "}, {"credential", "k"}}), "empty credential");
  EXPECT_EQ(rejection("import_credential", {{"clientId", "c"}, {"credential", " \t"}}), "empty credential");
  EXPECT_EQ(vault.writes, 0);
  vault.failure = "no Secret Service";
  // A vault failure is reported with a "vault: " prefix, and the client id stays unset.
  EXPECT_EQ(rejection("import_credential", {{"clientId", "c"}, {"credential", "k"}}), "vault: no Secret Service");
  EXPECT_EQ(state->lock()->client_id, std::nullopt);
}

TEST_F(SettingsCommands, ClearVaultCredentialDeletesForgetsAndSaves) {
  vault.entries["dev-1"] = "k";
  {
    auto s = state->lock();
    s->client_id = "dev-1";
    s->session_token = "tok";
    s->config.last_client_id = "dev-1";
    s->config.last_email = "m@x";
    s->phase = Phase::Connected;
  }
  // Deleting also clears the client id and session, resets the phase to idle and marks the run
  // uncertain. It saves an empty last_client_id while keeping last_email, and sends no stop over
  // the link.
  auto snapshot = call_json("clear_vault_credential");
  EXPECT_TRUE(vault.entries.empty());
  EXPECT_EQ(snapshot["client_id"], nullptr);
  EXPECT_EQ(snapshot["has_user_session"], false);
  EXPECT_EQ(snapshot["phase"], "idle");
  EXPECT_EQ(snapshot["message"], "hesap çıkarıldı");
  EXPECT_EQ(snapshot["run"]["uncertain"], true);
  EXPECT_EQ(load_client_config(config_path).last_client_id, "");
  EXPECT_EQ(load_client_config(config_path).last_email, "m@x");
  EXPECT_TRUE(link->stops.empty());
}

TEST_F(SettingsCommands, ClearVaultCredentialUsesTheRememberedIdOrNoneAndKeepsTheSessionOnVaultError) {
  vault.entries["old"] = "k";
  // With no client id in state, the remembered id is trimmed and used to choose the entry to
  // delete.
  state->lock()->config.last_client_id = "  old ";
  call_json("clear_vault_credential");
  EXPECT_TRUE(vault.entries.empty());
  const int writes = vault.writes;
  // The second clear finds no id at all, yet answers the same message and makes no vault write.
  EXPECT_EQ(call_json("clear_vault_credential")["message"], "hesap çıkarıldı");
  EXPECT_EQ(vault.writes, writes);

  state->lock()->client_id = "c";
  state->lock()->session_token = "tok";
  vault.failure = "locked";
  // When deletion fails, the session token and client id stay as they were.
  EXPECT_EQ(rejection("clear_vault_credential"), "vault: locked");
  EXPECT_EQ(state->lock()->session_token, "tok");
  EXPECT_EQ(state->lock()->client_id, "c");
}

}  // namespace
}  // namespace orvex::client
