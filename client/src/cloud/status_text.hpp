// Status texts of the service's answers: a template with "{}" where the
// status goes, written as the number alone or as number and reason phrase.
#pragma once

#include <string>
#include <string_view>

#include "ports/service_api.hpp"

namespace orvex::client::cloud {

// The reason phrase of `status`, or "<unknown status code>" for a code the
// table does not hold.
std::string_view reason_phrase(int status);

// `status_template` with its first "{}" replaced by the status in `form`.
std::string status_text(std::string_view status_template, int status, StatusForm form);

// BadResponse carrying status_text().
ServiceError status_error(std::string_view status_template, int status, StatusForm form);

}  // namespace orvex::client::cloud
