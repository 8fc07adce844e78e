// The temporary file of an atomic write: made new beside the target, relative
// to the descriptor of the checked folder, and removed on every way out
// unless a rename made it the target.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_support/write_temp_name.hpp"
#include "platform/unique_fd.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

using TempNameSource = std::function<std::string()>;

inline constexpr std::size_t kTempNameAttempts = 65536;

class TempFile {
 public:
  // Makes a new file in `folder` (a descriptor of the folder shown to the
  // user as `folder_display`, workspace-relative, "." for the root) under a
  // drawn name; an existing file is never opened, a taken name is drawn
  // again, up to kTempNameAttempts times. The file gets `mode` when one is
  // given, else 0666 less the umask. Failures are io_error of `display`
  // whose text names the tried file, workspace-relative, after " at path ".
  static protocol::Result<TempFile> create(int folder, std::string folder_display, std::string_view display,
                                 std::optional<mode_t> mode,
                                 const TempNameSource& names = random_temp_name);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::string& name() const { return name_; }
  // The workspace-relative text of the file, as messages show it.
  std::string display_path() const;

  // Writes all of `bytes`; a write that stops short is kind "WriteZero".
  protocol::Status write_all(std::string_view bytes, std::string_view display);
  // Forces the written content to the disk.
  protocol::Status flush(std::string_view display);
  // Closes the file and renames it over `target` in the same folder. On
  // failure the file is removed and the error is io_error of `display`.
  protocol::Status rename_over(const std::string& target, std::string_view display);

 private:
  TempFile(int folder, std::string folder_display, std::string name, platform::UniqueFd fd);
  void remove();

  int folder_;
  std::string folder_display_;
  std::string name_;
  platform::UniqueFd fd_;
  bool owned_ = true;
};

}  // namespace orvex::runtime
