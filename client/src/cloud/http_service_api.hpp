// The core's ServiceApi over HTTP. Applying a run answer to the run view is
// the runs code's: it is handed in as a function.
#pragma once

#include <functional>

#include "cloud/service_call.hpp"

namespace orvex::client::cloud {

using RunAnswerApplier = std::function<std::expected<void, ServiceError>(AppState&, const std::string& body)>;

class HttpServiceApi : public ServiceApi {
 public:
  explicit HttpServiceApi(RunAnswerApplier apply_run_answer, ServiceLimits limits = {})
      : apply_run_answer_(std::move(apply_run_answer)), limits_(limits) {}

  std::expected<HealthBody, ServiceError> health_check(const std::string& base_url) override;
  std::expected<EmailCodeBody, ServiceError> request_email_code(const std::string& base_url,
                                                                const std::string& session_token) override;
  std::expected<std::string, ServiceError> send(const ServiceCall& call) override;
  std::expected<void, ServiceError> apply_run_answer(AppState& state, const std::string& body) override;

 private:
  RunAnswerApplier apply_run_answer_;
  ServiceLimits limits_;
};

}  // namespace orvex::client::cloud
