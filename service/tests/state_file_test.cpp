// --state: everything but e-mail codes survives a restart; the file holds
// no password, token or credential in clear; a broken file stops the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "service_fixture.hpp"
#include "state/atomic_file.hpp"

namespace orvex::service::testing {
namespace {

// Each test gets its own state file: the constructor points `options_.state_file` into a fresh
// folder, and gtest runs the constructor before `SetUp`.
class StateFileTest : public ServiceTest {
 protected:
  StateFileTest() {
    // The process id in the folder name keeps test processes that run at the same time from
    // sharing one state file.
    folder_ = std::filesystem::temp_directory_path() / ("orvex-state-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    options_.state_file = folder_ / "state.json";
  }
  // `remove_all` deletes the state file and anything else left in the folder after every test.
  ~StateFileTest() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(StateFileTest, StateSurvivesARestart) {
  Json credentials{{"email", "kim@example.test"}, {"password", "s3cret-pass"}};
  ASSERT_EQ(call("POST", "/v1/auth/register", credentials).status, 201);
  std::string token = call("POST", "/v1/auth/login", credentials).json()["access_token"];
  ASSERT_EQ(call("POST", "/v1/auth/email/request-code", {}, token).status, 200);
  // The e-mail code is read from the running service and used up before the restart, so only the
  // verified flag has to come back.
  std::string code = service_->latest_email_code("kim@example.test").value();
  ASSERT_EQ(call("POST", "/v1/auth/email/confirm", Json{{"code", code}}, token).status, 200);
  Json client = call("POST", "/v1/clients", Json{{"device_label", "box"}}, token).json();
  std::string workspace = call("POST", "/v1/workspaces", Json{{"display_name", "w"}}, token).json()["workspace_id"];
  std::string run = call("POST", "/v1/agent/runs",
                         Json{{"client_id", client["client_id"]}, {"message", "m"}, {"workspace_id", workspace}}, token)
                        .json()["run_id"];
  // The whole run record is captured here and must compare equal, field for field, after the
  // restart.
  Json record = call("GET", "/v1/agent/runs/" + run, {}, token).json();

  ASSERT_TRUE(service_->restart());

  EXPECT_EQ(call("GET", "/v1/auth/me", {}, token).json()["email_verified"], true);
  EXPECT_EQ(call("POST", "/v1/auth/login", credentials).status, 200);
  EXPECT_EQ(call("GET", "/v1/clients/" + std::string(client["client_id"]), {}, token).json()["device_label"], "box");
  EXPECT_EQ(call("GET", "/v1/agent/runs/" + run, {}, token).json(), record);
  // One deleted entry on clear shows that the conversation the run wrote to the workspace was
  // reloaded along with the rest.
  EXPECT_EQ(call("POST", "/v1/workspaces/" + workspace + "/conversation/clear", {}, token).json()["deleted"], 1);
  auto socket = RawWebSocket::open(service_->port());
  ASSERT_TRUE(socket);
  // The client credential must still authenticate after the restart, although the checks below
  // show it is not stored in clear.
  socket->send_text(auth_frame(client["client_id"], client["client_credential"]));
  EXPECT_EQ(socket->read_text(), R"({"type":"auth_ok","v":1})");

  // `.value().value()` throws if the file cannot be read, which fails the test.
  std::string stored = read_whole_file(*options_.state_file).value().value();
  // Each secret is searched for as a literal substring of the raw file contents.
  for (const std::string& secret : {std::string("s3cret-pass"), token, std::string(client["client_credential"])}) {
    EXPECT_EQ(stored.find(secret), std::string::npos);
  }
  // Only the state file itself is left in its folder: no temporary files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
}

TEST_F(StateFileTest, BrokenStateFileStopsTheStart) {
  service_->stop();
  // The four contents are truncated JSON, the wrong top-level type, an unknown format number, and
  // a user record with too few fields.
  for (const char* content : {"{", "[]", R"({"format":99})", R"({"format":1,"users":[{"id":1}]})"}) {
    std::ofstream(*options_.state_file, std::ios::trunc) << content;
    // `broken` shares `options_`, so it reads the same file that was just overwritten.
    TestService broken(options_);
    auto started = broken.start();
    EXPECT_FALSE(started) << content;
  }
}

}  // namespace
}  // namespace orvex::service::testing
