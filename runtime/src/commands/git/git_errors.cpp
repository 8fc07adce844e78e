#include "commands/git/git_errors.hpp"

#include <algorithm>

namespace orvex::runtime {

protocol::RuntimeError git_error_details(std::string_view reason, std::string message,
                               std::string_view stderr_text) {
  protocol::Json details{{"reason", reason}};
  if (!stderr_text.empty()) details["stderr"] = stderr_text;
  return protocol::RuntimeError{protocol::ErrorCode::GitError, std::move(message), false, std::move(details)};
}

protocol::RuntimeError not_a_repository(std::string_view stderr_text) {
  return git_error_details("not_a_repository", "cwd bir git deposu değil", stderr_text);
}

protocol::RuntimeError repository_outside_workspace() {
  return git_error_details("repository_outside_workspace", "git deposu workspace dışında", "");
}

protocol::RuntimeError git_not_found() {
  return git_error_details("git_not_found", "git komutu bulunamadı", "");
}

bool says_not_a_repository(std::string_view stderr_text) {
  std::string lowered(stderr_text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return lowered.find("not a git repository") != std::string::npos;
}

protocol::RuntimeError git_failure(std::string_view stderr_text) {
  if (says_not_a_repository(stderr_text)) return not_a_repository(stderr_text);
  return protocol::RuntimeError{protocol::ErrorCode::GitError, "git komutu başarısız", false,
                      protocol::Json{{"stderr", stderr_text}}};
}

protocol::RuntimeError git_timeout() {
  return protocol::runtime_error(protocol::ErrorCode::Timeout, "git komutu zaman aşımına uğradı");
}

protocol::RuntimeError hooks_dir_unavailable(int error_number) {
  return protocol::RuntimeError{protocol::ErrorCode::IoError,
                      "boş hooks dizini oluşturulamadı: " + protocol::os_error_text(error_number), true,
                      protocol::Json{{"reason", "hooks_dir_unavailable"}}};
}

}  // namespace orvex::runtime
