/*
 * Copies the base URL, session token and client id that the account flows need out of the state,
 * preferring the live client id over the remembered one.
 */
#include "cloud/account_inputs.hpp"

#include "text/unicode.hpp"

namespace orvex::client::cloud {

std::optional<std::string> remembered_client_id(const AppFields& state) {
  if (state.client_id && !state.client_id->empty()) return state.client_id;
  std::string remembered(text::trim_unicode_white_space(state.config.last_client_id));
  if (remembered.empty()) return std::nullopt;
  return remembered;
}

AccountInputs account_inputs(AppState& state) {
  auto locked = state.lock();
  return {locked->config.server_base_url, locked->session_token, remembered_client_id(*locked)};
}

}  // namespace orvex::client::cloud
