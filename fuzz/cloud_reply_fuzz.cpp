// libFuzzer target: the service's HTTP answers as the client reads them, on
// any bytes: every endpoint's record reader, the run record and the run view
// and message made of it, and the texts made of refusal bodies.
// Nothing throws; what a reader accepts was one JSON object and holds valid
// UTF-8; the page's status snapshot with the run view is always writable; a
// refusal text is valid UTF-8 and keeps at most 200 characters of the body.
// An accepted run answer replaces the state's run view with the one made of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cloud/reply_bodies.hpp"
#include "cloud/reply_record.hpp"
#include "cloud/runs/run_body.hpp"
#include "cloud/runs/run_view_update.hpp"
#include "cloud/status_text.hpp"
#include "protocol/json_reader.hpp"
#include "state/status_snapshot.hpp"
#include "text/debug_quoted.hpp"
#include "text/unicode.hpp"

namespace {

using namespace orvex::client;
using namespace orvex::client::cloud;
using orvex::text::is_valid_utf8;

void require(bool promise) {
  if (!promise) std::abort();
}

void require_utf8(std::string_view text) { require(is_valid_utf8(text)); }

// A reader that accepted the body saw one JSON object.
template <typename Record>
void accepted_only_objects(std::string_view body, const std::expected<Record, std::string>& record) {
  if (!record) {
    // The reader's text reaches the page as the state's message.
    require(!record.error().empty() && is_valid_utf8(record.error()));
    return;
  }
  auto value = orvex::protocol::read_json(body, kReplyMaxDepth);
  require(value && value->is_object());
}

void run_view_checks(std::string_view body) {
  static AppState state;
  auto run = parse_run_body(body);
  accepted_only_objects(body, run);
  const auto applied = apply_run_answer(state, body);
  require(applied.has_value() == run.has_value());
  if (!run) {
    require(service_error_text(applied.error()) == "bad response: " + run.error());
    return;
  }
  require(state.lock()->run == run_view_from_body(*run, RunView{}));
  RunView current;
  current.uncertain = true;
  const RunView view = run_view_from_body(*run, current);
  require(view.uncertain == (run->status == "queued" || run->status == "running"));
  require_utf8(view.file_label);
  require_utf8(view.verification_label);
  if (view.file_path) require(!view.file_path->empty());
  StatusSnapshot snapshot;
  snapshot.run = view;
  snapshot.message = run_message(*run);
  require_utf8(snapshot.message);
  require(serialize_status(snapshot).has_value());
  const std::string quoted = orvex::text::debug_quoted(body);
  require(quoted.size() >= body.size() + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  accepted_only_objects(body, read_login_token(body));
  accepted_only_objects(body, read_me(body));
  accepted_only_objects(body, read_confirm_email(body));
  accepted_only_objects(body, read_email_code(body));
  accepted_only_objects(body, read_health(body));
  accepted_only_objects(body, read_client_status(body));
  accepted_only_objects(body, read_new_client(body));
  accepted_only_objects(body, read_workspace_id(body));
  accepted_only_objects(body, read_created_run(body));
  if (auto saved = read_candidate_saved(body); !saved) require(!saved.error().empty());
  if (auto me = read_me(body)) require_utf8(me->user_id + me->email);
  run_view_checks(body);

  const int status = static_cast<int>(size % 1000);
  for (const std::string& text : {register_refusal_text(status, body), candidate_refusal_text(status, body)}) {
    require_utf8(text);
    require(text.size() <= 200 * 4 + 128);
  }
  require(first_characters(body, 200).size() <= 200 * 4);
  require_utf8(first_characters(body, 200));
  const ServiceError error{ServiceError::Kind::BadResponse, register_refusal_text(status, body)};
  require_utf8(service_error_text(error));
  require(service_error_text(error).starts_with("bad response: "));
  return 0;
}
