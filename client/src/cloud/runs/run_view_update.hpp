// Writing a run record of the service into the run view of the state.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/runs/run_body.hpp"
#include "ports/service_api.hpp"
#include "state/app_state.hpp"

namespace orvex::client::cloud {

inline constexpr std::string_view kNoLabel = "—";

// "Başarılı", "Başarısız", "Bilinmiyor", "Çalıştırılmadı", "Uygulanamaz", or
// "—" for none and every other text (compared exactly).
std::string verification_label(const std::optional<std::string>& state);

// "run {} status={} stop={}" with the stop reason as None or Some("…").
std::string run_message(const RunBody& run);

// The new run view; `uncertain` is kept from `current` while the run is
// queued or running and cleared for any other status.
RunView run_view_from_body(const RunBody& run, const RunView& current);

// Replaces the run view and the message in one step under the lock. The
// phase and the health flag are left as they are: a disconnect while the
// request was in flight stands.
void apply_run_body(AppState& state, const RunBody& run);

// parse_run_body, then apply_run_body; error: bad response with the reader's text.
std::expected<void, ServiceError> apply_run_answer(AppState& state, std::string_view body);

}  // namespace orvex::client::cloud
