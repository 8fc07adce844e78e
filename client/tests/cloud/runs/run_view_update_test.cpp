// The run view written from a run record: labels, the message, the
// uncertainty flag, and what stays untouched.
#include <gtest/gtest.h>

#include <thread>

#include "cloud/runs/run_view_update.hpp"

namespace orvex::client::cloud {
namespace {

// A minimal running record with no stop reason, file path or verification state.
RunBody running_body() {
  RunBody run;
  run.run_id = "r1";
  run.status = "running";
  run.message = "Fix the login form";
  run.client_id = "c1";
  run.workspace_id = "w1";
  return run;
}

// Only the five exact lowercase states have labels; a state with other casing, an empty state or
// no state at all gives "—".
TEST(RunViewUpdateTest, VerificationLabels) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"success", "Başarılı"},     {"failure", "Başarısız"},        {"unknown", "Bilinmiyor"},
      {"not_run", "Çalıştırılmadı"}, {"not_applicable", "Uygulanamaz"}, {"Success", "—"},
      {"", "—"},                    {std::nullopt, "—"},
  };
  for (const auto& [state, label] : cases) EXPECT_EQ(verification_label(state), label) << state.value_or("<none>");
}

// The path is trimmed before both the field and its label are built; a path of only spaces becomes
// no path, and the label becomes "—".
TEST(RunViewUpdateTest, FilePathIsTrimmedIntoItsLabel) {
  RunBody run = running_body();
  run.file_path = "  src/app.py ";
  run.verification_state = "success";
  RunView view = run_view_from_body(run, {});
  EXPECT_EQ(view.file_path, "src/app.py");
  EXPECT_EQ(view.file_label, "yazıldı: src/app.py");
  EXPECT_EQ(view.verification_label, "Başarılı");
  run.file_path = "   ";
  view = run_view_from_body(run, {});
  EXPECT_FALSE(view.file_path);
  EXPECT_EQ(view.file_label, "—");
}

// The earlier view's uncertain flag carries over only for queued and running, matched
// case-sensitively; every other status clears it, and a fresh view never sets it.
TEST(RunViewUpdateTest, UncertaintyStaysOnlyWhileTheRunGoesOn) {
  RunView uncertain;
  uncertain.uncertain = true;
  for (const auto& [status, kept] : std::vector<std::pair<std::string, bool>>{
           {"queued", true}, {"running", true}, {"awaiting_client", false}, {"completed", false}, {"Running", false}}) {
    RunBody run = running_body();
    run.status = status;
    EXPECT_EQ(run_view_from_body(run, uncertain).uncertain, kept) << status;
    EXPECT_FALSE(run_view_from_body(run, {}).uncertain) << status;
  }
}

TEST(RunViewUpdateTest, MessageShowsTheStopReasonInDebugForm) {
  RunBody run = running_body();
  run.status = "completed";
  EXPECT_EQ(run_message(run), "run r1 status=completed stop=None");
  run.stop_reason = "final_text";
  EXPECT_EQ(run_message(run), "run r1 status=completed stop=Some(\"final_text\")");
  run.stop_reason = "a\"b\\c\nd\x01";
  EXPECT_EQ(run_message(run), "run r1 status=completed stop=Some(\"a\\\"b\\\\c\\nd\\u{1}\")");
}

// The uncertain flag survives because the status is running, and cancel_requested comes from the
// answer.
TEST(RunViewUpdateTest, ApplyingLeavesPhaseHealthAndEnvironmentAlone) {
  AppState state;
  {
    auto s = state.lock();
    s->phase = Phase::Idle;  // a disconnect happened while the request was out
    s->health_ok = false;
    s->server_env = "staging";
    s->run.uncertain = true;
  }
  RunBody run = running_body();
  run.activity_steps = {{1, "plan", "oldu"}, {2, "yaz", "sürüyor"}};
  ASSERT_TRUE(apply_run_answer(state, R"({"run_id":"r1","status":"running","cancel_requested":true,"message":"m",
      "client_id":"c","workspace_id":"w","orchestration_started":true})").has_value());
  auto s = state.lock();
  EXPECT_EQ(s->phase, Phase::Idle);
  EXPECT_FALSE(s->health_ok);
  EXPECT_EQ(s->server_env, "staging");
  EXPECT_TRUE(s->run.uncertain);
  EXPECT_TRUE(s->run.cancel_requested);
  EXPECT_EQ(s->message, "run r1 status=running stop=None");
}

// A record lacking required fields fails as BadResponse, and neither the message nor the run view
// is written.
TEST(RunViewUpdateTest, UndecodableAnswerChangesNothing) {
  AppState state;
  state.lock()->message = "before";
  auto applied = apply_run_answer(state, R"({"run_id":"r1"})");
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().kind, ServiceError::Kind::BadResponse);
  EXPECT_EQ(service_error_text(applied.error()).rfind("bad response: ", 0), 0u);
  EXPECT_EQ(state.lock()->message, "before");
  EXPECT_EQ(state.lock()->run, RunView{});
}

TEST(RunViewUpdateTest, ADisconnectDuringApplyingIsNeverUndone) {
  // Answers applied while another thread disconnects: the phase ends idle
  // whatever the order, since applying never writes it.
  AppState state;
  state.lock()->phase = Phase::Connected;
  // apply_run_body takes an already decoded record, so this loop only writes views while the other
  // thread disconnects.
  std::thread applier([&] {
    for (int i = 0; i < 2000; ++i) apply_run_body(state, running_body());
  });
  std::thread disconnecter([&] {
    for (int i = 0; i < 200; ++i) {
      auto s = state.lock();
      mark_disconnected(*s);
    }
  });
  applier.join();
  disconnecter.join();
  EXPECT_EQ(state.lock()->phase, Phase::Idle);
}

}  // namespace
}  // namespace orvex::client::cloud
