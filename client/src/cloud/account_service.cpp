/*
 * Runs the account flows on the shared AppState: register, sign in, email verification and device
 * registration. Each flow trims and checks its input, copies what it needs from the state, and
 * calls the service without holding the state's lock. It then writes results through write_back,
 * which holds the config's save lock and the state lock while changing fields and saving. Sign-in,
 * verification and device registration end in register_and_store, which ensures a device client
 * before recording its id. Errors return as text, with some service texts replaced by fixed
 * messages.
 */
#include "cloud/account_service.hpp"

#include "cloud/account_calls.hpp"
#include "cloud/device_client.hpp"
#include "cloud/email_code.hpp"
#include "platform/secret_wipe.hpp"
#include "text/unicode.hpp"

namespace orvex::client::cloud {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_white_space(text)); }

constexpr std::string_view kBadCode = "Kod geçersiz veya süresi dolmuş";

}  // namespace

// Holds the save lock around both the change and the save, so the saved config matches the fields
// just changed. The fields change whatever save returns.
void AccountService::write_back(AppState& state, const std::function<void(AppFields&)>& change) {
  auto saves = config_.lock_saves();
  auto locked = state.lock();
  change(*locked);
  (void)config_.save(saves, locked->config);
}

FlowResult AccountService::register_account(AppState& state, const std::string& email, const std::string& password) {
  const auto address = trimmed(email);
  if (address.empty() || password.empty()) return std::unexpected("email and password required");
  const auto base_url = state.lock()->config.server_base_url;
  if (auto registered = register_user(base_url, address, password, limits_); !registered) {
    auto text = service_error_text(registered.error());
    // The service's texts are matched by substring and mapped onto fixed messages. Any other error
    // passes through as it is.
    if (contains(text, "registration closed")) return std::unexpected("Kayıt şu an kapalı");
    if (contains(text, "email already registered")) return std::unexpected("Bu e-posta zaten kayıtlı");
    return std::unexpected(text);
  }
  // A successful registration signs straight in with the same trimmed address and password.
  return sign_in(state, address, password, "kayıt tamamlandı");
}

FlowResult AccountService::sign_in(AppState& state, const std::string& email, const std::string& password,
                                   const std::string& success_message) {
  const auto address = trimmed(email);
  if (address.empty() || password.empty()) return std::unexpected("email and password required");
  const auto label = label_();
  const auto inputs = account_inputs(state);
  auto token = login(inputs.base_url, address, password, limits_);
  if (!token) {
    auto text = service_error_text(token.error());
    if (contains(text, "invalid credentials")) text = "E-posta veya parola hatalı";
    return std::unexpected(text);
  }
  auto me = fetch_me(inputs.base_url, *token, limits_);
  // A failed fetch_me does not stop the flow; it goes on to register the device. If the service
  // refuses there with kEmailNotVerified, the flow still reaches verification_pending.
  if (me && me->email_verification_required && !me->email_verified) {
    return verification_pending(state, inputs.base_url, address, std::move(*token));
  }
  auto registered = register_and_store(state, inputs, *token, label, [&](AppFields& fields) {
    fields.config.last_email = address;
    fields.session_token = *token;
    fields.needs_email_verification = false;
    fields.health_ok = false;
    fields.phase = Phase::Idle;
    fields.message = success_message;
  });
  if (!registered && registered.error() == kEmailNotVerified) {
    return verification_pending(state, inputs.base_url, address, std::move(*token));
  }
  // This local token copy is wiped once it has been stored in the state.
  platform::wipe_secret(*token);
  return registered;
}

FlowResult AccountService::verification_pending(AppState& state, const std::string& base_url, const std::string& email,
                                                std::string token) {
  write_back(state, [&](AppFields& fields) {
    fields.config.last_email = email;
    fields.session_token = token;
    fields.needs_email_verification = true;
    fields.health_ok = false;
    fields.phase = Phase::Idle;
    fields.message = "e-posta doğrulaması gerekli";
  });
  (void)request_email_code(base_url, token, limits_);
  platform::wipe_secret(token);
  return {};
}

FlowResult AccountService::confirm_email_verification_code(AppState& state, const std::string& code) {
  const auto given = trimmed(code);
  // A code shorter than four characters after trimming is refused without sending a request.
  if (given.size() < 4) return std::unexpected("geçersiz kod");
  const auto label = label_();
  const auto inputs = account_inputs(state);
  if (!inputs.session_token) return std::unexpected("oturum gerekli");
  auto confirmed = confirm_email(inputs.base_url, *inputs.session_token, given, limits_);
  if (!confirmed) {
    auto text = service_error_text(confirmed.error());
    if (contains(text, "email_code_invalid")) text = kBadCode;
    return std::unexpected(text);
  }
  // A successful reply that still reports the email as unverified is treated like a bad code.
  if (!confirmed->email_verified) return std::unexpected(std::string(kBadCode));
  return register_and_store(state, inputs, *inputs.session_token, label, [](AppFields& fields) {
    fields.needs_email_verification = false;
    fields.message = "e-posta doğrulandı";
    fields.health_ok = false;
    fields.phase = Phase::Idle;
  });
}

FlowResult AccountService::register_device(AppState& state) {
  const auto label = label_();
  const auto inputs = account_inputs(state);
  if (!inputs.session_token) return std::unexpected("oturum gerekli");
  // Only the client id is recorded here; no other field changes.
  return register_and_store(state, inputs, *inputs.session_token, label, [](AppFields&) {});
}

FlowResult AccountService::register_and_store(AppState& state, const AccountInputs& inputs, const std::string& token,
                                              const std::optional<std::string>& label,
                                              const std::function<void(AppFields&)>& finish) {
  // ensure_device_client gets the remembered client id, if any, and returns the id to use. The
  // state is touched only once it succeeds.
  auto client = ensure_device_client({inputs.base_url, token, inputs.client_id, label}, vault_, limits_);
  if (!client) return std::unexpected(client.error());
  write_back(state, [&](AppFields& fields) {
    fields.config.last_client_id = *client;
    set_client_id(fields, *client);
    finish(fields);
  });
  return {};
}

}  // namespace orvex::client::cloud
