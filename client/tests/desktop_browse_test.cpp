/*
 * Tests browsing the workspace from the desktop: listing folders and reading and writing files
 * through the runtime link, driven through the dispatcher over the core fixture. A scripted
 * runtime answers for a small tree. The tests check exact views and requests, and that only the
 * root or paths found in an earlier listing can be listed, read or written. They also check
 * refusals that send nothing, the display of bridge and frame failures, and write digests. Each
 * command that reaches the runtime takes the next browse_seq number for its command and request
 * ids, and clearing the listed paths makes answers still out stale.
 */
#include <latch>
#include <set>

#include "browsing/browse_views.hpp"
#include "browsing/desktop_browse.hpp"
#include "core_fixture.hpp"
#include "text/sha256.hpp"

namespace orvex::client {
namespace {

using protocol::Json;

// A successful command_result frame that echoes the request's command id.
Json success(const Json& request, Json result) {
  return {{"v", 1},           {"type", "command_result"},  {"run_id", "desktop_browse"},
          {"success", true},  {"command_id", request["command_id"]}, {"result", std::move(result)}};
}

// A failed frame with no run_id, carrying the runtime's error value as given.
Json failure(const Json& request, Json error) {
  return {{"v", 1}, {"type", "command_result"}, {"success", false}, {"command_id", request["command_id"]},
          {"error", std::move(error)}};
}

Json entry(std::string path, std::string type) { return {{"path", path}, {"type", type}, {"size", 1}}; }

// A small workspace as the runtime would answer for it.
std::expected<Json, RuntimeChildError> small_tree(const Json& request) {
  // The root lists five entries, one of each kind plus an empty folder and a big file, src lists
  // two, and any other folder lists empty. big.txt reads as truncated with a large size. Each
  // read's digest is of text that differs from its content, so a later write shows which digest it
  // carries.
  const std::string type = request["type"];
  const std::string path = request["params"]["path"];
  if (type == "directory.list") {
    Json entries = Json::array();
    if (path == ".") {
      entries = {entry("README.md", "file"), entry("src", "dir"), entry("link", "symlink"), entry("empty", "dir"),
                 entry("big.txt", "file")};
    } else if (path == "src") {
      entries = {entry("src/a.txt", "file"), entry("src/lib", "dir")};
    }
    return success(request, {{"entries", entries}, {"truncated", false}});
  }
  if (type == "file.read") {
    const bool big = path == "big.txt";
    return success(request, {{"content", "content of " + path},
                             {"encoding", "utf-8"},
                             {"sha256", text::sha256_hex("on disk " + path)},
                             {"size", big ? 2'000'000 : 20},
                             {"truncated", big}});
  }
  // Any other type, which here means file.write, succeeds with three bytes written.
  return success(request, {{"path", path}, {"bytes_written", 3}});
}

class DesktopBrowse : public testing::CoreFixture {
 protected:
  // Each test starts from the small tree; some swap in their own runtime.
  DesktopBrowse() { link->runtime = small_tree; }

  Json list(const std::string& path) { return call_json("desktop_list", {{"path", path}}); }
  Json read(const std::string& path) { return call_json("desktop_read", {{"path", path}}); }
  Json write(const std::string& path, const std::string& content) {
    return call_json("desktop_write", {{"path", path}, {"content", content}});
  }
  void connect_runtime() { link->running = true; }
  Json last_request() { return link->executed_commands().back().request; }
};

// Without a workspace every command answers its no-workspace view at once with a null id; nothing
// reaches the runtime and browse_seq stays 0.
TEST_F(DesktopBrowse, WithoutWorkspaceNothingIsSentAndNoIdUsed) {
  connect_runtime();
  EXPECT_EQ(call("desktop_list", {{"path", "src"}}).value(),
            R"({"noWorkspace":true,"commandId":null,"listedPath":"","entries":[],"error":"No workspace selected.",)"
            R"("emptyFolder":false,"notice":null,"stale":false})");
  EXPECT_EQ(call("desktop_read", {{"path", "a"}}).value(),
            R"({"commandId":null,"content":null,"truncated":false,"error":"No workspace selected.","stale":false})");
  EXPECT_EQ(write("a", "x")["error"], "No workspace selected.");
  EXPECT_TRUE(link->executed_commands().empty());
  EXPECT_EQ(listed.lock()->browse_seq, 0u);
}

// The first command takes number 1, giving cmd_desk_1 and req_desk_1 under the desktop_browse run
// id with the list and read timeout. The runtime's type becomes kind, size is dropped, and the
// five entries are stored under ".".
TEST_F(DesktopBrowse, FirstListingOfTheRootSendsTheExactRequestAndRecordsIt) {
  select_workspace();
  connect_runtime();
  EXPECT_EQ(call("desktop_list", {{"path", "."}}).value(),
            R"({"noWorkspace":false,"commandId":"cmd_desk_1","listedPath":".","entries":[)"
            R"({"path":"README.md","kind":"file"},{"path":"src","kind":"dir"},{"path":"link","kind":"symlink"},)"
            R"({"path":"empty","kind":"dir"},{"path":"big.txt","kind":"file"}],"error":null,"emptyFolder":false,)"
            R"("notice":null,"stale":false})");
  auto executed = link->executed_commands();
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(executed[0].run_id, "desktop_browse");
  EXPECT_EQ(executed[0].command_id, "cmd_desk_1");
  EXPECT_EQ(executed[0].timeout, fast_timings().list_read_timeout);
  EXPECT_EQ(executed[0].request.dump(),
            R"({"command_id":"cmd_desk_1","kind":"request","params":{"path":"."},"request_id":"req_desk_1",)"
            R"("type":"directory.list","v":"0.1"})");
  EXPECT_EQ(listed.lock()->listed.at(".").size(), 5u);
}

// A folder is listable only as the root or as a dir entry in a stored listing; any other spelling,
// a file, a symlink or a parent step is refused without an id.
TEST_F(DesktopBrowse, OnlyListedDirectoriesAreListable) {
  select_workspace();
  connect_runtime();
  EXPECT_EQ(list("src")["error"], "Path is not in a listed directory.");
  list(".");
  for (std::string path : {"src/", "", "./src", "/src", "src\\lib", "README.md", "link", "src/..", ".."}) {
    auto view = list(path);
    EXPECT_EQ(view["error"], "Path is not in a listed directory.") << path;
    EXPECT_EQ(view["listedPath"], path);
    EXPECT_EQ(view["commandId"], nullptr);
  }
  EXPECT_EQ(list("src")["entries"].size(), 2u);
  EXPECT_EQ(last_request()["params"]["path"], "src");
  auto empty = list("empty");
  EXPECT_EQ(empty["emptyFolder"], true);
  EXPECT_EQ(empty["notice"], "This folder is empty.");
  EXPECT_TRUE(listed.lock()->listed.at("empty").empty());
  EXPECT_EQ(list("src/lib")["error"], nullptr);
  list(".");
  EXPECT_EQ(listed.lock()->listed.count("src"), 1u);
  // Five commands were sent: the root, src, empty, src/lib and the root again; none of the
  // refusals took a number.
  EXPECT_EQ(listed.lock()->browse_seq, 5u);
}

// Reads and writes need the path to be a file entry of a stored listing; after one listing the
// read takes id 2 and the write id 3, and the write uses the write timeout.
TEST_F(DesktopBrowse, OnlyListedFilesAreReadAndWrittenWithIdsRunningOn) {
  select_workspace();
  connect_runtime();
  EXPECT_EQ(read("README.md")["error"], "Path is not a listed file.");
  list(".");
  for (std::string path : {".", "src", "link", "./README.md", "src/a.txt"}) {
    EXPECT_EQ(read(path)["error"], "Path is not a listed file.") << path;
    EXPECT_EQ(write(path, "x")["error"], "Path is not a listed file.") << path;
  }
  EXPECT_EQ(call("desktop_read", {{"path", "README.md"}}).value(),
            R"({"commandId":"cmd_desk_2","content":"content of README.md","truncated":false,"error":null,)"
            R"("stale":false})");
  EXPECT_EQ(last_request()["params"], Json({{"path", "README.md"}}));
  EXPECT_EQ(write("README.md", "new")["commandId"], "cmd_desk_3");
  EXPECT_EQ(last_request()["request_id"], "req_desk_3");
  EXPECT_EQ(link->executed_commands().back().timeout, fast_timings().write_timeout);
}

// With no earlier read the write carries no expected_sha256 and overwrites, sending the content as
// utf-8.
TEST_F(DesktopBrowse, WriteWithoutAReadOverwritesAsUtf8WithNoDigest) {
  select_workspace();
  connect_runtime();
  list(".");
  auto view = write("README.md", "yeni içerik\n");
  EXPECT_EQ(view["content"], "yeni içerik\n");
  EXPECT_EQ(view["error"], nullptr);
  EXPECT_EQ(last_request()["params"].dump(),
            R"({"content":"yeni içerik\n","encoding":"utf-8","overwrite":true,"path":"README.md"})");
  EXPECT_EQ(last_request()["type"], "file.write");
}

// The editor writes back what it showed: a cut read must never be saved, and
// a save carries the digest of the read so a file changed since is refused.
TEST_F(DesktopBrowse, TruncatedReadIsFlaggedAndNeverSavedAndWritesCarryTheReadDigest) {
  select_workspace();
  connect_runtime();
  list(".");
  // big.txt reads as truncated, so writing it is refused before sending, with no id and no number
  // taken.
  auto big = read("big.txt");
  EXPECT_EQ(big["truncated"], true);
  EXPECT_EQ(big["content"], "content of big.txt");
  const auto sent = link->executed_commands().size();
  const auto seq = listed.lock()->browse_seq;
  auto refused = write("big.txt", "content of big.txt");
  EXPECT_EQ(refused["error"], std::string(kTruncatedWriteRefused));
  EXPECT_EQ(refused["commandId"], nullptr);
  EXPECT_EQ(link->executed_commands().size(), sent);
  EXPECT_EQ(listed.lock()->browse_seq, seq);

  // The first write carries the digest the read returned; the second carries the digest of
  // "first", so a write that succeeds replaces the stored digest.
  read("README.md");
  write("README.md", "first");
  EXPECT_EQ(last_request()["params"]["expected_sha256"], text::sha256_hex("on disk README.md"));
  write("README.md", "second");
  EXPECT_EQ(last_request()["params"]["expected_sha256"], text::sha256_hex("first"));
}

// A refused write returns the runtime's message and no content, and keeps the read's digest, so
// the retry sends the same expected_sha256.
TEST_F(DesktopBrowse, AConflictingWriteIsReportedAndKeepsTheReadDigest) {
  select_workspace();
  connect_runtime();
  list(".");
  read("README.md");
  link->runtime = [](const Json& request) -> std::expected<Json, RuntimeChildError> {
    return failure(request, {{"code", "CONFLICT"}, {"message", "README.md: expected_sha256 uyuşmuyor"},
                             {"retryable", false}});
  };
  auto view = write("README.md", "mine");
  EXPECT_EQ(view["error"], "README.md: expected_sha256 uyuşmuyor");
  EXPECT_EQ(view["content"], nullptr);
  write("README.md", "mine again");
  EXPECT_EQ(last_request()["params"]["expected_sha256"], text::sha256_hex("on disk README.md"));
}

// Before the runtime runs, a listing still takes id 1 and shows the link's text. Each bridge error
// shows through runtime_child_error_text with an id and without stale, and the stored root listing
// survives.
TEST_F(DesktopBrowse, BridgeFailuresCarryTheirTextAndTheCommandId) {
  select_workspace();
  auto view = list(".");
  EXPECT_EQ(view["error"], "not ready");
  EXPECT_EQ(view["commandId"], "cmd_desk_1");
  EXPECT_EQ(view["noWorkspace"], false);
  connect_runtime();
  list(".");
  for (RuntimeChildError error : {RuntimeChildError(runtime_error::Busy{}), RuntimeChildError(runtime_error::Timeout{}),
                                  RuntimeChildError(runtime_error::Closed{})}) {
    link->runtime = [error](const Json&) -> std::expected<Json, RuntimeChildError> { return std::unexpected(error); };
    EXPECT_EQ(list(".")["error"], runtime_child_error_text(error));
    auto file = read("README.md");
    EXPECT_EQ(file["error"], runtime_child_error_text(error));
    EXPECT_NE(file["commandId"], nullptr);
    EXPECT_EQ(file["stale"], false);
  }
  EXPECT_EQ(listed.lock()->listed.at(".").size(), 5u);
}

// The result when ok, else the error, for the runtime to return; expected is the error the view
// should show.
struct FrameCase {
  Json result_or_error;
  bool ok;
  std::string expected;  // "" for the whole frame's JSON
};

// A failure whose error object has a message shows that message, and any other error value shows
// as JSON. A success without a well-formed entries array shows the whole frame. A failed listing
// stores nothing under src.
TEST_F(DesktopBrowse, UnusableAnswersReportTheRuntimeMessageOrTheFrame) {
  select_workspace();
  connect_runtime();
  list(".");
  const std::vector<FrameCase> list_cases = {
      {{{"code", "NOT_FOUND"}, {"message", "src: yok"}}, false, "src: yok"},
      {"plain text error", false, R"("plain text error")"},
      {{{"code", "X"}}, false, R"({"code":"X"})"},
      {Json::object(), true, ""},
      {{{"entries", "no"}}, true, ""},
      {{{"entries", {{{"path", "a"}}}}}, true, ""},
      {{{"entries", {{{"path", "a"}, {"type", 1}}}}}, true, ""},
  };
  for (const auto& c : list_cases) {
    Json frame;
    link->runtime = [&](const Json& request) -> std::expected<Json, RuntimeChildError> {
      frame = c.ok ? success(request, c.result_or_error) : failure(request, c.result_or_error);
      return frame;
    };
    auto view = list("src");
    EXPECT_EQ(view["error"], c.expected.empty() ? frame.dump() : c.expected) << c.result_or_error.dump();
    EXPECT_EQ(view["entries"], Json::array());
  }
  // A read result without content is shown as the whole frame.
  link->runtime = [](const Json& request) -> std::expected<Json, RuntimeChildError> {
    return success(request, {{"size", 3}});
  };
  auto view = read("README.md");
  EXPECT_EQ(Json::parse(view["error"].get<std::string>())["result"], Json({{"size", 3}}));
  // Values that are not objects show as JSON, and a message that is not a string shows the error
  // object as JSON.
  EXPECT_EQ(browse_error_text(Json::array({1})), "[1]");
  EXPECT_EQ(browse_error_text({{"error", {{"message", 5}}}}), R"({"message":5})");
  EXPECT_EQ(listed.lock()->listed.count("src"), 0u);
}

// A listing, read or write built before the workspace changed and answered
// after it is stale: nothing is stored, and the next root listing starts
// afresh with the ids running on.
TEST_F(DesktopBrowse, AnswersArrivingAfterTheWorkspaceChangedAreStale) {
  select_workspace();
  connect_runtime();
  list(".");
  for (std::string name : {"desktop_list", "desktop_read", "desktop_write"}) {
    // The runtime blocks after entering until released, so the listed paths can be cleared while
    // the command is out.
    auto entered = std::make_shared<std::latch>(1);
    auto release = std::make_shared<std::latch>(1);
    link->runtime = [=](const Json& request) {
      entered->count_down();
      release->wait();
      return small_tree(request);
    };
    const std::string path = name == "desktop_list" ? "src" : "README.md";
    std::promise<UiAnswer> answer;
    dispatcher.dispatch(name, {{"path", path}, {"content", "c"}}, [&](UiAnswer a) { answer.set_value(std::move(a)); });
    entered->wait();
    // Clearing now makes the answer stale: nothing is stored, and the root must be listed again
    // before README.md can be read.
    clear_listed_paths(listed);
    release->count_down();
    auto view = Json::parse(answer.get_future().get().value());
    EXPECT_EQ(view["stale"], true) << name;
    EXPECT_EQ(view["error"], nullptr);
    EXPECT_EQ(view.value("content", Json()), nullptr);
    EXPECT_EQ(view.value("entries", Json::array()), Json::array());
    EXPECT_TRUE(listed.lock()->listed.empty());
    EXPECT_TRUE(listed.lock()->reads.empty());
    link->runtime = small_tree;
    EXPECT_EQ(read("README.md")["error"], "Path is not a listed file.");
    list(".");
  }
  // Seven numbers: the first root listing, then for each of the three commands its own number plus
  // the root listing after it.
  EXPECT_EQ(listed.lock()->browse_seq, 7u);
  EXPECT_EQ(last_request()["command_id"], "cmd_desk_7");
}

// Sixty commands are dispatched without waiting, and the listed paths are cleared at the 10th,
// 30th and 50th. Every answer with an id must have a distinct one, and browse_seq is one more than
// their count, the extra being the first root listing.
TEST_F(DesktopBrowse, ABurstOfConcurrentBrowsingUsesDistinctIds) {
  select_workspace();
  connect_runtime();
  list(".");
  std::vector<std::future<UiAnswer>> answers;
  for (int i = 0; i < 60; ++i) {
    auto promise = std::make_shared<std::promise<UiAnswer>>();
    answers.push_back(promise->get_future());
    const char* name = i % 3 == 0 ? "desktop_list" : i % 3 == 1 ? "desktop_read" : "desktop_write";
    dispatcher.dispatch(name, {{"path", i % 3 == 0 ? "." : "README.md"}, {"content", "x"}},
                        [promise](UiAnswer a) { promise->set_value(std::move(a)); });
    if (i % 20 == 10) clear_listed_paths(listed);
  }
  std::set<std::string> ids;
  for (auto& answer : answers) {
    auto view = Json::parse(answer.get().value());
    if (view["commandId"].is_string()) {
      EXPECT_TRUE(ids.insert(view["commandId"]).second);
    }
  }
  EXPECT_EQ(ids.size() + 1, listed.lock()->browse_seq);
}

// A path has a parent key only if it is relative and has no empty, "." or ".." segment and no
// backslash. The key is the part before the last slash, or "." for a single segment. A request id
// replaces only the first cmd_desk with req_desk.
TEST(ListingKeys, ParentKeysAndRequestIds) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"README.md", "."},       {"src/lib/a.txt", "src/lib"}, {"src", "."},       {"a b/ş.txt", "a b"},
      {"", std::nullopt},       {".", std::nullopt},          {"src/", std::nullopt}, {"./src", std::nullopt},
      {"/src", std::nullopt},   {"\\src", std::nullopt},      {"a\\b", std::nullopt}, {"a//b", std::nullopt},
      {"a/../b", std::nullopt}, {"..", std::nullopt},         {"a/.", std::nullopt},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(parent_listing_key(path), key) << path;
  EXPECT_EQ(browse_request_id("cmd_desk_12"), "req_desk_12");
  EXPECT_EQ(browse_request_id("x_cmd_desk_cmd_desk"), "x_req_desk_cmd_desk");
}

}  // namespace
}  // namespace orvex::client
