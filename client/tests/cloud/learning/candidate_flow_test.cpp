// Learning candidates and the episode draft through the UI commands against
// the stand-in service, after a run completed with its final text.
#include "cloud/learning/candidate_submit.hpp"
#include "cloud/runs/run_flow_fixture.hpp"  // IWYU pragma: keep

namespace orvex::client::testing {
namespace {

using protocol::Json;
using service::Fault;

class CandidateFlowTest : public RunFlowFixture {
 protected:
  void complete_a_run() {
    write_file(workspace.file("notes.txt"), "token: abc123\n");
    write_file(workspace.file(".env"), "SECRET=1\n");
    run_id = call_json("start_run", {{"message", "scenario:steps write notes"}})["run"]["run_id"];
    refresh_until("completed");
  }
  Json candidate(Json episode, Json signal) {
    return {{"purpose", " rate "}, {"modelInput", " in "}, {"expectedOutput", " out "}, {"episode", episode},
            {"userSignal", signal}};
  }
  std::string run_id;
};

TEST_F(CandidateFlowTest, DraftedEpisodeIsSentWithTheRating) {
  complete_a_run();
  const Json episode = Json::parse(*call("draft_learning_episode"));
  ASSERT_EQ(episode["artifacts"].size(), 1u);  // the run's file; never the .env
  EXPECT_EQ(episode["artifacts"][0], (Json{{"content", "token: <redacted>\n"}, {"path", "notes.txt"}}));
  EXPECT_EQ(episode["tree"], (Json::array({".env", "notes.txt"})));
  EXPECT_EQ(episode["steps"].size(), 2u);

  const Json saved = call_json("create_learning_candidate", candidate(episode, " like "));
  EXPECT_EQ(saved["message"], "Learning candidate saved (like).");
  EXPECT_EQ(saved["phase"], "connected");
  const auto sent = api_requests().back();
  EXPECT_EQ(sent.method + " " + sent.target, "POST /v1/model-data/candidates/from-run");
  EXPECT_EQ(sent.body, Json({{"episode", episode},
                             {"input", "in"},
                             {"purpose", "rate"},
                             {"run_id", run_id},
                             {"target", "out"},
                             {"user_signal", "like"}})
                           .dump());

  EXPECT_EQ(call_json("create_learning_candidate", candidate(nullptr, nullptr))["message"], "Learning candidate saved.");
  const Json plain = Json::parse(api_requests().back().body);
  EXPECT_FALSE(plain.contains("episode"));
  EXPECT_FALSE(plain.contains("user_signal"));
}

TEST_F(CandidateFlowTest, RefusalsComeInOrderAndSendNothing) {
  EXPECT_EQ(rejection("create_learning_candidate", candidate(nullptr, "Like")), "invalid user_signal: Like");
  state->lock()->session_token.reset();
  EXPECT_EQ(rejection("create_learning_candidate", candidate(nullptr, "like")), "no USER_SESSION");
  state->lock()->session_token = account_record.access_token;
  EXPECT_EQ(rejection("create_learning_candidate", candidate(nullptr, "like")),
            "learning candidate requires a completed run");
  {
    auto s = state->lock();
    s->run.run_id = "r1";
    s->run.status = "completed";
    s->run.stop_reason = "user_denied";
  }
  EXPECT_EQ(rejection("create_learning_candidate", candidate(nullptr, "like")),
            "learning candidate requires a completed run");
  EXPECT_TRUE(api_calls().empty());
}

TEST_F(CandidateFlowTest, ServiceFailures) {
  complete_a_run();
  const std::string message = state->lock()->message;
  const std::string long_body(1000, 'e');
  const std::vector<std::pair<Fault, std::string>> cases = {
      {Fault::status_reply(500, long_body),
       "bad response: model-data candidate status 500 Internal Server Error: " + std::string(200, 'e')},
      {Fault::status_reply(599, ""), "bad response: model-data candidate status 599 <unknown status code>: "},
      {Fault::missing_key("usability"), "bad response: missing field `usability`"},
      {Fault::extra_key("id", 7), "bad response: invalid type for `id`"},
      {Fault::close_without_answer(), "Sunucuya erişilemedi, daha sonra tekrar deneyin"},
  };
  for (const auto& [fault, text] : cases) {
    stand_in->clear_faults();
    stand_in->inject("POST /v1/model-data/candidates/from-run", fault);
    const std::string error = rejection("create_learning_candidate", candidate(nullptr, "dislike"));
    EXPECT_TRUE(error.starts_with(text)) << error;
    EXPECT_EQ(state->lock()->message, message);
  }
}

TEST(CandidateBodyTest, SignalsAndTrimming) {
  EXPECT_EQ(cloud::parse_user_signal(std::nullopt), cloud::UserSignal::None);
  EXPECT_EQ(cloud::parse_user_signal(" \t"), cloud::UserSignal::None);
  EXPECT_EQ(cloud::parse_user_signal(" dislike\n"), cloud::UserSignal::Dislike);
  EXPECT_EQ(cloud::parse_user_signal("LIKE").error(), "invalid user_signal: LIKE");
  const CandidateInput input{"p", "i", "t", Json{{"z", 1}, {"a", false}}, std::nullopt};
  EXPECT_EQ(cloud::candidate_body(" r1 ", input, cloud::UserSignal::None).dump(),
            R"({"episode":{"a":false,"z":1},"input":"i","purpose":"p","run_id":"r1","target":"t"})");
  const CandidateInput falsy{"p", "i", "t", Json(false), std::nullopt};
  EXPECT_EQ(cloud::candidate_body("r1", falsy, cloud::UserSignal::Like)["episode"], false);
}

}  // namespace
}  // namespace orvex::client::testing
