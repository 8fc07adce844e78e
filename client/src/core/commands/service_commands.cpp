/*
 * Makes the service calls the UI asks for directly. Inputs are copied out of the state under a
 * short lock, the call runs with no lock held, and the outcome is written back under a new lock
 * before a snapshot is answered. The run commands share one path builder and apply the answer to
 * the run view.
 */
#include "commands/answers.hpp"
#include "commands/commands.hpp"
#include "config/server_url.hpp"
#include "state/status_snapshot.hpp"

namespace orvex::client::commands {
namespace {

struct RunCallInputs {
  std::string base_url;
  std::optional<std::string> token;
  std::optional<std::string> run_id;
};

RunCallInputs run_call_inputs(AppState& state) {
  auto locked = state.lock();
  // Copied under one lock so the three values belong to the same moment.
  return {locked->config.server_base_url, locked->session_token, locked->run.run_id};
}

// GET or POST on the current run, whose answer becomes the run view.
UiAnswer run_call(ClientCore& core, HttpMethod method, std::string_view suffix, std::string status_template) {
  auto inputs = run_call_inputs(core.state);
  if (!inputs.token) return reject("no USER_SESSION");
  if (!inputs.run_id) return reject("no active run");
  // The run id is encoded as one path segment; run "r1" with suffix "/cancel" gives
  // "/v1/agent/runs/r1/cancel".
  ServiceCall call{method, inputs.base_url, "/v1/agent/runs/" + encode_path_segment(*inputs.run_id) + std::string(suffix),
                   *inputs.token, std::move(status_template)};
  auto body = core.service.send(call);
  if (!body) return reject(service_error_text(body.error()));
  // A body that apply_run_answer refuses is rejected just like a failed call.
  if (auto applied = core.service.apply_run_answer(core.state, *body); !applied) {
    return reject(service_error_text(applied.error()));
  }
  return answer_snapshot(core);
}

}  // namespace

UiAnswer check_health(ClientCore& core, const Args&) {
  const auto base_url = core.state.lock()->config.server_base_url;
  // The check runs without the state lock, so a base URL changed meanwhile is not seen.
  auto health = core.service.health_check(base_url);
  {
    auto state = core.state.lock();
    // A failed call sets only the health fields and the message; an answer counts as healthy only
    // when its status is exactly "ok".
    if (!health) {
      state->health_ok = false;
      state->phase = Phase::HealthFail;
      state->message = service_error_text(health.error());
    } else if (health->status == "ok") {
      set_status(*state, Phase::HealthOk, true, health->env, "health ok — not connected until auth_ok");
    } else {
      set_status(*state, Phase::HealthFail, false, health->env, "health status not ok");
    }
  }
  return answer_snapshot(core);
}

UiAnswer request_email_verification_code(ClientCore& core, const Args&) {
  std::string base_url;
  std::optional<std::string> token;
  {
    auto state = core.state.lock();
    base_url = state->config.server_base_url;
    token = state->session_token;
  }
  if (!token) return reject("oturum gerekli");
  auto sent = core.service.request_email_code(base_url, *token);
  if (!sent) {
    const auto text = service_error_text(sent.error());
    // Known error codes are found as substrings of the error text and replaced by fixed user
    // texts; any other failure text goes out unchanged.
    if (text.find("email_resend_cooldown") != std::string::npos) return reject("Yeni kod için biraz bekleyin");
    if (text.find("email_send_failed") != std::string::npos) {
      return reject("E-posta gönderilemedi; daha sonra tekrar deneyin");
    }
    return reject(text);
  }
  // A verified address needs the device registered, as a confirmed code does;
  // without it the user would have no client to connect with.
  if (sent->already_verified) {
    // A registration failure rejects before the status changes, so needs_email_verification stays
    // set.
    if (auto registered = core.account.register_device(core.state); !registered) return reject(registered.error());
  }
  {
    auto state = core.state.lock();
    if (sent->already_verified) {
      state->needs_email_verification = false;
      set_status(*state, Phase::Idle, false, std::nullopt, "e-posta doğrulandı");
    } else {
      set_status(*state, Phase::Idle, false, std::nullopt, "doğrulama kodu gönderildi");
    }
  }
  return answer_snapshot(core);
}

UiAnswer refresh_run(ClientCore& core, const Args&) {
  return run_call(core, HttpMethod::Get, "", "get run status {}");
}

UiAnswer cancel_run(ClientCore& core, const Args&) {
  return run_call(core, HttpMethod::Post, "/cancel", "cancel run status {}");
}

UiAnswer clear_server_conversation(ClientCore& core, const Args&) {
  std::string base_url;
  std::optional<std::string> token;
  std::optional<std::string> workspace_id;
  {
    auto state = core.state.lock();
    base_url = state->config.server_base_url;
    token = state->session_token;
    workspace_id = state->workspace_id;
  }
  // The clear is sent only with a token, a workspace id and a connected snapshot; its result is
  // ignored, and the command answers null in every case.
  if (token && workspace_id && status_snapshot(core.state, core.vault).connected) {
    ServiceCall call{HttpMethod::Post, base_url,
                     "/v1/workspaces/" + encode_path_segment(*workspace_id) + "/conversation/clear", *token,
                     "clear conversation status {}"};
    (void)core.service.send(call);
  }
  return answer_null();
}

}  // namespace orvex::client::commands
