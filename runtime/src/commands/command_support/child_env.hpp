// The environment of a command's child: a few variables of the runtime's own
// environment, plus the request's `env` entries that cannot change how
// programs are loaded or what the shell runs.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

// Variable name to value; names compare exactly.
using ChildEnv = std::map<std::string, std::string>;

// Names a child inherits from the runtime's environment, looked up exactly:
// the Windows names of the original table (found only where such a variable
// is set), then their Linux counterparts.
inline constexpr std::array<std::string_view, 34> kEnvAllowlist = {
    "PATH", "Path", "SYSTEMROOT", "SystemRoot", "WINDIR", "TEMP", "TMP", "USERPROFILE",
    "USERNAME", "HOMEDRIVE", "HOMEPATH", "COMSPEC", "PATHEXT", "NUMBER_OF_PROCESSORS",
    "PROCESSOR_ARCHITECTURE", "PROCESSOR_IDENTIFIER", "APPDATA", "LOCALAPPDATA", "PUBLIC",
    "ProgramData", "ProgramFiles", "ProgramFiles(x86)", "SystemDrive", "windir", "OS",
    "COMPUTERNAME",
    "HOME", "USER", "LOGNAME", "TMPDIR", "LANG", "LC_ALL", "LC_CTYPE", "TZ"};

// Names a request may not set, compared without regard to ASCII case.
inline constexpr std::array<std::string_view, 22> kEnvDenylist = {
    "PATH", "Path", "LD_PRELOAD", "LD_LIBRARY_PATH", "DYLD_INSERT_LIBRARIES",
    "DYLD_LIBRARY_PATH", "PYTHONPATH", "NODE_OPTIONS", "PERL5LIB", "RUBYLIB",
    "JAVA_TOOL_OPTIONS", "BASH_ENV", "ENV", "SHELLOPTS", "PSModulePath",
    // Further names that load code into the programs a command runs.
    "GCONV_PATH", "PERL5OPT", "RUBYOPT", "PYTHONHOME", "PYTHONSTARTUP", "JDK_JAVA_OPTIONS",
    "_JAVA_OPTIONS"};

// Families a request may not set: the dynamic loader's variables, exported
// shell functions and git's own settings (ASCII case ignored).
inline constexpr std::array<std::string_view, 3> kEnvDeniedPrefixes = {"LD_", "BASH_FUNC_",
                                                                       "GIT_"};

// Whether a request entry of that name is dropped.
bool env_name_denied(std::string_view name);

// A name that an environment can hold (not empty, no "=", no NUL) and a value
// without NUL. Anything else could smuggle another variable into the child
// ("LD_PRELOAD=x" as a name) or be cut short on its way there.
bool env_entry_valid(std::string_view name, std::string_view value);

// The allow-listed variables of the runtime's environment that are set and
// valid UTF-8. `lookup` reads the environment (null: the process's own).
ChildEnv inherited_env(EnvLookup lookup = nullptr);

// inherited_env() plus every request entry (the request's `env`, name to
// value) that is valid and not denied, replacing an inherited value of
// exactly the same name. Denied and invalid entries are dropped silently.
// Never fails.
ChildEnv child_env(const ChildEnv& request, EnvLookup lookup = nullptr);

}  // namespace orvex::runtime
