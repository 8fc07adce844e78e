/*
 * Manages the temporary file of an atomic write. create draws names until an exclusive openat in
 * the folder descriptor succeeds, write_all and flush fill and sync the file, and rename_over
 * closes it and renames it onto the target in the same folder. owned_ marks a file still to be
 * unlinked, and the destructor removes it unless a rename succeeded or a move took it. rename_over
 * must come last, since it closes the descriptor.
 */
#include "commands/files/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "commands/command_support/file_failures.hpp"
#include "platform/fd_path.hpp"

namespace orvex::runtime {

namespace {

protocol::RuntimeError at_path_error(std::string_view display, int error_number, std::string_view path) {
  return io_error(display, protocol::io_error_kind(error_number),
                  protocol::os_error_text(error_number) + " at path " + std::string(path));
}

// The workspace-relative text of `name` in the folder shown as `folder`.
std::string display_in(std::string_view folder, std::string_view name) {
  // A folder of "." shows the bare name, so files in the root carry no prefix.
  return folder == "." ? std::string(name) : platform::join_path(folder, name);
}

}  // namespace

protocol::Result<TempFile> TempFile::create(int folder, std::string folder_display, std::string_view display,
                                  std::optional<mode_t> mode, const TempNameSource& names) {
  for (std::size_t attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::string name = names();
    const int fd = ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    // A taken name is drawn again; any other open error ends the attempts at once.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail(at_path_error(display, errno, display_in(folder_display, name)));
    // The object is built before fchmod, so a failing fchmod still unlinks the new file through
    // the destructor.
    TempFile file(folder, std::move(folder_display), std::move(name), platform::UniqueFd(fd));
    // The umask does not apply to fchmod, so a kept mode arrives whole.
    if (mode && ::fchmod(fd, *mode) != 0) return fail(at_path_error(display, errno, file.display_path()));
    return file;
  }
  // This is reached only when every drawn name was taken.
  return fail(io_error(display, "AlreadyExists",
                       "too many temporary files exist at path " + folder_display));
}

TempFile::TempFile(int folder, std::string folder_display, std::string name, platform::UniqueFd fd)
    : folder_(folder),
      folder_display_(std::move(folder_display)),
      name_(std::move(name)),
      fd_(std::move(fd)) {}

// owned_ is taken with exchange, so only the new object removes the file.
TempFile::TempFile(TempFile&& other) noexcept
    : folder_(other.folder_),
      folder_display_(std::move(other.folder_display_)),
      name_(std::move(other.name_)),
      fd_(std::move(other.fd_)),
      owned_(std::exchange(other.owned_, false)) {}

TempFile::~TempFile() { remove(); }

std::string TempFile::display_path() const { return display_in(folder_display_, name_); }

void TempFile::remove() {
  // owned_ is cleared first, so a second call does nothing; the descriptor is closed before the
  // unlink.
  if (!owned_) return;
  owned_ = false;
  fd_.reset();
  ::unlinkat(folder_, name_.c_str(), 0);  // errors are ignored
}

protocol::Status TempFile::write_all(std::string_view bytes, std::string_view display) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_.get(), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(at_path_error(display, errno, display_path()));
    // A write of zero bytes would loop forever, so it ends the write as an error.
    if (put == 0) {
      return fail(io_error(display, "WriteZero", "failed to write whole buffer at path " + display_path()));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

protocol::Status TempFile::flush(std::string_view display) {
  if (::fsync(fd_.get()) != 0) return fail(io_error(display, errno));
  return {};
}

protocol::Status TempFile::rename_over(const std::string& target, std::string_view display) {
  // The descriptor is closed before the rename, whether or not the rename succeeds.
  fd_.reset();
  if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) {
    // errno is saved because remove() makes further system calls.
    const int error_number = errno;
    remove();
    return fail(io_error(display, error_number));
  }
  // After the rename the name belongs to the target, so it must not be unlinked.
  owned_ = false;
  return {};
}

}  // namespace orvex::runtime
