#include "app/wiring.hpp"

// Stand-ins for the layers that are not built into this program yet: each
// answers what the core shows when that part is not available.
namespace orvex::client::app {
namespace {

constexpr const char* kNotAvailable = "not available";

class UnavailableVault : public Vault {
 public:
  std::expected<std::optional<std::string>, std::string> read(const std::string&) override {
    return std::unexpected(kNotAvailable);
  }
  std::expected<void, std::string> store(const std::string&, const std::string&) override {
    return std::unexpected(kNotAvailable);
  }
  std::expected<void, std::string> remove(const std::string&) override { return std::unexpected(kNotAvailable); }
};

class UnreachableService : public ServiceApi {
 public:
  std::expected<HealthBody, ApiError> fetch_health(const std::string&) override { return std::unexpected(ApiError{}); }
  std::expected<EmailCodeBody, ApiError> request_email_code(const std::string&, const std::string&) override {
    return std::unexpected(ApiError{});
  }
  std::expected<std::string, ApiError> send(const ServiceCall&) override { return std::unexpected(ApiError{}); }
  std::expected<void, ApiError> apply_run_answer(AppState&, const std::string&) override {
    return std::unexpected(ApiError{ApiError::Kind::BadResponse, kNotAvailable});
  }
};

class UnavailableAccount : public AccountFlows {
 public:
  FlowResult register_account(AppState&, const std::string&, const std::string&) override { return no(); }
  FlowResult sign_in(AppState&, const std::string&, const std::string&, const std::string&) override { return no(); }
  FlowResult confirm_email_verification_code(AppState&, const std::string&) override { return no(); }
  FlowResult start_run_core(AppState&, const std::string&, const std::optional<std::string>&) override { return no(); }
  FlowResult start_agent_task(AppState&, const std::string&, const std::optional<std::string>&) override {
    return no();
  }
  FlowResult create_learning_candidate(AppState&, const CandidateInput&) override { return no(); }
  std::expected<std::string, std::string> draft_learning_episode(AppState&) override {
    return std::unexpected(kNotAvailable);
  }
  std::expected<std::string, std::string> read_candidate_file_draft(AppState&, const std::string&) override {
    return std::unexpected(kNotAvailable);
  }

 private:
  static FlowResult no() { return std::unexpected(kNotAvailable); }
};

class UnavailableSession : public SessionConnector {
 public:
  FlowResult connect_session(AppState&) override { return std::unexpected(kNotAvailable); }
};

class NoRuntimeLink : public RuntimeLink {
 public:
  std::expected<protocol::Json, RuntimeChildError> execute(const std::string&, const std::string&, protocol::Json,
                                                           std::chrono::milliseconds) override {
    return std::unexpected(runtime_error::NotReady{});
  }
  std::expected<void, RuntimeChildError> send_permission_response(const PermissionAnswer&) override {
    return std::unexpected(runtime_error::NotReady{});
  }
  void clear_open_prompt() override {}
  bool child_running() override { return false; }
  void stop_child(std::chrono::milliseconds) override {}
};

// Offers nothing: this build takes its updates from elsewhere.
class NullUpdater : public update::Updater {
 public:
  std::expected<std::optional<update::UpdateOffer>, std::string> check() override { return std::nullopt; }
  std::expected<void, std::string> download(const update::ProgressSink&) override {
    return std::unexpected("no update offered");
  }
  std::expected<void, std::string> install() override { return std::unexpected("no update offered"); }
  std::expected<void, std::string> download_and_install(const update::ProgressSink&) override {
    return std::unexpected("no update offered");
  }
  std::optional<std::string> restart_program() override { return std::nullopt; }
};

}  // namespace

Layers make_layers(UiEvents&, const shell::AppSettings&) {
  Layers layers;
  layers.vault = std::make_unique<UnavailableVault>();
  layers.service = std::make_unique<UnreachableService>();
  layers.account = std::make_unique<UnavailableAccount>();
  layers.session = std::make_unique<UnavailableSession>();
  layers.runtime_link = std::make_shared<NoRuntimeLink>();
  layers.updater = std::make_unique<NullUpdater>();
  return layers;
}

}  // namespace orvex::client::app
