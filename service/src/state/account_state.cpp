// Accounts, access tokens and e-mail verification.
#include <algorithm>

#include "protocol/ulid.hpp"
#include "state/service_state.hpp"

namespace orvex::service {

namespace {

std::string email_key(std::string_view email) {
  std::string key(email);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return key;
}

// A linear scan that re-lowers every stored e-mail on each call. The caller must hold mutex_.
const UserRecord* find_by_email(const StateData& data, std::string_view email) {
  std::string key = email_key(email);
  for (const auto& [id, user] : data.users) {
    if (email_key(user.email) == key) return &user;
  }
  return nullptr;
}

// The first '@' must be neither the first nor the last character, and no whitespace is allowed:
// "a@b" passes, while "@b" and "a@" fail.
bool plausible_email(std::string_view email) {
  auto at = email.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < email.size() &&
         email.find_first_of(" \t\r\n") == std::string_view::npos;
}

// The value is truncated: 59.9 s becomes 59.
std::int64_t whole_seconds(std::chrono::milliseconds duration) {
  return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

}  // namespace

// The slow hash is computed before the lock is taken. An existing e-mail keeps its id and stored
// spelling and gets only a new password and the verified flag.
void ServiceState::seed_user(const std::string& email, const std::string& password) {
  PasswordHash hash = hash_password(password, settings_.password_cost);
  std::lock_guard lock(mutex_);
  if (const UserRecord* existing = find_by_email(data_, email)) {
    UserRecord& record = data_.users.at(existing->id);
    record.password = std::move(hash);
    record.email_verified = true;
  } else {
    std::string id = protocol::new_prefixed_id("usr_");
    data_.users[id] = UserRecord{id, email, std::move(hash), true};
  }
  persist();
}

Reply ServiceState::register_user(const std::string& email, const std::string& password) {
  if (!plausible_email(email)) return std::unexpected(ApiError{400, "invalid_email", ""});
  if (password.empty()) return std::unexpected(ApiError{400, "invalid_password", "password must not be empty"});
  {
    std::lock_guard lock(mutex_);
    if (!settings_.registration_open) return std::unexpected(ApiError{403, "registration closed", ""});
    if (find_by_email(data_, email)) return std::unexpected(ApiError{409, "email already registered", ""});
  }
  PasswordHash hash = hash_password(password, settings_.password_cost);
  std::lock_guard lock(mutex_);
  // The lock was released during hashing, so a concurrent registration may have claimed this
  // e-mail in the meantime.
  if (find_by_email(data_, email)) return std::unexpected(ApiError{409, "email already registered", ""});
  std::string id = protocol::new_prefixed_id("usr_");
  // The account is verified at once when verification is not required.
  data_.users[id] = UserRecord{id, email, std::move(hash), !settings_.require_email_verification};
  persist();
  return Json{{"user_id", id}, {"email", email}};
}

Reply ServiceState::login(const std::string& email, const std::string& password) {
  std::optional<UserRecord> found;
  {
    std::lock_guard lock(mutex_);
    // The record is copied, so it can be used after the lock is released.
    if (const UserRecord* user = find_by_email(data_, email)) found = *user;
  }
  // The hash is checked outside the lock: it is slow on purpose.
  if (!found || !verify_password(password, found->password)) {
    return std::unexpected(ApiError{401, "invalid credentials", ""});
  }
  // Only the token's digest is stored, and the plain token appears only in this reply. Every login
  // adds another token, and earlier ones stay valid.
  std::string token = random_hex(32);
  std::lock_guard lock(mutex_);
  data_.token_users[secret_digest(token)] = found->id;
  persist();
  return Json{{"user_id", found->id}, {"access_token", token}, {"token_type", "bearer"}};
}

std::optional<std::string> ServiceState::user_for_token(std::string_view token) const {
  if (token.empty()) return std::nullopt;
  std::string digest = secret_digest(token);
  std::lock_guard lock(mutex_);
  auto found = data_.token_users.find(digest);
  // A token counts only while the user it maps to still exists.
  if (found == data_.token_users.end() || !data_.users.contains(found->second)) return std::nullopt;
  return found->second;
}

Reply ServiceState::me(const std::string& user_id) const {
  std::lock_guard lock(mutex_);
  const UserRecord* record = user(user_id);
  if (!record) return std::unexpected(ApiError{401, "unauthorized", ""});
  return Json{{"user_id", record->id},
              {"email", record->email},
              {"email_verified", record->email_verified},
              {"email_verification_required", settings_.require_email_verification}};
}

Reply ServiceState::request_email_code(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  const UserRecord* record = user(user_id);
  if (!record) return std::unexpected(ApiError{401, "unauthorized", ""});
  // A verified user gets a success reply without any code being issued.
  if (record->email_verified) {
    return Json{{"ok", true}, {"ttl_seconds", 0}, {"cooldown_seconds", 0}, {"already_verified", true}};
  }
  if (email_send_fails_) return std::unexpected(ApiError{503, "email_send_failed", ""});
  auto now = std::chrono::steady_clock::now();
  auto pending = email_codes_.find(user_id);
  // Example: with a 60 s cooldown and a code issued 20.4 s ago, the wait is 39.6 s, and the reply
  // says "retry in 40 s" (39 + 1).
  if (pending != email_codes_.end() && now < pending->second.issued + settings_.email_code_cooldown) {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(pending->second.issued +
                                                                      settings_.email_code_cooldown - now);
    return std::unexpected(
        ApiError{429, "email_resend_cooldown", "retry in " + std::to_string(whole_seconds(wait) + 1) + " s"});
  }
  // The new code replaces any earlier one, and the failed-attempt count starts again at 0. It is
  // "sent" through the log and recorded in issued_codes_.
  EmailCode code{random_six_digits(), now, now + settings_.email_code_ttl, 0};
  log("e-mail code for " + record->email + ": " + code.code);
  issued_codes_.push_back(IssuedCode{record->email, code.code});
  email_codes_[user_id] = code;
  return Json{{"ok", true},
              {"ttl_seconds", whole_seconds(settings_.email_code_ttl)},
              {"cooldown_seconds", whole_seconds(settings_.email_code_cooldown)},
              {"already_verified", false}};
}

Reply ServiceState::confirm_email_code(const std::string& user_id, const std::string& code) {
  std::lock_guard lock(mutex_);
  const UserRecord* record = user(user_id);
  if (!record) return std::unexpected(ApiError{401, "unauthorized", ""});
  if (record->email_verified) return Json{{"ok", true}, {"email_verified", true}};
  auto pending = email_codes_.find(user_id);
  const ApiError invalid{400, "email_code_invalid", ""};
  if (pending == email_codes_.end()) return std::unexpected(invalid);
  // An expired code is removed and answered exactly like a wrong one.
  if (std::chrono::steady_clock::now() >= pending->second.expires) {
    email_codes_.erase(pending);
    return std::unexpected(invalid);
  }
  if (!same_secret(code, pending->second.code)) {
    // When failed_attempts reaches email_code_attempts (the third wrong code if that is 3), the
    // code is discarded and a new one must be requested.
    if (++pending->second.failed_attempts >= settings_.email_code_attempts) email_codes_.erase(pending);
    return std::unexpected(invalid);
  }
  // A correct code can be used only once.
  email_codes_.erase(pending);
  data_.users.at(user_id).email_verified = true;
  persist();
  return Json{{"ok", true}, {"email_verified", true}};
}

}  // namespace orvex::service
