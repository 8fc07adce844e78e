// The error records of git runs: a missing git, a folder outside any
// repository, a repository reaching outside the workspace, a git run that
// failed, a run that timed out and an unusable hooks folder.
#pragma once

#include <string>
#include <string_view>

#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// GIT_ERROR, not retryable, `message`, details {"reason": reason} plus
// "stderr" when `stderr_text` is not empty.
protocol::RuntimeError git_error_details(std::string_view reason, std::string message,
                               std::string_view stderr_text);

// "cwd bir git deposu değil" (not_a_repository), stderr as git wrote it.
protocol::RuntimeError not_a_repository(std::string_view stderr_text);

// "git deposu workspace dışında" (repository_outside_workspace).
protocol::RuntimeError repository_outside_workspace();

// "git komutu bulunamadı" (git_not_found), without stderr.
protocol::RuntimeError git_not_found();

// Whether git's complaint says "not a git repository" in any ASCII case.
bool says_not_a_repository(std::string_view stderr_text);

// The record of a git run that exited non-zero: not_a_repository when its
// stderr says so, else GIT_ERROR "git komutu başarısız" with details
// {"stderr": stderr} (present also when empty) and no reason.
protocol::RuntimeError git_failure(std::string_view stderr_text);

// TIMEOUT "git komutu zaman aşımına uğradı", retryable, no details.
protocol::RuntimeError git_timeout();

// IO_ERROR, retryable, "boş hooks dizini oluşturulamadı: {os error}",
// details {"reason": "hooks_dir_unavailable"}.
protocol::RuntimeError hooks_dir_unavailable(int error_number);

}  // namespace orvex::runtime
