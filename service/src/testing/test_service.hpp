// The service for tests, in-process on an ephemeral loopback port: scripted
// WebSocket replies, frames sent and awaited, per-endpoint faults, the
// request log and the e-mail codes, and accounts made in one call.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service.hpp"
#include "ws/first_reply.hpp"

namespace orvex::service {

class TestService {
 public:
  // Fast defaults: a cheap password hash, no log on standard error.
  static ServiceOptions fast_options();

  explicit TestService(ServiceOptions options = fast_options());
  ~TestService();

  std::expected<void, std::string> start();
  void stop();
  // Stops and starts again on the same port, with the same options.
  std::expected<void, std::string> restart();

  Service& service() { return *service_; }
  std::string base_url() const { return service_->base_url(); }
  std::uint16_t port() const { return service_->port(); }
  const std::string& ca_certificate_pem() const { return service_->ca_certificate_pem(); }

  // WebSocket.
  void script_first_reply(FirstReply reply);
  bool send(const std::string& client_id, OutgoingFrame frame);
  bool send_to_latest(OutgoingFrame frame);
  std::optional<ReceivedFrame> await_frame(const std::function<bool(const ReceivedFrame&)>& match,
                                           std::chrono::milliseconds timeout);
  std::vector<ReceivedFrame> received_frames() const;
  bool await_client(const std::string& client_id, std::chrono::milliseconds timeout);

  // HTTP.
  void inject(const std::string& endpoint, Fault fault);  // endpoint: "POST /v1/auth/login"
  void clear_faults();
  std::vector<LoggedRequest> requests() const;
  void set_registration_open(bool open);
  void set_email_send_failure(bool failing);
  std::vector<IssuedCode> email_codes() const;
  std::optional<std::string> latest_email_code(const std::string& email) const;

  // A verified user, signed in, with one registered device client.
  struct Account {
    std::string user_id;
    std::string access_token;
    std::string client_id;
    std::string client_credential;
  };
  std::expected<Account, std::string> create_account(const std::string& email, const std::string& password);

 private:
  ServiceOptions options_;
  std::unique_ptr<Service> service_;
};

}  // namespace orvex::service
