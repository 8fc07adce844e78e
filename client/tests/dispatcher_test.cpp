/*
 * Tests the dispatcher through the core fixture's call helpers and its fakes. Each of the 28 table
 * commands is recognised, unknown names are refused without a callback, and malformed arguments
 * get fixed rejection texts and reach no flow. Well-formed arguments reach the account and session
 * flows with their values. Two tests build a dispatcher by hand to show that a permission answer
 * gets through while a synchronous command hangs and later synchronous commands queue behind it. A
 * last test shows that a worker pool with a limit of 4 never grows past it and finishes every
 * queued job.
 */
#include <latch>
#include <set>

#include "core_fixture.hpp"
#include "dispatch/command_table.hpp"

namespace orvex::client {
namespace {

using protocol::Json;

// Adds nothing to the core fixture; it only gives these tests their group name.
class Dispatching : public testing::CoreFixture {};

// Every command with arguments that are all well-formed.
const std::vector<std::pair<std::string, Json>>& valid_calls() {
  // Built once, on the first call, as a function-local static. Each entry only has to pass the
  // argument checks: the test accepts a failing body as long as its rejection is not an argument
  // error.
  static const std::vector<std::pair<std::string, Json>> calls = {
      {"get_status", Json::object()},
      {"get_config", Json::object()},
      {"save_preferences", {{"serverBaseUrl", "https://s"}, {"envLabel", "e"}}},
      {"check_health", Json::object()},
      {"connect_ws", Json::object()},
      {"disconnect_ws", Json::object()},
      {"import_credential", {{"clientId", "c"}, {"credential", "k"}}},
      {"clear_vault_credential", Json::object()},
      {"register_account", {{"email", "e"}, {"password", "p"}}},
      {"register_login_create", {{"email", "e"}, {"password", "p"}}},
      {"request_email_verification_code", Json::object()},
      {"confirm_email_verification_code", {{"code", "1"}}},
      {"pick_workspace_folder", Json::object()},
      {"set_workspace", {{"path", "/nonexistent/x"}}},
      {"clear_workspace", Json::object()},
      {"start_run", {{"message", "m"}}},
      {"start_agent_task", {{"message", "m"}}},
      {"refresh_run", Json::object()},
      {"cancel_run", Json::object()},
      {"clear_server_conversation", Json::object()},
      {"respond_permission", {{"promptId", "p"}, {"commandId", "c"}, {"runId", "r"}, {"decision", "deny"}}},
      {"respond_batch", {{"decision", "approve"}}},
      {"desktop_list", {{"path", "."}}},
      {"desktop_read", {{"path", "a"}}},
      {"desktop_write", {{"path", "a"}, {"content", "x"}}},
      {"draft_learning_episode", Json::object()},
      {"read_candidate_file_draft", {{"relativePath", "a"}}},
      {"create_learning_candidate",
       {{"purpose", "p"}, {"modelInput", "i"}, {"expectedOutput", "o"}, {"episode", {{"steps", 1}}}}},
  };
  return calls;
}

TEST_F(Dispatching, RecognisesEveryCommandAndAnswersEachOnce) {
  std::set<std::string> names;
  for (const auto& spec : command_table()) names.insert(std::string(spec.name));
  // A duplicate name in the table would shrink the set below 28 and fail here.
  EXPECT_EQ(names.size(), 28u);
  for (const auto& [name, args] : valid_calls()) {
    // erase returns 1 only the first time, so a name that is missing from the table, or listed
    // twice in valid_calls, fails here.
    EXPECT_TRUE(names.erase(name)) << name;
    auto answer = call(name, args);
    // A body may still fail on the fixture's state; only the two argument-check text shapes count
    // as failures.
    if (!answer) {
      EXPECT_EQ(answer.error().find("missing required key"), std::string::npos) << name;
      EXPECT_EQ(answer.error().find("invalid args"), std::string::npos) << name;
    }
  }
  // Any table command with no entry in valid_calls is left in the set.
  EXPECT_TRUE(names.empty());
}

TEST_F(Dispatching, OtherNamesAreNotHandledAndNeverAnswered) {
  // Matching is exact: a different case, surrounding spaces, a trailing newline, a shorter or
  // longer name and the empty name are all refused.
  for (std::string name : {"Get_status", "get_status ", " get_status", "get_statu", "get_statuss", "", "GET_STATUS",
                           "desktop_list\n", "runs"}) {
    bool answered = false;
    // For an unknown name, dispatch returns false and must never call the callback, not even with
    // a rejection.
    EXPECT_FALSE(dispatcher.dispatch(name, Json::object(), [&](UiAnswer) { answered = true; })) << name;
    EXPECT_FALSE(answered);
  }
}

// One malformed call and the exact rejection text it must get.
struct ArgCase {
  std::string name;
  Json args;
  std::string text;
};

TEST_F(Dispatching, ArgumentErrorsUseTheShellTextsAndRunNoBody) {
  // Type errors name the JSON kind with the value in backticks, as in integer `5`, floating point
  // `1.5` or boolean `true`; null, sequence and map carry no value.
  const std::string prefix = "invalid args `clientId` for command `import_credential`: invalid type: ";
  // An array in place of an object reads as a missing key, and keys match case-sensitively. An
  // optional key such as mode is still type-checked when present. A missing required key is
  // reported even when another key has the wrong type.
  const std::vector<ArgCase> cases = {
      {"respond_batch", Json::object(), "command respond_batch missing required key decision"},
      {"respond_batch", Json::array(), "command respond_batch missing required key decision"},
      {"import_credential", {{"clientId", 5}, {"credential", "k"}}, prefix + "integer `5`, expected a string"},
      {"import_credential", {{"clientId", -5}, {"credential", "k"}}, prefix + "integer `-5`, expected a string"},
      {"import_credential", {{"clientId", 1.5}, {"credential", "k"}}, prefix + "floating point `1.5`, expected a string"},
      {"import_credential", {{"clientId", nullptr}, {"credential", "k"}}, prefix + "null, expected a string"},
      {"import_credential", {{"clientId", true}, {"credential", "k"}}, prefix + "boolean `true`, expected a string"},
      {"import_credential", {{"clientId", Json::array()}, {"credential", "k"}}, prefix + "sequence, expected a string"},
      {"import_credential", {{"clientId", Json::object()}, {"credential", "k"}}, prefix + "map, expected a string"},
      {"import_credential", {{"clientid", "c"}, {"credential", "k"}},
       "command import_credential missing required key clientId"},
      {"save_preferences", {{"envLabel", 1}}, "command save_preferences missing required key serverBaseUrl"},
      {"start_agent_task", {{"message", "m"}, {"mode", 3}},
       "invalid args `mode` for command `start_agent_task`: invalid type: integer `3`, expected a string"},
      {"create_learning_candidate", {{"purpose", "p"}, {"modelInput", "i"}, {"expectedOutput", "o"}},
       "command create_learning_candidate missing required key episode"},
      {"desktop_write", {{"path", "a"}}, "command desktop_write missing required key content"},
  };
  for (const auto& c : cases) EXPECT_EQ(rejection(c.name, c.args), c.text) << c.name << " " << c.args.dump();
  // No account flow, vault write or runtime command may have happened, which shows the argument
  // checks run before any body.
  EXPECT_TRUE(account.calls().empty());
  EXPECT_EQ(vault.writes, 0);
  EXPECT_TRUE(link->executed_commands().empty());
}

// call is the record the fake account flow should hold afterwards: the flow's name and its
// arguments, joined by spaces.
struct ForwardCase {
  std::string name;
  Json args;
  std::string call;
};

TEST_F(Dispatching, LaterBodiesGetTheirArgumentsAndAnswerSnapshotOrText) {
  const std::vector<ForwardCase> cases = {
      {"register_account", {{"email", "e@x"}, {"password", "pw"}}, "register_account e@x pw"},
      {"register_login_create", {{"email", "e@x"}, {"password", "pw"}}, "sign_in e@x pw oturum açıldı"},
      {"confirm_email_verification_code", {{"code", "123"}}, "confirm 123"},
      {"start_run", {{"message", "do it"}}, "start_run_core do it <none>"},
      {"start_agent_task", {{"message", "m"}, {"mode", nullptr}}, "start_agent_task m <none>"},
      {"start_agent_task", {{"message", "m"}, {"mode", "plan"}}, "start_agent_task m plan"},
      {"create_learning_candidate",
       {{"purpose", "p"}, {"modelInput", "i"}, {"expectedOutput", "o"}, {"episode", nullptr}, {"userSignal", "up"}},
       "candidate p i o null up"},
  };
  for (const auto& c : cases) {
    auto answer = call_json(c.name, c.args);
    // A success answers the state snapshot; the phase stays idle because the fake flows never
    // touch state.
    EXPECT_EQ(answer["phase"], "idle") << c.name;
    // Only the latest record is checked, so each case's own flow call must be the most recent one.
    EXPECT_EQ(account.calls().back(), c.call);
  }
  // The two flows that have values of their own answer that text verbatim instead of a snapshot;
  // here it is the fake's default text.
  EXPECT_EQ(call("draft_learning_episode").value(), R"({"steps":[]})");
  EXPECT_EQ(call("read_candidate_file_draft", {{"relativePath", "a.txt"}}).value(), R"("text \"q\"")");
  EXPECT_EQ(account.calls().back(), "file a.txt");

  // A flow's error text becomes the rejection unchanged, for both the state flows and the value
  // flows.
  account.result = std::unexpected(std::string("Geçersiz kimlik bilgileri"));
  account.draft = std::unexpected(std::string("no workspace"));
  EXPECT_EQ(rejection("register_login_create", {{"email", "e"}, {"password", "p"}}), "Geçersiz kimlik bilgileri");
  EXPECT_EQ(rejection("draft_learning_episode"), "no workspace");
}

TEST_F(Dispatching, ConnectAnswersTheSnapshotAfterTheConnectFlow) {
  // connect_ws answers the snapshot taken after the connect flow, so the connected flag set inside
  // the flow shows in the answer.
  session.connect = [](AppState& s) -> FlowResult {
    set_status(*s.lock(), Phase::Connected, true, "dev", "connected");
    return {};
  };
  EXPECT_EQ(call_json("connect_ws")["connected"], true);
  session.connect = [](AppState&) -> FlowResult { return std::unexpected(std::string("auth failed")); };
  EXPECT_EQ(rejection("connect_ws"), "auth failed");
}

TEST_F(Dispatching, SynchronousCommandsRunOneAtATimeInArrivalOrder) {
  std::vector<std::future<UiAnswer>> answers;
  for (int i = 0; i < 40; ++i) {
    auto promise = std::make_shared<std::promise<UiAnswer>>();
    answers.push_back(promise->get_future());
    // The dispatch result is not checked here; each promise stays alive through its callback's
    // copy of the shared pointer.
    dispatcher.dispatch("start_run", {{"message", std::to_string(i)}},
                        [promise](UiAnswer a) { promise->set_value(std::move(a)); });
  }
  // Waiting on every future first means all 40 bodies have returned before the records are read.
  for (auto& answer : answers) ASSERT_TRUE(answer.get().has_value());
  auto calls = account.calls();
  ASSERT_EQ(calls.size(), 40u);
  // Records must match dispatch order exactly, so the bodies ran one after another in the order
  // they arrived.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(calls[i], "start_run_core " + std::to_string(i) + " <none>");
}

// A sign-in hangs on the synchronous worker; answers to the runtime and the
// batch handler still get through, and the hanging command is answered after.
class HangingSignIn : public testing::FakeAccountFlows {
 public:
  // Signals that the body has started, then blocks its worker until the test counts release down,
  // and answers success.
  FlowResult sign_in(AppState&, const std::string&, const std::string&, const std::string&) override {
    started.count_down();
    release.wait();
    return {};
  }
  std::latch started{1};
  std::latch release{1};
};

TEST(DispatchingConcurrency, PermissionAnswersPassWhileASynchronousCommandHangs) {
  testing::TempFolder folder;
  ConfigStore config(folder.file("c.json"));
  testing::MemoryVault vault;
  testing::FakeServiceApi service;
  HangingSignIn account;
  testing::FakeSessionConnector session;
  testing::FakeFolderPicker picker;
  auto link = std::make_shared<testing::FakeRuntimeLink>();
  // The open prompt matches the answer sent below, so the fake writes that answer instead of
  // ignoring it.
  link->open_prompt = PermissionAnswer{"prm_1", "cmd_1", "run_1", ""};
  auto state = build_app_state(default_client_config(), vault, link);
  ListedPaths listed;
  // The dispatcher refers to the objects above, which are declared earlier and so are destroyed
  // after it.
  Dispatcher dispatcher(ClientCore{*state, listed, config, vault, service, account, session, picker});

  std::promise<UiAnswer> hung;
  dispatcher.dispatch("register_login_create", {{"email", "e"}, {"password", "p"}},
                      [&](UiAnswer a) { hung.set_value(std::move(a)); });
  // Waiting on started makes sure the synchronous worker is blocked before the permission answer
  // is sent.
  account.started.wait();
  std::promise<UiAnswer> permission;
  dispatcher.dispatch("respond_permission",
                      {{"promptId", "prm_1"}, {"commandId", "cmd_1"}, {"runId", "run_1"}, {"decision", "allow_once"}},
                      [&](UiAnswer a) { permission.set_value(std::move(a)); });
  auto answered = permission.get_future();
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The permission answer is JSON null, and the link wrote it exactly once while the sign-in was
  // still blocked.
  EXPECT_EQ(answered.get().value(), "null");
  EXPECT_EQ(link->written.size(), 1u);

  std::promise<UiAnswer> status;
  dispatcher.dispatch("get_status", Json::object(), [&](UiAnswer a) { status.set_value(std::move(a)); });
  auto queued = status.get_future();
  // get_status is expected to wait behind the hung sign-in, so it is still unanswered after 50 ms.
  EXPECT_EQ(queued.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Releasing the sign-in lets its answer arrive, and then the queued status answer.
  account.release.count_down();
  EXPECT_TRUE(hung.get_future().get().has_value());
  EXPECT_TRUE(queued.get().has_value());
}

TEST(WorkerPoolBounds, GrowsOnlyWhileJobsWaitAndStaysWithinItsLimit) {
  std::latch release(1);
  std::atomic<int> done{0};
  {
    // A limit of 4 with 50 jobs that all block: the pool may grow while jobs wait, but never past
    // 4 threads.
    WorkerPool pool(4);
    for (int i = 0; i < 50; ++i) {
      pool.post([&] {
        release.wait();
        ++done;
      });
    }
    // All four threads are blocked on release, so the other 46 jobs wait in the queue.
    EXPECT_EQ(pool.thread_count(), 4u);
    release.count_down();
  }
  // The pool was destroyed when the block closed; a count of 50 shows every queued job had run by
  // then.
  EXPECT_EQ(done.load(), 50);
}

}  // namespace
}  // namespace orvex::client
