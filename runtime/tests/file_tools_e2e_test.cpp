// The file tools end to end through the built program: file.read,
// file.write, file.patch, file.delete and directory.list against real files
// in a temporary workspace, answered with their exact result records and
// errors, and concurrent changes of one path serialised by its lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "runtime_process.hpp"

namespace orvex::test {
namespace {

using nlohmann::json;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// dump() without indentation escapes newlines inside strings, so each request stays on one line.
// request_id is always "r-" plus the command id.
std::string request(const std::string& id, const std::string& type, const json& params) {
  return json({{"v", "0.1"}, {"kind", "request"}, {"command_id", id}, {"request_id", "r-" + id},
               {"type", type}, {"params", params}})
      .dump();
}

// Lower-case hex SHA-256 of a file, by the system's sha256sum.
std::string sha256_of_file(const std::string& path) {
  // The path goes inside single quotes for the shell. sha256sum prints the 64 hex digits first, so
  // exactly those are read and the file name after them is ignored.
  FILE* pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("sha256sum did not start");
  // 65 bytes, so the buffer stays zero-terminated after 64 are read.
  char digest[65] = {};
  const std::size_t got = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  if (got != 64) throw std::runtime_error("sha256sum gave no digest");
  return std::string(digest, 64);
}

std::string sha256_of(const std::string& bytes) {
  TempDir scratch;
  // The temporary ofstream is destroyed, and so flushed and closed, at the end of this statement,
  // before sha256sum reads the file. Expected digests thus come from a tool outside the runtime.
  std::ofstream(scratch.file("bytes"), std::ios::binary) << bytes;
  return sha256_of_file(scratch.file("bytes"));
}

std::string upper(std::string text) {
  // The lambda takes unsigned char because std::toupper needs a value representable as unsigned
  // char or EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

json error_of(const std::string& code, const std::string& message, bool retryable, const json& details) {
  json error{{"code", code}, {"message", message}, {"retryable", retryable}};
  // A null details leaves the key out, so error_of(..., nullptr) expects an error with no details
  // at all, as for CANCELLED.
  if (!details.is_null()) error["details"] = details;
  return error;
}

// One runtime over a fresh workspace, asked one command at a time.
class Workspace {
 public:
  // dir_ is declared before process_ and so is built first, which makes its path valid when the
  // runtime is started on it.
  Workspace()
      : process_({"--headless", "--workspace", dir_.path(), "--permission", "allow", "--sandbox",
                  "software"}) {}

  // The response line of one command.
  std::string call_raw(const std::string& type, const json& params) {
    // Ids run c1, c2, and so on. Each call sends one request and takes the next line as its
    // answer, so it must not follow requests sent through process() whose answers are still
    // unread.
    const std::string id = "c" + std::to_string(++next_id_);
    process_.send(request(id, type, params));
    auto line = process_.read_line();
    if (!line) {
      ADD_FAILURE() << "no response to " << type << ": " << process_.stderr_so_far();
      // The text null still parses, so call gets a null value instead of a parse exception.
      return "null";
    }
    return *line;
  }
  json call(const std::string& type, const json& params) { return json::parse(call_raw(type, params)); }

  json ok(const std::string& type, const json& params) {
    const json response = call(type, params);
    // A missing success key counts as failure here and as not failing in error below, so either
    // helper flags an answer without the key.
    EXPECT_EQ(response.value("success", false), true) << type << " " << params.dump() << " -> " << response.dump();
    return response.value("result", json());
  }
  json error(const std::string& type, const json& params) {
    const json response = call(type, params);
    EXPECT_EQ(response.value("success", true), false) << type << " " << params.dump() << " -> " << response.dump();
    return response.value("error", json());
  }

  RuntimeProcess& process() { return process_; }

  std::string path(const std::string& relative) const { return dir_.file(relative); }
  // Parent folders are made first and the file is opened in binary, so bytes such as \xff and \r\n
  // land as given. An existing file is replaced.
  void put(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    std::ofstream(path(relative), std::ios::binary) << content;
  }
  std::string get(const std::string& relative) const {
    // Gives "<missing>" when lstat finds nothing, so a comparison with expected content fails with
    // a readable value.
    return exists(relative) ? read_file(path(relative)) : "<missing>";
  }
  void folder(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }
  void link(const std::string& relative, const std::string& target) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    // The target is stored as given, so a relative target resolves from the link's own folder.
    if (::symlink(target.c_str(), path(relative).c_str()) != 0) throw std::runtime_error("symlink failed");
  }
  bool exists(const std::string& relative) const {
    struct stat info {};
    // lstat checks the entry itself, so a link counts as existing even when its target does not.
    return ::lstat(path(relative).c_str(), &info) == 0;
  }
  bool is_link(const std::string& relative) const {
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path(relative)));
  }
  // Every path below `relative`, links listed and not followed.
  std::set<std::string> tree(const std::string& relative) const {
    std::set<std::string> out;
    // The iterator does not follow links to folders by default, so a link such as tree/sub/out
    // appears but its target's contents do not. Paths are relative to the workspace root.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path(relative)))
      out.insert(entry.path().lexically_relative(dir_.path()).string());
    return out;
  }
  // Names of the write jobs' temporary files anywhere in the workspace.
  std::vector<std::string> temp_files() const {
    std::vector<std::string> out;
    // Walks the whole workspace. An empty result after a test means no write or patch left its
    // temporary file behind.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
      if (entry.path().filename().string().starts_with(".orvex-write-")) out.push_back(entry.path().string());
    return out;
  }
  // A listing entry as the runtime must report it, from lstat.
  json entry(const std::string& relative) const {
    struct stat info {};
    if (::lstat(path(relative).c_str(), &info) != 0) throw std::runtime_error("lstat failed");
    // Classified from lstat, so a link to a folder is "symlink", not "dir".
    const char* type = S_ISLNK(info.st_mode) ? "symlink" : S_ISDIR(info.st_mode) ? "dir" : "file";
    // Milliseconds, truncated: tv_sec 1000 with tv_nsec 999,999,999 gives 1,000,000 + 999 =
    // 1,000,999.
    const std::uint64_t modified = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
                                   static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1000000;
    // st_size of the entry itself, so a link's size is the length of its target text: 5 for
    // "a.txt".
    return {{"modified", modified}, {"path", relative}, {"size", info.st_size}, {"type", type}};
  }

 private:
  // Declared before process_, it also outlives the runtime, which is destroyed first.
  TempDir dir_;
  RuntimeProcess process_;
  int next_id_ = 0;
};

// Keeps the runtime's order, so ElementsAreArray checks the order as well as the paths.
std::vector<std::string> listed_paths(const json& listing) {
  std::vector<std::string> paths;
  for (const auto& entry : listing["entries"]) paths.push_back(entry["path"]);
  return paths;
}

// ---------------------------------------------------------------------------
// file.read

struct ReadCase {
  std::string name;
  std::string bytes;
  json params;  // besides "path"
  std::string content;
  std::string encoding;
  bool truncated;
};

TEST(FileRead, ContentSizeTruncationAndDigestOfTheWholeFile) {
  // Base64Binary needs the explicit length 3 because its first byte is zero, which would end a C
  // string at once. Base64Cut keeps "abcd" under limit 4 and encodes it as "YWJjZA==".
  // Base64OfInvalidUtf8 shows base64 reading bytes that UTF-8 refuses.
  const ReadCase cases[] = {
      {"EmptyUtf8", "", json::object(), "", "utf-8", false},
      {"EmptyBase64", "", {{"encoding", "base64"}}, "", "base64", false},
      {"WholeUtf8", "h\xc3\xa9llo\n", json::object(), "h\xc3\xa9llo\n", "utf-8", false},
      {"Cut", "0123456789", {{"max_bytes", 4}}, "0123", "utf-8", true},
      {"ExactlyTheLimit", "0123", {{"max_bytes", 4}}, "0123", "utf-8", false},
      {"CutCharacterDropped", "a\xc3\xa9", {{"max_bytes", 2}}, "a", "utf-8", true},
      {"WholeCharacterAtTheLimit", "a\xc3\xa9", {{"max_bytes", 3}}, "a\xc3\xa9", "utf-8", false},
      {"Base64Binary", std::string("\x00\xff\x10", 3), {{"encoding", "base64"}}, "AP8Q", "base64", false},
      {"Base64Cut", "abcdef", {{"encoding", "base64"}, {"max_bytes", 4}}, "YWJjZA==", "base64", true},
      {"Base64OfInvalidUtf8", "hello\xff!!", {{"encoding", "base64"}}, "aGVsbG//ISE=", "base64", false},
  };
  // One runtime serves every case; put replaces f.bin before each read.
  Workspace ws;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ws.put("f.bin", c.bytes);
    json params = c.params;
    params["path"] = "f.bin";
    // sha256 and size come from the whole file, so the Cut case expects size 10 beside content
    // "0123".
    EXPECT_EQ(ws.ok("file.read", params),
              json({{"content", c.content}, {"encoding", c.encoding}, {"sha256", sha256_of(c.bytes)},
                    {"size", c.bytes.size()}, {"truncated", c.truncated}}));
  }
}

TEST(FileRead, ResultKeysInByteOrderOnTheWire) {
  Workspace ws;
  ws.put("a.txt", "abc");
  // The raw line is checked because parsed json objects compare equal regardless of key order;
  // only the text shows the byte-ordered keys.
  EXPECT_THAT(ws.call_raw("file.read", {{"path", "a.txt"}}),
              HasSubstr(R"("result":{"content":"abc","encoding":"utf-8","sha256":")" + sha256_of("abc") +
                        R"(","size":3,"truncated":false})"));
}

TEST(FileRead, RefusalsNameThePath) {
  Workspace ws;
  ws.put("bad.txt", "hello\xffworld");
  ws.put("cut.txt", "ab\xc3");
  ws.folder("sub");
  ASSERT_EQ(::mkfifo(ws.path("fifo").c_str(), 0600), 0);
  struct Case {
    json params;
    json error;
  };
  // With max_bytes 7, bad.txt keeps "hello", the bad byte and "w", so the fault at byte 5 is
  // reported. cut.txt is read whole, so its incomplete last character is a fault at 2 rather than
  // a dropped cut.
  const Case cases[] = {
      {{{"path", "bad.txt"}, {"max_bytes", 7}},
       error_of("INVALID_REQUEST", "bad.txt geçerli UTF-8 değil (bayt 5); `encoding: \"base64\"` ile okunabilir",
                false, {{"path", "bad.txt"}, {"reason", "not_valid_utf8"}})},
      {{{"path", "cut.txt"}},
       error_of("INVALID_REQUEST", "cut.txt geçerli UTF-8 değil (bayt 2); `encoding: \"base64\"` ile okunabilir",
                false, {{"path", "cut.txt"}, {"reason", "not_valid_utf8"}})},
      {{{"path", "sub"}},
       error_of("INVALID_REQUEST", "sub bir dizin; yalnızca dosya okunabilir", false,
                {{"path", "sub"}, {"reason", "is_directory"}})},
      {{{"path", "fifo"}},
       error_of("INVALID_REQUEST", "fifo normal bir dosya değil", false,
                {{"path", "fifo"}, {"reason", "not_a_regular_file"}})},
  };
  for (const Case& c : cases) EXPECT_EQ(ws.error("file.read", c.params), c.error);

  const json missing = ws.error("file.read", {{"path", "none.txt"}});
  EXPECT_EQ(missing["code"], "NOT_FOUND");
  // Only the prefix is checked; the rest is the system's error text.
  EXPECT_THAT(missing["message"].get<std::string>(), StartsWith("none.txt: "));
  EXPECT_EQ(missing["details"], json({{"kind", "NotFound"}, {"path", "none.txt"}}));
}

TEST(FileRead, LinkIsReadThrough) {
  Workspace ws;
  ws.put("sub/real.txt", "real");
  ws.link("link.txt", "sub/real.txt");
  // Reading through the link yields the same result record as the target, digest and size
  // included.
  EXPECT_EQ(ws.ok("file.read", {{"path", "link.txt"}}),
            ws.ok("file.read", {{"path", "sub/real.txt"}}));
  EXPECT_EQ(ws.ok("file.read", {{"path", "link.txt"}})["content"], "real");
}

// ---------------------------------------------------------------------------
// file.write

json write_result(const std::string& path, const std::string& content, bool created) {
  // bytes_written counts the decoded bytes, so base64 "YcOp" writes 3.
  return {{"bytes_written", content.size()}, {"created", created}, {"path", path},
          {"sha256", sha256_of(content)}};
}

TEST(FileWrite, CreateReplaceAndRefusedOverwrite) {
  Workspace ws;
  EXPECT_EQ(ws.ok("file.write", {{"path", "a.txt"}, {"content", "hello"}}), write_result("a.txt", "hello", true));
  EXPECT_EQ(ws.get("a.txt"), "hello");
  // A second write replaces the file and reports created false. With overwrite false, an existing
  // file is refused and keeps its content.
  EXPECT_EQ(ws.ok("file.write", {{"path", "a.txt"}, {"content", "bye"}}), write_result("a.txt", "bye", false));
  EXPECT_EQ(ws.get("a.txt"), "bye");
  EXPECT_EQ(ws.error("file.write", {{"path", "a.txt"}, {"content", "x"}, {"overwrite", false}}),
            error_of("ALREADY_EXISTS", "a.txt zaten var (overwrite: false)", false, {{"path", "a.txt"}}));
  EXPECT_EQ(ws.get("a.txt"), "bye");

  EXPECT_EQ(ws.ok("file.write", {{"path", "empty.txt"}, {"content", ""}}), write_result("empty.txt", "", true));
  EXPECT_EQ(ws.get("empty.txt"), "");
  EXPECT_EQ(ws.ok("file.write", {{"path", "bin.dat"}, {"content", "YcOp"}, {"encoding", "base64"}}),
            write_result("bin.dat", "a\xc3\xa9", true));
  EXPECT_EQ(ws.get("bin.dat"), "a\xc3\xa9");
  // None of the created, replaced or refused writes left a temporary file.
  EXPECT_TRUE(ws.temp_files().empty());
}

TEST(FileWrite, ExpectedDigestFromARead) {
  Workspace ws;
  ws.put("a.txt", "version 1");
  const std::string first = ws.ok("file.read", {{"path", "a.txt"}})["sha256"];
  EXPECT_EQ(ws.ok("file.write", {{"path", "a.txt"}, {"content", "version 2"}, {"expected_sha256", first}}),
            write_result("a.txt", "version 2", false));
  // The digest of the old content no longer matches.
  EXPECT_EQ(ws.error("file.write", {{"path", "a.txt"}, {"content", "version 3"}, {"expected_sha256", first}}),
            error_of("CONFLICT", "a.txt: expected_sha256 uyuşmuyor", false,
                     {{"path", "a.txt"}, {"reason", "sha256_mismatch"}}));
  EXPECT_EQ(ws.get("a.txt"), "version 2");
  const std::string second = sha256_of("version 2");
  // Upper-case hex matches; the digest check passes before overwrite: false refuses.
  EXPECT_TRUE(ws.ok("file.write", {{"path", "a.txt"}, {"content", "version 3"}, {"expected_sha256", upper(second)}})
                  .is_object());
  EXPECT_EQ(ws.error("file.write", {{"path", "a.txt"}, {"content", "x"}, {"overwrite", false},
                                    {"expected_sha256", sha256_of("version 3")}})["code"],
            "ALREADY_EXISTS");
  // A missing file conflicts, and no folder is made for it.
  EXPECT_EQ(ws.error("file.write", {{"path", "new/b.txt"}, {"content", "x"}, {"create_dirs", true},
                                    {"expected_sha256", second}}),
            error_of("CONFLICT", "new/b.txt: dosya yok ama expected_sha256 verildi", false,
                     {{"path", "new/b.txt"}, {"reason", "missing"}}));
  EXPECT_FALSE(ws.exists("new"));
}

// The digest a read reports through a link is the one a write or a patch of
// that path accepts; the link is what gets replaced, its target stays.
TEST(FileWrite, ExpectedDigestThroughALink) {
  Workspace ws;
  ws.put("real.txt", "version 1");
  ws.link("w-link.txt", "real.txt");
  ws.link("p-link.txt", "real.txt");
  // One digest serves both the write and the patch. The write replaces only w-link.txt, so
  // real.txt, which p-link.txt reads through, is still at "version 1".
  const std::string digest = ws.ok("file.read", {{"path", "w-link.txt"}})["sha256"];
  EXPECT_EQ(ws.ok("file.write", {{"path", "w-link.txt"}, {"content", "written"}, {"expected_sha256", digest}}),
            write_result("w-link.txt", "written", false));
  // Patching "1" to "2" in "version 1" gives "version 2".
  EXPECT_EQ(ws.ok("file.patch", {{"path", "p-link.txt"},
                                 {"edits", {{{"old", "1"}, {"new", "2"}}}},
                                 {"expected_sha256", digest}}),
            json({{"edits_applied", 1}, {"path", "p-link.txt"}, {"sha256", sha256_of("version 2")}}));
  // Both links became regular files holding the new content.
  EXPECT_FALSE(ws.is_link("w-link.txt"));
  EXPECT_FALSE(ws.is_link("p-link.txt"));
  EXPECT_EQ(ws.get("w-link.txt"), "written");
  EXPECT_EQ(ws.get("p-link.txt"), "version 2");
  EXPECT_EQ(ws.get("real.txt"), "version 1");
}

TEST(FileWrite, ParentFoldersAndFolderTargets) {
  Workspace ws;
  // Without create_dirs, a missing parent is NOT_FOUND with reason missing_parent, and nothing is
  // created on the way.
  EXPECT_EQ(ws.error("file.write", {{"path", "a/b/c.txt"}, {"content", "x"}}),
            error_of("NOT_FOUND", "a/b/c.txt: üst dizin yok (create_dirs: false)", false,
                     {{"path", "a/b/c.txt"}, {"reason", "missing_parent"}}));
  EXPECT_FALSE(ws.exists("a"));
  EXPECT_EQ(ws.ok("file.write", {{"path", "a/b/c.txt"}, {"content", "x"}, {"create_dirs", true}}),
            write_result("a/b/c.txt", "x", true));
  EXPECT_EQ(ws.get("a/b/c.txt"), "x");
  // A folder is refused before the digest, overwrite and parent checks.
  EXPECT_EQ(ws.error("file.write", {{"path", "a/b"}, {"content", "x"}, {"overwrite", false},
                                    {"expected_sha256", std::string(64, '0')}}),
            error_of("INVALID_REQUEST", "a/b bir dizin; dosya bekleniyordu", false,
                     {{"path", "a/b"}, {"reason", "is_directory"}}));
  EXPECT_TRUE(ws.temp_files().empty());
}

// ---------------------------------------------------------------------------
// file.patch

TEST(FilePatch, EditsApplyInOrderAndTheDigestOfTheWrittenText) {
  Workspace ws;
  const std::string text = "one two two\r\nend\n";
  ws.put("p.txt", text);
  const json edits = {{{"old", "one"}, {"new", "1"}},
                      {{"old", "two"}, {"new", "two two"}, {"replace_all", true}},
                      {{"old", "1 two"}, {"new", "first"}}};
  // Traced in order: "one" to "1" gives "1 two two". replace_all then doubles both "two", giving
  // "1 two two two two"; it is needed because "two" occurs twice. Finally "1 two" to "first" gives
  // "first two two two", with the \r\n and final \n untouched.
  const std::string patched = "first two two two\r\nend\n";
  EXPECT_EQ(ws.ok("file.patch", {{"path", "p.txt"}, {"edits", edits}}),
            json({{"edits_applied", 3}, {"path", "p.txt"}, {"sha256", sha256_of(patched)}}));
  EXPECT_EQ(ws.get("p.txt"), patched);
  // An empty edit list succeeds with edits_applied 0 and leaves the file and its digest as they
  // were.
  EXPECT_EQ(ws.ok("file.patch", {{"path", "p.txt"}, {"edits", json::array()}}),
            json({{"edits_applied", 0}, {"path", "p.txt"}, {"sha256", sha256_of(patched)}}));
  EXPECT_EQ(ws.get("p.txt"), patched);
  EXPECT_TRUE(ws.temp_files().empty());
}

TEST(FilePatch, AnyFailureLeavesTheFileAsItWas) {
  struct Case {
    std::string name;
    std::string text;
    json params;  // besides "path"
    json error;
  };
  const json not_found_2 = error_of("PATCH_FAILED", "edits[2]: old bulunamadı", false,
                                    {{"edit_index", 2}, {"reason", "not_found"}});
  // ThirdEditNotFound shows all-or-nothing: edits 0 and 1 would match, yet the error names index 2
  // and the file keeps "abc". Ambiguous has "ab" twice without replace_all. The CRLF case shows
  // "a\nb" does not match "a\r\nb". The UTF-8 refusal, unlike a read's, names no byte offset.
  const Case cases[] = {
      {"EmptyOld", "abc", {{"edits", {{{"old", ""}, {"new", "x"}}}}},
       error_of("PATCH_FAILED", "edits[0].old boş olamaz", false, {{"edit_index", 0}, {"reason", "empty_old"}})},
      {"ThirdEditNotFound", "abc",
       {{"edits", {{{"old", "a"}, {"new", "x"}}, {{"old", "b"}, {"new", "y"}}, {{"old", "zz"}, {"new", "w"}}}}},
       not_found_2},
      {"Ambiguous", "abab", {{"edits", {{{"old", "ab"}, {"new", "x"}}}}},
       error_of("PATCH_FAILED", "edits[0]: old birden fazla eşleşti", false,
                {{"edit_index", 0}, {"reason", "ambiguous"}})},
      {"LineEndingsAreNotNormalised", "a\r\nb\r\n",
       {{"edits", {{{"old", "a\nb"}, {"new", "c"}}}}},
       error_of("PATCH_FAILED", "edits[0]: old bulunamadı", false, {{"edit_index", 0}, {"reason", "not_found"}})},
      {"DigestMismatch", "abc", {{"edits", json::array()}, {"expected_sha256", std::string(64, 'f')}},
       error_of("CONFLICT", "p.txt: expected_sha256 uyuşmuyor", false,
                {{"path", "p.txt"}, {"reason", "sha256_mismatch"}})},
      {"NotUtf8", "ab\xff", {{"edits", {{{"old", "a"}, {"new", "b"}}}}},
       error_of("INVALID_REQUEST", "p.txt geçerli UTF-8 değil; patch yalnızca UTF-8 dosyalarda uygulanır", false,
                {{"path", "p.txt"}, {"reason", "not_valid_utf8"}})},
  };
  Workspace ws;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws.put("p.txt", c.text);
    json params = c.params;
    params["path"] = "p.txt";
    EXPECT_EQ(ws.error("file.patch", params), c.error);
    EXPECT_EQ(ws.get("p.txt"), c.text);
  }
  EXPECT_TRUE(ws.temp_files().empty());

  // A missing file fails at the open, not on the digest.
  const json missing = ws.error("file.patch", {{"path", "none.txt"}, {"edits", json::array()},
                                               {"expected_sha256", std::string(64, 'f')}});
  // Contrast with file.write, where a missing target given expected_sha256 is CONFLICT with reason
  // missing.
  EXPECT_EQ(missing["code"], "NOT_FOUND") << missing.dump();
  EXPECT_FALSE(ws.exists("none.txt"));
}

// ---------------------------------------------------------------------------
// file.delete

json deleted(const std::string& path) { return {{"deleted", true}, {"path", path}}; }

TEST(FileDelete, FilesAndLinksAreRemovedAsThemselves) {
  TempDir outside;
  std::ofstream(outside.file("keep.txt")) << "outside";
  Workspace ws;
  ws.put("a.txt", "a");
  ws.put("real.txt", "real");
  ws.put("dir/inner.txt", "inner");
  ws.link("file-link", "real.txt");
  ws.link("dir-link", "dir");
  // This link leads outside the workspace, and deleting it still succeeds without touching
  // keep.txt.
  ws.link("out-link", outside.path());
  // Each link is removed as a link, so real.txt, dir/inner.txt and the outside file remain, as
  // checked below.
  for (const std::string path : {"a.txt", "file-link", "dir-link", "out-link"}) {
    EXPECT_EQ(ws.ok("file.delete", {{"path", path}}), deleted(path));
    EXPECT_FALSE(ws.exists(path)) << path;
  }
  EXPECT_EQ(ws.get("real.txt"), "real");
  EXPECT_EQ(ws.get("dir/inner.txt"), "inner");
  EXPECT_EQ(read_file(outside.file("keep.txt")), "outside");
}

TEST(FileDelete, FolderTreesNeedRecursive) {
  TempDir outside;
  std::ofstream(outside.file("keep.txt")) << "outside";
  Workspace ws;
  ws.folder("empty");
  ws.put("tree/a.txt", "a");
  ws.put("tree/sub/.env", "SECRET=1");
  ws.put("tree/sub/deeper/b.txt", "b");
  ws.link("tree/sub/out", outside.path());
  for (const std::string path : {"empty", "tree"}) {
    // A null recursive means the key is left out, so absence and false are both refused, for the
    // empty folder and the full one alike.
    for (const json& recursive : {json(nullptr), json(false)}) {
      json params = {{"path", path}};
      if (!recursive.is_null()) params["recursive"] = recursive;
      EXPECT_EQ(ws.error("file.delete", params),
                error_of("INVALID_REQUEST", path + " bir dizin; silmek için recursive: true gerekir", false,
                         {{"path", path}, {"reason", "is_directory"}}));
    }
  }
  EXPECT_EQ(ws.tree("tree"), (std::set<std::string>{"tree/a.txt", "tree/sub", "tree/sub/.env", "tree/sub/deeper",
                                                    "tree/sub/deeper/b.txt", "tree/sub/out"}))
      << "a refused delete leaves the tree whole";
  for (const std::string path : {"empty", "tree"}) {
    // The recursive delete removes the link tree/sub/out itself, not the outside folder, as
    // keep.txt below confirms.
    EXPECT_EQ(ws.ok("file.delete", {{"path", path}, {"recursive", true}}), deleted(path));
    EXPECT_FALSE(ws.exists(path));
  }
  EXPECT_EQ(read_file(outside.file("keep.txt")), "outside");
}

TEST(FileDelete, ProtectedEntryAnywhereKeepsTheWholeTree) {
  // Each pair is the file put into the tree and the path the refusal names. A file inside .git or
  // .SSH reports that folder; the other names report the file itself. Upper-case .SSH and .PEM are
  // refused too.
  const std::vector<std::pair<std::string, std::string>> protected_entries = {
      {"tree/sub/.git/HEAD", "tree/sub/.git"},
      {"tree/.git", "tree/.git"},
      {"tree/a/b/.SSH/config", "tree/a/b/.SSH"},
      {"tree/keys/id_rsa.pub", "tree/keys/id_rsa.pub"},
      {"tree/server.PEM", "tree/server.PEM"},
      {"tree/deploy.key", "tree/deploy.key"},
  };
  Workspace ws;
  for (const auto& [file, reported] : protected_entries) {
    SCOPED_TRACE(file);
    ws.put("tree/a/plain.txt", "plain");
    // plain.txt is put again each round because the previous round removed the whole tree.
    ws.put(file, "x");
    const std::set<std::string> before = ws.tree("tree");
    EXPECT_EQ(ws.error("file.delete", {{"path", "tree"}, {"recursive", true}}),
              error_of("PERMISSION_DENIED", "korumalı yol: " + reported, false,
                       {{"path", reported}, {"reason", "protected_path"}, {"required", "fs.delete"}}));
    EXPECT_EQ(ws.tree("tree"), before);
    // Removed by the test itself, so the next case starts with no protected entry left over.
    std::filesystem::remove_all(ws.path("tree"));
  }
}

TEST(FileDelete, MissingTargetIsNotFound) {
  Workspace ws;
  const json error = ws.error("file.delete", {{"path", "none.txt"}});
  EXPECT_EQ(error["code"], "NOT_FOUND");
  EXPECT_EQ(error["retryable"], false);
  EXPECT_THAT(error["message"].get<std::string>(), StartsWith("none.txt: "));
  EXPECT_EQ(error["details"], json({{"kind", "NotFound"}, {"path", "none.txt"}}));
}

// ---------------------------------------------------------------------------
// directory.list

TEST(DirectoryList, EntriesWithTheirOwnAttributesSortedByteWise) {
  Workspace ws;
  ws.put("B.txt", "bb");
  ws.put("a.txt", "a");
  ws.put("src/main.txt", "main");
  ws.put("src/lib/x.txt", "x");
  ws.put("src-x", "dash");
  ws.put(".hidden", "h");
  ws.link("link", "a.txt");
  // Byte-wise order puts "B.txt" before "a.txt" ('B' is 0x42, 'a' 0x61) and "src" before "src-x".
  // .hidden is left out by default, and without recursive nothing inside src is listed.
  EXPECT_EQ(ws.ok("directory.list", {{"path", "."}}),
            json({{"entries", {ws.entry("B.txt"), ws.entry("a.txt"), ws.entry("link"), ws.entry("src"),
                               ws.entry("src-x")}},
                  {"truncated", false}}));
  // Leaving out path lists the workspace root, the same as ".".
  EXPECT_EQ(ws.ok("directory.list", json::object()), ws.ok("directory.list", {{"path", "."}}));
  // Paths stay relative to the workspace root, so the entry is "src/lib" rather than "lib".
  EXPECT_EQ(ws.ok("directory.list", {{"path", "src"}}),
            json({{"entries", {ws.entry("src/lib"), ws.entry("src/main.txt")}}, {"truncated", false}}));
  EXPECT_EQ(ws.entry("link")["size"], 5) << "a link's own size";
}

TEST(DirectoryList, RecursiveToADepth) {
  Workspace ws;
  ws.put("a.txt", "a");
  ws.put("src/main.txt", "main");
  ws.put("src/lib/x.txt", "x");
  ws.put("src/lib/deep/y.txt", "y");
  ws.put("src-x", "dash");
  struct Case {
    json params;
    std::vector<std::string> paths;
  };
  const std::vector<std::string> top = {"a.txt", "src", "src-x"};
  // max_depth has no effect without recursive, and depth 1 lists only the top. With no max_depth
  // the listing reaches src/lib/deep and src/lib/x.txt but not src/lib/deep/y.txt. Whole paths
  // sort byte-wise, so "src-x" ('-' 0x2D) precedes "src/lib" ('/' 0x2F). Under path src, depth 1
  // gives src's own children, still named from the root.
  const Case cases[] = {
      {{{"recursive", false}, {"max_depth", 5}}, top},
      {{{"recursive", true}, {"max_depth", 1}}, top},
      {{{"recursive", true}, {"max_depth", 2}}, {"a.txt", "src", "src-x", "src/lib", "src/main.txt"}},
      {{{"recursive", true}},
       {"a.txt", "src", "src-x", "src/lib", "src/lib/deep", "src/lib/x.txt", "src/main.txt"}},
      {{{"recursive", true}, {"max_depth", 4}},
       {"a.txt", "src", "src-x", "src/lib", "src/lib/deep", "src/lib/deep/y.txt", "src/lib/x.txt", "src/main.txt"}},
      {{{"path", "src"}, {"recursive", true}, {"max_depth", 1}}, {"src/lib", "src/main.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    const json listing = ws.ok("directory.list", c.params);
    EXPECT_THAT(listed_paths(listing), ElementsAreArray(c.paths));
    EXPECT_EQ(listing["truncated"], false);
  }
}

TEST(DirectoryList, HiddenEntriesAndLinks) {
  Workspace ws;
  ws.put("h/.git/config", "c");
  ws.put("h/.env", "E=1");
  ws.put("h/visible.txt", "v");
  ws.put("h/sub/inner.txt", "i");
  ws.link("h/sub-link", "sub");
  const json plain = ws.ok("directory.list", {{"path", "h"}, {"recursive", true}});
  // Entries whose names begin with a dot are left out together with their contents. The link
  // h/sub-link is listed but not descended into.
  EXPECT_THAT(listed_paths(plain), ElementsAreArray({"h/sub", "h/sub-link", "h/sub/inner.txt", "h/visible.txt"}));
  // The link's entry matches the lstat-based one: type symlink and the link's own size.
  EXPECT_EQ(plain["entries"][1], ws.entry("h/sub-link"));
  EXPECT_EQ(plain["entries"][1]["type"], "symlink");
  const json hidden = ws.ok("directory.list", {{"path", "h"}, {"recursive", true}, {"include_hidden", true}});
  EXPECT_THAT(listed_paths(hidden),
              ElementsAreArray({"h/.env", "h/.git", "h/.git/config", "h/sub", "h/sub-link", "h/sub/inner.txt",
                                "h/visible.txt"}));
  // A link named as the folder is resolved to the folder it leads to.
  EXPECT_THAT(listed_paths(ws.ok("directory.list", {{"path", "h/sub-link"}})),
              ElementsAreArray({"h/sub-link/inner.txt"}));
}

TEST(DirectoryList, TruncationAtTheEntryLimit) {
  Workspace ws;
  for (const std::string name : {"t/a", "t/b", "t/c", "t/d", "t/e"}) ws.put(name, "x");
  const json complete = ws.ok("directory.list", {{"path", "t"}, {"max_entries", 5}});
  EXPECT_THAT(listed_paths(complete), ElementsAreArray({"t/a", "t/b", "t/c", "t/d", "t/e"}));
  EXPECT_EQ(complete["truncated"], false);
  // Five entries under max_entries 5 come back complete; a limit of 4 keeps the first four in
  // order and sets truncated.
  const json cut = ws.ok("directory.list", {{"path", "t"}, {"max_entries", 4}});
  EXPECT_THAT(listed_paths(cut), ElementsAreArray({"t/a", "t/b", "t/c", "t/d"}));
  EXPECT_EQ(cut["truncated"], true);
}

TEST(DirectoryList, TargetThatIsNoFolder) {
  Workspace ws;
  ws.put("a.txt", "a");
  EXPECT_EQ(ws.error("directory.list", {{"path", "a.txt"}}),
            error_of("INVALID_REQUEST", "a.txt bir dizin değil", false,
                     {{"path", "a.txt"}, {"reason", "not_a_directory"}}));
  // A missing folder is NOT_FOUND with kind rather than reason in its details, as for a missing
  // file.
  const json missing = ws.error("directory.list", {{"path", "none"}});
  EXPECT_EQ(missing["code"], "NOT_FOUND");
  EXPECT_EQ(missing["details"], json({{"kind", "NotFound"}, {"path", "none"}}));
}

// ---------------------------------------------------------------------------
// Concurrent changes

constexpr int kPatches = 16;

// Sends kPatches patches of big.txt at once, each inserting its own marker
// before "END"; a large file makes every patch of the queue take a while.
void queue_patches(Workspace& ws) {
  // 2 << 20 is 2,097,152 bytes of 'x'. "END" occurs once, and each patch replaces it with its
  // marker, a newline and "END" again, so the next patch again finds exactly one "END". Two
  // patches reading the same text would lose one marker.
  ws.put("big.txt", std::string(2 << 20, 'x') + "\nEND\n");
  for (int i = 0; i < kPatches; ++i) {
    const std::string marker = "m" + std::to_string(i);
    // Sent without reading answers, so they must be drained with responses before call is used
    // again.
    ws.process().send(request("p" + std::to_string(i), "file.patch",
                              {{"path", "big.txt"}, {"edits", {{{"old", "END"}, {"new", marker + "\nEND"}}}}}));
  }
}

// The responses of `count` commands, by command_id, in the order they came.
std::vector<json> responses(Workspace& ws, int count) {
  std::vector<json> out;
  for (int i = 0; i < count; ++i) {
    // Each line gets up to 60 seconds. A missing line stops the loop, and the caller sees fewer
    // answers.
    const auto line = ws.process().read_line(std::chrono::seconds(60));
    if (!line) {
      ADD_FAILURE() << "response " << i << " missing: " << ws.process().stderr_so_far();
      break;
    }
    out.push_back(json::parse(*line));
  }
  return out;
}

void expect_every_marker(const Workspace& ws) {
  const std::string text = ws.get("big.txt");
  // Each marker must sit on its own line, "\nm3\n" for i = 3, and the text must still end with the
  // single "END".
  for (int i = 0; i < kPatches; ++i) EXPECT_THAT(text, HasSubstr("\nm" + std::to_string(i) + "\n")) << i;
  EXPECT_TRUE(text.ends_with("\nEND\n"));
}

// Patches of one path sent together are serialised: each reads the text the
// previous one wrote, so every marker lands. A write to another path sent
// after them is not held up behind their queue.
TEST(Concurrency, ChangesOfOnePathAreSerialisedOtherPathsRunAlongside) {
  Workspace ws;
  queue_patches(ws);
  ws.process().send(request("other", "file.write", {{"path", "other.txt"}, {"content", "other"}}));
  // 16 patch answers plus the write's, read in arrival order.
  const std::vector<json> answers = responses(ws, kPatches + 1);
  for (const json& response : answers) EXPECT_EQ(response["success"], true) << response.dump();
  ASSERT_FALSE(answers.empty());
  // Had the write to other.txt waited behind the patches' lock, its answer would have come last.
  EXPECT_NE(answers.back()["command_id"], "other") << "the other path waited for the whole queue";
  expect_every_marker(ws);
  EXPECT_EQ(ws.get("other.txt"), "other");
  EXPECT_TRUE(ws.temp_files().empty());
}

// Write temporary files left by a killed runtime.

std::vector<std::string> leftover_temps(const std::string& root) {
  // Looks only at the top of root, the folder holding big.txt, unlike temp_files, which walks the
  // whole tree.
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(root))
    if (entry.path().filename().string().starts_with(".orvex-write-")) out.push_back(entry.path().string());
  return out;
}

// Limits on files the runtime started in scope may write: the write of a
// larger file kills it with SIGXFSZ at the limit, the same for the runtime as
// a kill -9 in the middle of the write. No core file is left.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &size_);
    ::getrlimit(RLIMIT_CORE, &core_);
    // Only the soft limits change; the hard limits stay as they were. A core limit of 0 keeps the
    // killed process from leaving a core file.
    const rlimit size{bytes, size_.rlim_max};
    const rlimit core{0, core_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::setrlimit(RLIMIT_CORE, &core);
  }
  // Restores both saved limits, so only processes started while the object lives inherit the lower
  // ones.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &size_);
    ::setrlimit(RLIMIT_CORE, &core_);
  }
  // Copying is deleted, so the saved limits are restored exactly once.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit size_{};
  rlimit core_{};
};

// Sends a 2 MiB write to a runtime that is killed once 256 KiB of it are in
// the temporary file; the temporary file's path.
std::optional<std::string> kill_during_write(const TempDir& dir) {
  // The loop appends 23-byte lines until at least 2,097,152 bytes are there, far past the limit.
  std::string big;
  while (big.size() < (2U << 20)) big += "needle in a large file\n";
  std::optional<RuntimeProcess> runtime;
  {
    // The limit lives only for the start. The runtime inherits 256 << 10 = 262,144 bytes as its
    // file-size limit, and the test process gets its own limits back before writing anything.
    const FileSizeLimit limit(256U << 10);
    runtime.emplace(std::vector<std::string>{"--headless", "--workspace", dir.path(), "--permission",
                                             "allow", "--sandbox", "software"});
  }
  runtime->send(request("w", "file.write", {{"path", "big.txt"}, {"content", big}}));
  const RunResult killed = runtime->finish();
  // The runtime must end by SIGXFSZ, reported as 128 plus the signal number, having written no
  // answer.
  EXPECT_EQ(killed.status, 128 + SIGXFSZ) << killed.stderr_text;
  EXPECT_TRUE(killed.stdout_lines.empty());
  const auto found = leftover_temps(dir.path());
  // Anything but exactly one leftover gives nullopt, which fails the caller's assertion.
  if (found.size() != 1) return std::nullopt;
  return found[0];
}

// A runtime killed in the middle of a write leaves its temporary file, which
// listings and search never show; a later start removes it once it is over
// an hour old, and leaves a young one.
TEST(WriteLeftovers, KilledWriteLeavesAFileThatListingsSkipAndAnOldOneIsRemovedAtStart) {
  TempDir dir;
  std::ofstream(dir.file("keep.txt")) << "needle\n";
  const auto leftover = kill_during_write(dir);
  ASSERT_TRUE(leftover);
  // The leftover holds exactly 262,144 bytes, as far as the limit let the write go.
  EXPECT_EQ(std::filesystem::file_size(*leftover), 256U << 10);

  const std::vector<std::string> args = {"--headless", "--workspace", dir.path(), "--permission",
                                         "allow", "--sandbox", "software"};
  // A second runtime lists with include_hidden and searches while the leftover is young.
  // scanned_files 1 means only keep.txt was scanned, though the leftover's text holds "needle"
  // too.
  const RunResult young = run_runtime(
      args, {request("l", "directory.list", {{"path", "."}, {"include_hidden", true}}),
             request("s", "code.search", {{"query", "needle"}})});
  ASSERT_EQ(young.stdout_lines.size(), 2U) << young.stderr_text;
  for (const std::string& line : young.stdout_lines) {
    const json response = json::parse(line);
    ASSERT_EQ(response["success"], true) << line;
    EXPECT_THAT(line, ::testing::Not(HasSubstr(".orvex-write-"))) << line;
    if (response["command_id"] == "s") {
      EXPECT_EQ(response["result"]["scanned_files"], 1) << line;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(*leftover)) << "a young leftover must stay";

  // Both access and modification times go back 7200 seconds, past the one-hour age at which a
  // start removes a leftover.
  const timespec two_hours_ago[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, leftover->c_str(), two_hours_ago, AT_SYMLINK_NOFOLLOW), 0);
  RuntimeProcess runtime(args);  // removes it in the background while running
  // Polls every 5 ms for at most 10 seconds before the check.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::filesystem::exists(*leftover) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(std::filesystem::exists(*leftover));
  EXPECT_EQ(runtime.finish().status, 0);
  // The workspace's own file is untouched by the cleanup.
  EXPECT_EQ(read_file(dir.file("keep.txt")), "needle\n");
}

// The audit log's cancel records of `command_id`: whether each was applied.
std::vector<bool> cancels_applied(const Workspace& ws, const std::string& command_id) {
  std::vector<bool> applied;
  for (const auto& line : split_lines(ws.get(".orvex/audit.jsonl"))) {
    // Parsing without exceptions turns a half-written last line into a discarded value, which
    // is_object then skips.
    const json record = json::parse(line, nullptr, false);
    if (record.is_object() && record.value("kind", "") == "cancel_requested" &&
        record.value("command_id", "") == command_id)
      applied.push_back(record.value("applied", false));
  }
  return applied;
}

// Cancels `command_id` once it is known: a cancel that overtakes the
// command's registration is not applied, so it is sent again.
bool cancel_when_registered(Workspace& ws, const std::string& command_id) {
  // Sends up to 100 cancels. After each, it waits up to 1000 × 5 ms = 5 seconds for the log to
  // hold as many cancel records as cancels sent, and returns true once the newest record is
  // applied.
  for (std::size_t sent = 1; sent <= 100; ++sent) {
    ws.process().send(json({{"v", "0.1"}, {"kind", "cancel"}, {"command_id", command_id},
                            {"reason", "vazgeçildi"}}).dump());
    std::vector<bool> applied;
    for (int wait = 0; wait < 1000 && applied.size() < sent; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      applied = cancels_applied(ws, command_id);
    }
    if (applied.size() == sent && applied.back()) return true;
  }
  return false;
}

// A delete queued behind the patches and cancelled while it waits for the
// lock answers CANCELLED once its turn comes, and deletes nothing.
TEST(Concurrency, CancelWhileQueuedForTheLockChangesNothing) {
  Workspace ws;
  queue_patches(ws);
  // Once the first patch is done the others wait for the lock: the delete
  // sent now queues behind them.
  std::vector<json> answers = responses(ws, 1);
  ws.process().send(request("del", "file.delete", {{"path", "big.txt"}}));
  ASSERT_TRUE(cancel_when_registered(ws, "del"));
  for (json& response : responses(ws, kPatches)) answers.push_back(std::move(response));
  // 16 patch answers plus the delete's.
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kPatches + 1));
  for (const json& response : answers) {
    if (response["command_id"] == "del") {
      // The cancelled delete's error carries no details key.
      EXPECT_EQ(response.value("error", json()), error_of("CANCELLED", "komut iptal edildi", false, nullptr))
          << response.dump();
    } else {
      EXPECT_EQ(response["success"], true) << response.dump();
    }
  }
  // big.txt is still there with every marker, so the delete removed nothing.
  expect_every_marker(ws);
}

// Writes to different paths sent together all land, each whole.
TEST(Concurrency, WritesToManyPathsAtOnceAllLand) {
  // All 24 writes are sent before any answer is read. Each asks for create_dirs into the same
  // folder d, which does not exist when they are sent.
  constexpr int kFiles = 24;
  Workspace ws;
  for (int i = 0; i < kFiles; ++i)
    ws.process().send(request("w" + std::to_string(i), "file.write",
                              {{"path", "d/f" + std::to_string(i) + ".txt"}, {"content", std::to_string(i)},
                               {"create_dirs", true}}));
  // Answers are taken in whatever order they come, and only success is checked here; the content
  // of each file is checked below.
  for (int i = 0; i < kFiles; ++i) {
    const auto line = ws.process().read_line(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line)["success"], true) << *line;
  }
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ws.get("d/f" + std::to_string(i) + ".txt"), std::to_string(i));
  EXPECT_TRUE(ws.temp_files().empty());
}

}  // namespace
}  // namespace orvex::test
