/*
 * Wraps a running Service for tests. It starts the Service from stored options and forwards
 * WebSocket, fault, request-log and state calls to the Service's parts. It also builds ready
 * accounts directly on the state, without HTTP. All methods except start, stop, restart and the
 * destructor dereference service_, so they need a successful start first.
 */
#include "testing/test_service.hpp"

namespace orvex::service {

ServiceOptions TestService::fast_options() {
  ServiceOptions options;
  // A scrypt cost of 1024, 1, 1 needs a working set of 128·1024 = 131,072 bytes instead of
  // 16,777,216 with the defaults, and the log sink drops every line.
  options.password_cost = PasswordCost{1024, 1, 1};
  options.log = [](const std::string&) {};
  return options;
}

TestService::TestService(ServiceOptions options) : options_(std::move(options)) {}

TestService::~TestService() { stop(); }

std::expected<void, std::string> TestService::start() {
  auto started = Service::start(options_);
  if (!started) return std::unexpected(started.error());
  service_ = std::move(*started);
  // The bound port is kept in the options, so restart binds the same port again.
  options_.port = service_->port();
  return {};
}

// Destroys the Service; a second call with no Service does nothing.
void TestService::stop() { service_.reset(); }

std::expected<void, std::string> TestService::restart() {
  // The old Service is destroyed first, which frees its port before the new one binds.
  stop();
  return start();
}

void TestService::script_first_reply(FirstReply reply) { service_->clients().script_first_reply(std::move(reply)); }

bool TestService::send(const std::string& client_id, OutgoingFrame frame) {
  return service_->clients().send(client_id, std::move(frame));
}

bool TestService::send_to_latest(OutgoingFrame frame) { return service_->clients().send_to_latest(std::move(frame)); }

std::optional<ReceivedFrame> TestService::await_frame(const std::function<bool(const ReceivedFrame&)>& match,
                                                      std::chrono::milliseconds timeout) {
  return service_->clients().await_frame(match, timeout);
}

std::vector<ReceivedFrame> TestService::received_frames() const { return service_->clients().received(); }

bool TestService::await_client(const std::string& client_id, std::chrono::milliseconds timeout) {
  return service_->clients().await_client(client_id, timeout);
}

void TestService::inject(const std::string& endpoint, Fault fault) { service_->faults().add(endpoint, std::move(fault)); }

void TestService::clear_faults() { service_->faults().clear(); }

std::vector<LoggedRequest> TestService::requests() const { return service_->requests().entries(); }

void TestService::set_registration_open(bool open) { service_->state().set_registration_open(open); }

void TestService::set_email_send_failure(bool failing) { service_->state().set_email_send_failure(failing); }

std::vector<IssuedCode> TestService::email_codes() const { return service_->state().issued_codes(); }

std::optional<std::string> TestService::latest_email_code(const std::string& email) const {
  auto codes = email_codes();
  // The list is scanned from its end, so the last entry for that address wins.
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    if (it->email == email) return it->code;
  }
  return std::nullopt;
}

std::expected<TestService::Account, std::string> TestService::create_account(const std::string& email,
                                                                             const std::string& password) {
  ServiceState& state = service_->state();
  // Works on the state directly, without HTTP; the seeded user is already verified.
  state.seed_user(email, password);
  auto login = state.login(email, password);
  // Any failure returns the ApiError's code text as the error.
  if (!login) return std::unexpected(login.error().code);
  // The login reply supplies user_id and access_token; the client fields come from create_client
  // below.
  Account account{(*login)["user_id"], (*login)["access_token"], {}, {}};
  auto client = state.create_client(account.user_id, std::nullopt);
  if (!client) return std::unexpected(client.error().code);
  account.client_id = (*client)["client_id"];
  account.client_credential = (*client)["client_credential"];
  return account;
}

}  // namespace orvex::service
