/*
 * Builds the RuntimeError values for git operations. Most are GitError with a reason and, when
 * given, stderr in the details. A timed-out command is Timeout, and a hooks folder that cannot be
 * created is IoError with the OS error text.
 */
#include "managers/git_errors.hpp"

#include <algorithm>

namespace orvex::runtime {

RuntimeError git_error_details(std::string_view reason, std::string message,
                               std::string_view stderr_text) {
  Json details{{"reason", reason}};
  // Empty stderr is left out of the details rather than stored as an empty string.
  if (!stderr_text.empty()) details["stderr"] = stderr_text;
  return RuntimeError{ErrorCode::GitError, std::move(message), false, std::move(details)};
}

RuntimeError not_a_repository(std::string_view stderr_text) {
  return git_error_details("not_a_repository", "cwd bir git deposu değil", stderr_text);
}

RuntimeError repository_outside_workspace() {
  return git_error_details("repository_outside_workspace", "git deposu workspace dışında", "");
}

RuntimeError git_not_found() {
  return git_error_details("git_not_found", "git komutu bulunamadı", "");
}

bool says_not_a_repository(std::string_view stderr_text) {
  std::string lowered(stderr_text);
  // Only ASCII A to Z are lowered, and other bytes, UTF-8 included, pass through unchanged.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return lowered.find("not a git repository") != std::string::npos;
}

RuntimeError git_failure(std::string_view stderr_text) {
  // Stderr containing "not a git repository" in any ASCII case maps to the not_a_repository
  // reason. Anything else becomes a generic failure whose details always carry stderr, even when
  // it is empty.
  if (says_not_a_repository(stderr_text)) return not_a_repository(stderr_text);
  return RuntimeError{ErrorCode::GitError, "git komutu başarısız", false,
                      Json{{"stderr", stderr_text}}};
}

RuntimeError git_timeout() {
  return runtime_error(ErrorCode::Timeout, "git komutu zaman aşımına uğradı");
}

RuntimeError hooks_dir_unavailable(int error_number) {
  return RuntimeError{ErrorCode::IoError,
                      "boş hooks dizini oluşturulamadı: " + os_error_text(error_number), true,
                      Json{{"reason", "hooks_dir_unavailable"}}};
}

}  // namespace orvex::runtime
