/*
 * Builds the RuntimeError records of git runs; git_failure scans stderr to choose between
 * not_a_repository and the general failure.
 */
#include "commands/git/git_errors.hpp"

#include <algorithm>

#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

protocol::RuntimeError git_error_details(std::string_view reason, std::string message,
                               std::string_view stderr_text) {
  protocol::Json details{{"reason", reason}};
  // An empty stderr adds no "stderr" key, unlike git_failure's details.
  if (!stderr_text.empty()) details["stderr"] = stderr_text;
  return protocol::RuntimeError{protocol::ErrorCode::GitError, std::move(message), false, std::move(details)};
}

protocol::RuntimeError not_a_repository(std::string_view stderr_text) {
  return git_error_details("not_a_repository", std::string(messages::kNotARepository), stderr_text);
}

protocol::RuntimeError repository_outside_workspace() {
  return git_error_details("repository_outside_workspace", std::string(messages::kRepositoryOutsideWorkspace), "");
}

protocol::RuntimeError git_not_found() {
  return git_error_details("git_not_found", std::string(messages::kGitNotFound), "");
}

bool says_not_a_repository(std::string_view stderr_text) {
  std::string lowered(stderr_text);
  // Only ASCII letters are lowered; every other byte, UTF-8 included, is left as it is.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return lowered.find("not a git repository") != std::string::npos;
}

protocol::RuntimeError git_failure(std::string_view stderr_text) {
  // Checked first, so a run in a folder outside any repository reports not_a_repository with git's
  // own text.
  if (says_not_a_repository(stderr_text)) return not_a_repository(stderr_text);
  return protocol::RuntimeError{protocol::ErrorCode::GitError, std::string(messages::kGitFailed), false,
                      protocol::Json{{"stderr", stderr_text}}};
}

protocol::RuntimeError git_timeout() {
  return protocol::runtime_error(protocol::ErrorCode::Timeout, std::string(messages::kGitTimedOut));
}

protocol::RuntimeError hooks_dir_unavailable(int error_number) {
  // This record is retryable, unlike the git errors, and its message carries the OS text for the
  // errno value.
  return protocol::RuntimeError{protocol::ErrorCode::IoError,
                      messages::hooks_dir_not_created(protocol::os_error_text(error_number)), true,
                      protocol::Json{{"reason", "hooks_dir_unavailable"}}};
}

}  // namespace orvex::runtime
