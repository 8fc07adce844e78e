// Doubles of the service's HTTP API, the account and learning flows, the
// session connector and the folder picker: each records its calls and answers
// what the test set.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "ports/cloud_flows.hpp"
#include "ports/service_api.hpp"
#include "state/app_state.hpp"

namespace orvex::client::testing {

// Each call records one line of its arguments under the mutex, then answers the field the test set
// for it.
class FakeServiceApi : public ServiceApi {
 public:
  std::expected<HealthBody, ServiceError> health_check(const std::string& base_url) override {
    record("health " + base_url);
    return health;
  }
  std::expected<EmailCodeBody, ServiceError> request_email_code(const std::string& base_url,
                                                            const std::string& token) override {
    record("email-code " + base_url + " " + token);
    return email_code;
  }
  std::expected<std::string, ServiceError> send(const ServiceCall& call) override {
    record(std::string(call.method == HttpMethod::Get ? "GET " : "POST ") + call.base_url + call.path + " " +
           call.bearer_token + " " + call.status_template);
    return send_answer;
  }
  std::expected<void, ServiceError> apply_run_answer(AppState& state, const std::string& body) override {
    record("apply " + body);
    // A decode error is returned as it is and the state stays unchanged; otherwise the run view
    // replaces the state's run under the state lock.
    if (!run_decode) return std::unexpected(run_decode.error());
    state.lock()->run = *run_decode;
    return {};
  }

  // Returns a copy taken under the lock, so a test can read it while workers are still recording.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // By default every call succeeds with an empty body, so a test sets only the results it checks.
  std::expected<HealthBody, ServiceError> health = HealthBody{};
  std::expected<EmailCodeBody, ServiceError> email_code = EmailCodeBody{};
  std::expected<std::string, ServiceError> send_answer = std::string("{}");
  std::expected<RunView, ServiceError> run_decode = RunView{};

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Every flow records "name arg…" and answers `result`; the two with values of
// their own answer `draft` and `file_text`.
class FakeAccountFlows : public AccountFlows {
 public:
  FlowResult register_account(AppState&, const std::string& e, const std::string& p) override {
    return record("register_account " + e + " " + p);
  }
  FlowResult sign_in(AppState&, const std::string& e, const std::string& p, const std::string& m) override {
    return record("sign_in " + e + " " + p + " " + m);
  }
  FlowResult confirm_email_verification_code(AppState&, const std::string& code) override {
    return record("confirm " + code);
  }
  FlowResult register_device(AppState&) override { return record("register_device"); }
  FlowResult start_run_core(AppState&, const std::string& m, const std::optional<std::string>& a) override {
    return record("start_run_core " + m + " " + a.value_or("<none>"));
  }
  FlowResult start_agent_task(AppState&, const std::string& m, const std::optional<std::string>& mode) override {
    return record("start_agent_task " + m + " " + mode.value_or("<none>"));
  }
  FlowResult create_learning_candidate(AppState&, const CandidateInput& in) override {
    return record("candidate " + in.purpose + " " + in.model_input + " " + in.expected_output + " " +
                  in.episode.dump() + " " + in.user_signal.value_or("<none>"));
  }
  // The call is recorded, but record's result is discarded; these two answer their own fields
  // instead.
  std::expected<std::string, std::string> draft_learning_episode(AppState&) override {
    (void)record("draft");
    return draft;
  }
  std::expected<std::string, std::string> read_candidate_file_draft(AppState&, const std::string& p) override {
    (void)record("file " + p);
    return file_text;
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Success by default; setting an error makes every recording flow except the two value flows
  // fail with that text.
  FlowResult result{};
  std::expected<std::string, std::string> draft = std::string(R"({"steps":[]})");
  std::expected<std::string, std::string> file_text = std::string("text \"q\"");

 private:
  // Appends the call under the lock and answers the current result.
  FlowResult record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return result;
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Runs `connect` (default: phase connected) and answers its result.
class FakeSessionConnector : public SessionConnector {
 public:
  // With no connect function set, connecting succeeds and leaves the state untouched.
  FlowResult connect_session(AppState& state) override { return connect ? connect(state) : FlowResult{}; }
  std::function<FlowResult(AppState&)> connect;
};

// Records each title it is asked with and answers chosen, which is empty until a test sets it.
class FakeFolderPicker : public FolderPicker {
 public:
  std::optional<std::string> pick_folder(const std::string& title) override {
    titles.push_back(title);
    return chosen;
  }
  std::optional<std::string> chosen;
  std::vector<std::string> titles;
};

}  // namespace orvex::client::testing
