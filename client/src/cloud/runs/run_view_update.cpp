/*
 * Builds the run view from a decoded run record and writes it into the state. apply_run_answer
 * parses the body. apply_run_body builds the message, then replaces the view and the message
 * together under the lock. run_view_from_body takes everything from the record except the
 * uncertain flag, which it may carry over from the current view. Verification states map to fixed
 * labels through a small table.
 */
#include "cloud/runs/run_view_update.hpp"

#include <array>
#include <utility>

#include "text/debug_quoted.hpp"
#include "text/unicode.hpp"

namespace orvex::client::cloud {
namespace {

// Searched in order by verification_label; a state not listed here gets kNoLabel.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kVerificationLabels = {{
    {"success", "Başarılı"},
    {"failure", "Başarısız"},
    {"unknown", "Bilinmiyor"},
    {"not_run", "Çalıştırılmadı"},
    {"not_applicable", "Uygulanamaz"},
}};

bool still_going(std::string_view status) { return status == "queued" || status == "running"; }

// A path of white space only counts as none, so it shows no file label.
std::optional<std::string> trimmed_file_path(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_white_space(*path);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::string verification_label(const std::optional<std::string>& state) {
  if (state) {
    for (const auto& [name, label] : kVerificationLabels) {
      if (*state == name) return std::string(label);
    }
  }
  return std::string(kNoLabel);
}

std::string run_message(const RunBody& run) {
  // The stop reason is shown through debug_quoted inside Some(…), or as None when absent.
  const std::string stop = run.stop_reason ? "Some(" + text::debug_quoted(*run.stop_reason) + ")" : "None";
  return "run " + run.run_id + " status=" + run.status + " stop=" + stop;
}

RunView run_view_from_body(const RunBody& run, const RunView& current) {
  RunView view;
  view.run_id = run.run_id;
  view.status = run.status;
  view.stop_reason = run.stop_reason;
  view.result_summary = run.result_summary;
  view.task_message = run.message;
  view.start_action = run.start_action;
  view.file_path = trimmed_file_path(run.file_path);
  // The label shows the trimmed path after "yazıldı: ", e.g. " a.txt " gives "yazıldı: a.txt".
  view.file_label = view.file_path ? "yazıldı: " + *view.file_path : std::string(kNoLabel);
  view.verification_label = verification_label(run.verification_state);
  view.activity_steps = run.activity_steps;
  view.cancel_requested = run.cancel_requested;
  // Kept only while the new status is "queued" or "running"; a finished status such as "failed"
  // clears it.
  view.uncertain = still_going(run.status) && current.uncertain;
  return view;
}

void apply_run_body(AppState& state, const RunBody& run) {
  // The message is built before the lock is taken, so the lock covers only the two writes.
  std::string message = run_message(run);
  auto locked = state.lock();
  locked->run = run_view_from_body(run, locked->run);
  locked->message = std::move(message);
}

std::expected<void, ServiceError> apply_run_answer(AppState& state, std::string_view body) {
  auto run = parse_run_body(body);
  // A refused body changes nothing in the state and comes back as a bad response with the reader's
  // text.
  if (!run) return std::unexpected(ServiceError{ServiceError::Kind::BadResponse, run.error()});
  apply_run_body(state, *run);
  return {};
}

}  // namespace orvex::client::cloud
