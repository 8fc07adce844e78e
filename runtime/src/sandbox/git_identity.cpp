/*
 * Reads the user's git identity by running `git config` outside the sandbox, caches it, renders it
 * as a `[user]` settings section and writes that text into place. user_git_identity stamps HOME,
 * XDG_CONFIG_HOME and the two settings files, compares that stamp with the cached one under a
 * mutex, and runs read_git_identity only on a mismatch. read_git_identity starts one git child per
 * key through global_setting. write_file_replacing first asks holds whether the file already has
 * the text, and otherwise writes a temporary file beside it and renames it over the target.
 */
#include "sandbox/git_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <utility>

#include <cerrno>
#include <chrono>

#include "commands/command_support/child_run.hpp"
#include "commands/command_support/child_control.hpp"

using orvex::protocol::cancelled_error;

using orvex::platform::OsResult;
using orvex::platform::UniqueFd;

namespace orvex::runtime {

namespace {

// Time limit for each `git config` run; a run that exceeds it gives an absent value.
constexpr std::chrono::seconds kReadLimit{5};

// Runs git from "/" with the given variables; a failed spawn, a failed or timed-out run, or any
// nonzero exit status makes the value absent.
std::optional<std::string> global_setting(const ChildEnv& env, const char* key) {
  ChildSpec spec{"git", {"config", "--global", "--get", key}, "/", {env.begin(), env.end()}};
  auto child = spawn_child(spec);
  if (!child) return std::nullopt;
  auto end = run_child_to_end(*child, std::make_shared<OutputPumpState>(), kReadLimit,
                              CancelToken(), cancelled_error());
  if (!end || end->status.exit_code != 0) return std::nullopt;
  std::string value = std::move(end->out.text);
  // Only the single trailing newline git prints is removed, e.g. "Ada\n" gives "Ada"; inner
  // newlines stay.
  if (value.ends_with('\n')) value.pop_back();
  return value;
}

// A value as git's settings syntax reads it back unchanged.
std::string quoted(const std::string& value) {
  // Escapes quote, backslash, newline and tab and wraps the result in quotes, e.g. a"b becomes
  // "a\"b".
  std::string out = "\"";
  for (const char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

}  // namespace

GitIdentity read_git_identity(const ChildEnv& env) {
  // Two separate git runs; either value can be absent on its own.
  return {global_setting(env, "user.name"), global_setting(env, "user.email")};
}

namespace {

// Identifies a file's content as far as its metadata can.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  time_t seconds = 0;
  long nanoseconds = 0;

  bool operator==(const FileStamp&) const = default;
};

// What the identity was read from: the two variables that place the user's
// settings files, and those files as they were (absent: all zero).
struct IdentitySource {
  std::optional<std::string> home;
  std::optional<std::string> config_home;
  std::array<FileStamp, 2> files{};

  bool operator==(const IdentitySource&) const = default;
};

// stat follows links, so a link is stamped by its target; any stat failure gives the default
// stamp, the same as a missing file.
FileStamp stamp_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

IdentitySource current_source() {
  IdentitySource source{lookup_env(nullptr, "HOME"), lookup_env(nullptr, "XDG_CONFIG_HOME"), {}};
  const std::string home = source.home.value_or("");
  // An unset or empty XDG_CONFIG_HOME falls back to HOME + "/.config", e.g. HOME=/home/u gives
  // /home/u/.config/git/config; with HOME unset both paths start at "/".
  const std::string config =
      source.config_home && !source.config_home->empty() ? *source.config_home : home + "/.config";
  source.files = {stamp_of(home + "/.gitconfig"), stamp_of(config + "/git/config")};
  return source;
}

}  // namespace

GitIdentity user_git_identity() {
  // Function-local statics are shared by every caller; the mutex guards only the cache, not the
  // git runs.
  static std::mutex mutex;
  static std::optional<std::pair<IdentitySource, GitIdentity>> cache;
  // The stamp is taken before git reads the files, so an edit made during the read leaves a stale
  // stamp and is picked up by the next call.
  IdentitySource source = current_source();
  {
    std::lock_guard lock(mutex);
    if (cache && cache->first == source) return cache->second;
  }
  // Runs git with the mutex released; concurrent callers that miss may each read, and the last to
  // store wins.
  GitIdentity identity = read_git_identity(child_env({}));
  std::lock_guard lock(mutex);
  cache.emplace(std::move(source), identity);
  return identity;
}

std::string git_settings_text(const GitIdentity& identity) {
  // An absent name or email is left out, so an identity with neither gives just "[user]\n".
  std::string text = "[user]\n";
  if (identity.name) text += "\tname = " + quoted(*identity.name) + "\n";
  if (identity.email) text += "\temail = " + quoted(*identity.email) + "\n";
  return text;
}

namespace {

// Whether the file at `path` (not a link) holds exactly `text`.
bool holds(const std::string& path, const std::string& text) {
  // O_NOFOLLOW makes a link at `path` fail to open, which counts as not holding, so the rename
  // then replaces the link itself.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return false;
  // One byte more than `text` is read, so a longer file is caught: for a 10-byte text, an 11-byte
  // file gives got 11, not 10.
  std::string content(text.size() + 1, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // A read error or end of file stops the loop; the size check below decides.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == text.size() && content.compare(0, got, text) == 0;
}

}  // namespace

OsResult<void> write_file_replacing(const std::string& path, const std::string& text) {
  if (holds(path, text)) return {};  // every sandboxed start asks; most find it unchanged
  // The temporary name sits in the same folder as `path`; O_TRUNC discards whatever an earlier
  // interrupted write left there, and 0600 applies only when the file is created.
  const std::string temporary = path + ".tmp";
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                     0600));
  if (!fd.valid()) return std::unexpected(errno);
  // A short write counts as a failure; when errno is 0 it is reported as EIO.
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return std::unexpected(errno == 0 ? EIO : errno);
  // The descriptor is closed before the rename, so none stays open on the file that takes the
  // final name.
  fd.reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace orvex::runtime
