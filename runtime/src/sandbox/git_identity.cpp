#include "sandbox/git_identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "managers/child_run.hpp"
#include "platform/child_process.hpp"

namespace orvex::runtime {

namespace {

constexpr std::chrono::seconds kReadLimit{5};

std::optional<std::string> global_setting(const ChildEnv& env, const char* key) {
  ChildSpec spec{"git", {"config", "--global", "--get", key}, "/", {env.begin(), env.end()}};
  auto child = spawn_child(spec);
  if (!child) return std::nullopt;
  auto end = run_child_to_end(*child, std::make_shared<OutputPumpState>(), kReadLimit,
                              CancelToken(), cancelled_error());
  if (!end || end->status.exit_code != 0) return std::nullopt;
  std::string value = std::move(end->out.text);
  if (value.ends_with('\n')) value.pop_back();
  return value;
}

// A value as git's settings syntax reads it back unchanged.
std::string quoted(const std::string& value) {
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
  return {global_setting(env, "user.name"), global_setting(env, "user.email")};
}

GitIdentity user_git_identity() { return read_git_identity(child_env({})); }

std::string git_settings_text(const GitIdentity& identity) {
  std::string text = "[user]\n";
  if (identity.name) text += "\tname = " + quoted(*identity.name) + "\n";
  if (identity.email) text += "\temail = " + quoted(*identity.email) + "\n";
  return text;
}

OsResult<void> write_file_replacing(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                     0600));
  if (!fd.valid()) return std::unexpected(errno);
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return std::unexpected(errno == 0 ? EIO : errno);
  fd.reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace orvex::runtime
