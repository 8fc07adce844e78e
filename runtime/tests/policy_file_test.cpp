/*
 * Tests the policy loader in three layers. parse_policy_text turns TOML text into a PolicyFile of
 * raw strings and numbers. apply_permissions_section and apply_policy_file check that value and
 * lay it over the given PermissionDefaults. load_policy reads root/.orvex/policy.toml from disk
 * and runs both steps. Expected results are written either as differences from the defaults
 * (Effective) or as an exact error (Failure). The refusal table also fixes the order in which the
 * checks fire: reading, syntax and types, version, decisions, the zero timeout, then grants.
 */
#include "policy/policy_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvex::runtime {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Category = protocol::PermissionCategory;
using Decision = protocol::PolicyDecision;

// ---- expectations ---------------------------------------------------------

struct Effective {
  // Categories absent from this map must keep the default decision.
  std::map<Category, Decision> changed;  // decisions that differ from the defaults
  std::chrono::nanoseconds ask_timeout;
  // In file order, with duplicates kept.
  std::vector<Category> grants;
};

// The default arguments describe an untouched configuration. Because the empty-file case expects
// effective(), this also pins the built-in ask timeout at 120 seconds and no grants.
Effective effective(std::map<Category, Decision> changed = {},
                    std::chrono::nanoseconds ask_timeout = seconds(120),
                    std::vector<Category> grants = {}) {
  return {std::move(changed), ask_timeout, std::move(grants)};
}

// Every policy error is expected to be retryable.
struct Failure {
  protocol::ErrorCode code;
  std::string message;         // exact, or only the start when `contains` is set
  std::string contains;        // for reader errors: a part of the reader's text
  // Compared exactly, so an extra or missing key fails.
  protocol::Json details;
};

// Reader errors share the code Internal, a fixed message prefix and the reason
// policy_parse_failed. Only a piece of the reader's own text is checked.
Failure parse_failed(std::string contains) {
  return {protocol::ErrorCode::Internal, "policy.toml ayrıştırılamadı: TOML parse error", std::move(contains),
          protocol::Json{{"reason", "policy_parse_failed"}}};
}

// The key is quoted in backticks, and the value appears exactly as written, including spaces or
// nothing at all.
Failure bad_decision(const std::string& key, const std::string& value) {
  return {protocol::ErrorCode::Internal, "policy.toml: `" + key + "` geçersiz karar: " + value, "",
          protocol::Json{{"reason", "invalid_policy_decision"}, {"field", key}}};
}

// Unlike a bad decision, this reason carries no field.
Failure unknown_permission(const std::string& name) {
  return {protocol::ErrorCode::Internal, "policy.toml: bilinmeyen izin: " + name, "",
          protocol::Json{{"reason", "invalid_policy_permission"}}};
}

Failure unsupported_version(const std::string& version) {
  return {protocol::ErrorCode::Internal, "policy.toml desteklenmeyen sürüm: " + version, "",
          protocol::Json{{"reason", "policy_version_unsupported"}}};
}

// The only failure with code IoError. The text after the prefix must match exactly, for example
// the OS text for ELOOP.
Failure read_failed(const std::string& error) {
  return {protocol::ErrorCode::IoError, "policy.toml okunamadı: " + error, "",
          protocol::Json{{"reason", "policy_read_failed"}}};
}

// Shares the reason invalid_policy_decision with bad decisions, naming ask_timeout_secs as the
// field.
const Failure kZeroTimeout{protocol::ErrorCode::Internal, "policy.toml: ask_timeout_secs 0 olamaz", "",
                           protocol::Json{{"reason", "invalid_policy_decision"},
                                {"field", "ask_timeout_secs"}}};

// Checks every category, not only the changed ones, so an unintended change is caught. An ASSERT
// here leaves only this helper, and the calling loop goes on to the next case.
void expect_effective(const protocol::Result<LoadedPolicy>& loaded, const Effective& expected) {
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  const PermissionDefaults defaults;
  for (Category category : protocol::kAllPermissionCategories) {
    const auto changed = expected.changed.find(category);
    const Decision want =
        changed != expected.changed.end() ? changed->second : defaults.decision(category);
    EXPECT_EQ(loaded->settings.decision(category), want) << protocol::category_wire_name(category);
  }
  EXPECT_EQ(loaded->settings.ask_timeout, expected.ask_timeout);
  EXPECT_EQ(loaded->grants, expected.grants);
}

// With contains empty, the message must match in full. Otherwise it must start with the prefix and
// contain the reader's text somewhere.
void expect_failure(const protocol::RuntimeError& error, const Failure& expected) {
  EXPECT_EQ(error.code, expected.code);
  EXPECT_TRUE(error.retryable);
  EXPECT_EQ(error.details, expected.details);
  if (expected.contains.empty()) {
    EXPECT_EQ(error.message, expected.message);
  } else {
    EXPECT_TRUE(error.message.starts_with(expected.message)) << error.message;
    EXPECT_NE(error.message.find(expected.contains), std::string::npos) << error.message;
  }
}

// Unwraps a Result. A success fails the ASSERT and returns from this helper only.
template <typename T>
void expect_failure(const protocol::Result<T>& result, const Failure& expected) {
  ASSERT_FALSE(result.has_value());
  expect_failure(result.error(), expected);
}

// Follows load_policy without the file reading: parse first, then apply over fresh built-in
// defaults. A parse error is passed on unchanged.
protocol::Result<LoadedPolicy> load_text(std::string_view text) {
  auto file = parse_policy_text(text);
  if (!file) return fail(std::move(file.error()));
  return apply_policy_file(*file, PermissionDefaults{});
}

// ---- texts that load --------------------------------------------------------

struct LoadCase {
  std::string name;
  std::string text;
  Effective expected;
};

// The timeout cases trace the conversion to nanoseconds. 9223372036 seconds is 9223372036000000000
// ns, which still fits under the int64 maximum of 9223372036854775807, while 9223372036854775807
// seconds would overflow and instead clamps to nanoseconds::max(). Unknown keys, unknown tables
// and a misspelled key like fs_reed are ignored rather than refused.
TEST(PolicyTextTest, LoadsToTheEffectiveSettingsAndGrants) {
  // In the array form, positions follow FsRead, FsWrite, FsDelete, Exec, Process, GitRead,
  // GitWrite, Net and then the timeout. So element 0 "deny" sets FsRead, element 5 "deny" sets
  // GitRead, element 7 sets Net, element 8 (7) gives seven seconds, and anything after that is
  // ignored.
  const std::vector<LoadCase> cases = {
      {"empty file", "", effective()},
      {"comments and unknown keys only",
       "# a comment\nunknown = 3\n[other]\nx = [1, 2]\n[permissions]\nfs_reed = 1\n"
       "[workspace_grants]\nextra = true\n",
       effective()},
      {"byte-order mark", "\xEF\xBB\xBFversion = 1\n[permissions]\nexec = \"allow\"\n",
       effective({{Category::Exec, Decision::Allow}})},
      {"version 1 written as hex", "version = 0x1\n", effective()},
      {"every key under table headers",
       "version = 1\n"
       "[permissions]\n"
       "fs_read = \"deny\"\nfs_write = \"allow\"\nfs_delete = \"deny\"\nexec = \"allow\"\n"
       "process = \"deny\"\ngit_read = \"ask\"\ngit_write = \"allow\"\nnet = \"deny\"\n"
       "ask_timeout_secs = 1\n"
       "[workspace_grants]\npermissions = [\"fs.read\", \"fs.write\", \"fs.delete\", \"exec\","
       " \"process\", \"git.read\", \"git.write\", \"net\"]\n",
       effective({{Category::FsRead, Decision::Deny},
                  {Category::FsWrite, Decision::Allow},
                  {Category::FsDelete, Decision::Deny},
                  {Category::Exec, Decision::Allow},
                  {Category::Process, Decision::Deny},
                  {Category::GitRead, Decision::Ask},
                  {Category::GitWrite, Decision::Allow},
                  {Category::Net, Decision::Deny}},
                 seconds(1),
                 {Category::FsRead, Category::FsWrite, Category::FsDelete, Category::Exec,
                  Category::Process, Category::GitRead, Category::GitWrite, Category::Net})},
      {"inline tables, keys in any order",
       "workspace_grants = { permissions = [\"git.write\"] }\n"
       "permissions = { ask_timeout_secs = 30, fs_write = \"deny\" }\n",
       effective({{Category::FsWrite, Decision::Deny}}, seconds(30), {Category::GitWrite})},
      {"dotted keys", "permissions.net = \"allow\"\nworkspace_grants.permissions = [\"net\"]\n",
       effective({{Category::Net, Decision::Allow}}, seconds(120), {Category::Net})},
      {"duplicate grants are kept in file order",
       "[workspace_grants]\npermissions = [\"net\", \"net\", \"exec\"]\n",
       effective({}, seconds(120), {Category::Net, Category::Net, Category::Exec})},
      {"empty grant list", "[workspace_grants]\npermissions = []\n", effective()},
      {"permissions as an array: eight decisions, the timeout, the rest ignored",
       "permissions = [\"deny\", \"allow\", \"allow\", \"allow\", \"allow\", \"deny\", \"allow\","
       " \"deny\", 7, \"ignored\", 3.5]\n",
       effective({{Category::FsRead, Decision::Deny},
                  {Category::FsWrite, Decision::Allow},
                  {Category::FsDelete, Decision::Allow},
                  {Category::Exec, Decision::Allow},
                  {Category::Process, Decision::Allow},
                  {Category::GitRead, Decision::Deny},
                  {Category::GitWrite, Decision::Allow},
                  {Category::Net, Decision::Deny}},
                 seconds(7))},
      {"workspace_grants as an array: its first element is the list",
       "workspace_grants = [[\"git.read\", \"exec\"], \"ignored\"]\n",
       effective({}, seconds(120), {Category::GitRead, Category::Exec})},
      {"workspace_grants as an empty array", "workspace_grants = []\n", effective()},
      {"largest timeout saturates the duration",
       "[permissions]\nask_timeout_secs = 9223372036854775807\n",
       effective({}, std::chrono::nanoseconds::max())},
      {"largest timeout that fits exactly", "[permissions]\nask_timeout_secs = 9223372036\n",
       effective({}, seconds(9223372036))},
      {"CRLF line endings", "[permissions]\r\nexec = \"deny\"\r\n",
       effective({{Category::Exec, Decision::Deny}})},
  };
  // SCOPED_TRACE tags every failure inside the loop with the case name.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_effective(load_text(c.text), c.expected);
  }
}

// A dotted key of 200001 segments inside an unknown table must still load, and the exec decision
// before it must survive.
TEST(PolicyTextTest, DeeplyNestedKeysAreReadWithoutExhaustingTheStack) {
  std::string text = "[permissions]\nexec = \"deny\"\n[unknown]\n";
  for (int i = 0; i < 200'000; ++i) text += "a.";
  text += "b = 1\n";
  expect_effective(load_text(text), effective({{Category::Exec, Decision::Deny}}));
}

// ---- texts that are refused -------------------------------------------------

struct RefusalCase {
  std::string name;
  std::string text;
  Failure expected;
};

// Where one text has several faults, the table fixes which one is reported. A type error wins over
// version 2, version 2 wins over a bad decision, decisions follow a fixed category order (fs_write
// before exec, whatever the file order), and any bad decision comes before a zero timeout, which
// comes before bad grants.
TEST(PolicyTextTest, RefusesWithTheFirstFailureInCheckOrder) {
  // The NUL-byte text is built with an explicit length of 14, because a plain literal would end at
  // the NUL: "version = 1\n" is 12 characters, plus the NUL and the final newline. The too-short
  // array has 8 elements where the reader wants 9: eight decisions plus the timeout.
  const std::vector<RefusalCase> cases = {
      // reading
      {"not UTF-8", "[permissions]\nexec = \"\xFF\"\n",
       read_failed("stream did not contain valid UTF-8")},
      {"UTF-8 surrogate", "# \xED\xA0\x80\n", read_failed("stream did not contain valid UTF-8")},
      // syntax
      {"missing value", "[permissions]\nfs_read = \n", parse_failed("at line 2, column")},
      {"duplicate key", "version = 1\nversion = 1\n", parse_failed("at line 2")},
      {"second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBFversion = 1\n", parse_failed("line 1")},
      {"NUL byte", std::string("version = 1\n\0\n", 14), parse_failed("line 2")},
      // types and ranges
      {"version negative", "version = -1\n", parse_failed("invalid value: integer `-1`, expected u32")},
      {"version above 32 bits", "version = 4294967296\n", parse_failed("expected u32")},
      {"version as a string", "version = \"1\"\n",
       parse_failed("invalid type: string \"1\", expected u32")},
      {"version as a float", "version = 1.0\n", parse_failed("invalid type: floating point")},
      {"decision as a number", "[permissions]\nfs_read = 1\n",
       parse_failed("invalid type: integer `1`, expected a string")},
      {"decision as a boolean", "permissions = { net = true }\n", parse_failed("expected a string")},
      {"timeout negative", "[permissions]\nask_timeout_secs = -5\n",
       parse_failed("invalid value: integer `-5`, expected u64")},
      {"timeout as a float", "[permissions]\nask_timeout_secs = 1.5\n", parse_failed("expected u64")},
      {"timeout as a string", "[permissions]\nask_timeout_secs = \"1\"\n",
       parse_failed("expected u64")},
      {"permissions as a string", "permissions = \"allow\"\n",
       parse_failed("expected struct PermissionsSection")},
      {"permissions array too short",
       "permissions = [\"allow\", \"allow\", \"allow\", \"allow\", \"allow\", \"allow\", \"allow\","
       " \"allow\"]\n",
       parse_failed("invalid length 8, expected struct PermissionsSection with 9 elements")},
      {"permissions array with a wrong element type",
       "permissions = [1, \"allow\", \"allow\", \"allow\", \"allow\", \"allow\", \"allow\","
       " \"allow\", 5]\n",
       parse_failed("expected a string")},
      {"permissions array with the timeout as a string",
       "permissions = [\"allow\", \"allow\", \"allow\", \"allow\", \"allow\", \"allow\", \"allow\","
       " \"allow\", \"5\"]\n",
       parse_failed("expected u64")},
      {"workspace_grants as a string", "workspace_grants = \"exec\"\n",
       parse_failed("expected struct WorkspaceGrantsSection")},
      {"workspace_grants array whose first element is no list", "workspace_grants = [\"exec\"]\n",
       parse_failed("expected a sequence")},
      {"grant list as a string", "[workspace_grants]\npermissions = \"exec\"\n",
       parse_failed("invalid type: string \"exec\", expected a sequence")},
      {"grant entry not a string", "[workspace_grants]\npermissions = [\"exec\", 1]\n",
       parse_failed("expected a string")},
      {"type error before the version", "version = 2\n[permissions]\nfs_read = 1\n",
       parse_failed("expected a string")},
      // version
      {"version 2", "version = 2\n", unsupported_version("2")},
      {"version 0", "version = 0\n", unsupported_version("0")},
      {"largest version", "version = 4294967295\n", unsupported_version("4294967295")},
      {"version before the decisions", "version = 2\n[permissions]\nfs_read = \"x\"\n",
       unsupported_version("2")},
      // decisions, then the timeout
      {"decision in another case", "[permissions]\nfs_read = \"Allow\"\n",
       bad_decision("fs_read", "Allow")},
      {"decision with spaces", "[permissions]\nnet = \" deny \"\n", bad_decision("net", " deny ")},
      {"empty decision", "[permissions]\ngit_write = \"\"\n", bad_decision("git_write", "")},
      {"fs_write checked before exec", "[permissions]\nexec = \"never\"\nfs_write = \"sometimes\"\n",
       bad_decision("fs_write", "sometimes")},
      {"decision before a zero timeout",
       "[permissions]\nask_timeout_secs = 0\ngit_read = \"maybe\"\n",
       bad_decision("git_read", "maybe")},
      {"zero timeout", "[permissions]\nask_timeout_secs = 0\n", kZeroTimeout},
      {"zero timeout in the array form",
       "permissions = [\"allow\", \"ask\", \"ask\", \"ask\", \"ask\", \"allow\", \"ask\", \"ask\","
       " 0]\n",
       kZeroTimeout},
      {"zero timeout before the grants",
       "[permissions]\nask_timeout_secs = 0\n[workspace_grants]\npermissions = [\"bogus\"]\n",
       kZeroTimeout},
      // grants
      {"grant in the key form", "[workspace_grants]\npermissions = [\"fs_read\"]\n",
       unknown_permission("fs_read")},
      {"grant in another case", "[workspace_grants]\npermissions = [\"Exec\"]\n",
       unknown_permission("Exec")},
      {"first bad grant in file order",
       "[workspace_grants]\npermissions = [\"exec\", \"bogus\", \"Exec\"]\n",
       unknown_permission("bogus")},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_failure(load_text(c.text), c.expected);
  }
}

// The full reader message is fixed: the prefix, the place, a snippet with a caret and the cause.
// Column 11 follows from "fs_read = " being ten characters long, so the value starts in column 11.
TEST(PolicyTextTest, ReaderErrorShowsThePlaceAndTheCause) {
  const auto file = parse_policy_text("version = 1\n[permissions]\nfs_read = 1\n");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message,
            "policy.toml ayrıştırılamadı: TOML parse error at line 3, column 11\n"
            "  |\n"
            "3 | fs_read = 1\n"
            "  |           ^\n"
            "invalid type: integer `1`, expected a string");
}

// Parsing checks only TOML types. Unknown decision strings, a zero timeout and unknown grant names
// survive as raw values, and the apply step checks them later.
TEST(PolicyTextTest, ParsesToThePolicyValue) {
  const auto file = parse_policy_text(
      "permissions = { exec = \"whatever\", ask_timeout_secs = 0 }\n"
      "workspace_grants = { permissions = [\"any\", \"text\"] }\n");
  ASSERT_TRUE(file.has_value()) << file.error().message;
  PolicyFile expected;
  expected.permissions.exec = "whatever";
  expected.permissions.ask_timeout_secs = 0;
  expected.workspace_grants.permissions = {"any", "text"};
  EXPECT_EQ(*file, expected);
}

// The section is applied over the caller's defaults, not the built-in ones. Defaults of 1500 ms
// and all Deny differ from the built-in values, so any fallback to them would show. An empty
// section returns the defaults unchanged, and setting only process changes only Process.
TEST(ApplyPermissionsSectionTest, StartsFromTheGivenDefaults) {
  PermissionDefaults defaults;
  defaults.ask_timeout = std::chrono::milliseconds(1500);
  defaults.decisions.fill(Decision::Deny);

  const auto unchanged = apply_permissions_section(PermissionsSection{}, defaults);
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(unchanged->decisions, defaults.decisions);
  EXPECT_EQ(unchanged->ask_timeout, defaults.ask_timeout);

  PermissionsSection section;
  section.process = "ask";
  const auto changed = apply_permissions_section(section, defaults);
  ASSERT_TRUE(changed.has_value());
  for (Category category : protocol::kAllPermissionCategories) {
    EXPECT_EQ(changed->decision(category),
              category == Category::Process ? Decision::Ask : Decision::Deny);
  }
  EXPECT_EQ(changed->ask_timeout, defaults.ask_timeout);
}

// ---- the file in the workspace ------------------------------------------------

class TempDir {
 public:
  // mkdtemp replaces the XXXXXX in place in the pattern buffer and creates the folder, so the
  // pattern holds the final path afterwards. It throws if the folder cannot be created.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvex-policy-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // The error_code overload keeps removal failures from throwing out of the destructor.
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Binary mode writes bytes such as a byte-order mark or CRLF unchanged.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Changes exec. A case that expects the defaults therefore proves this text was not applied.
const std::string kValidPolicy = "[permissions]\nexec = \"allow\"\n";

struct FileCase {
  std::string name;
  std::function<void(const fs::path& orvex)> setup;  // given root/.orvex, not yet created
  std::optional<Failure> failure;                    // none: the defaults apply
};

// A missing .orvex, an empty one, or a regular file named .orvex all yield the defaults without
// error. A policy.toml that is a link is refused with the ELOOP text, even when it points to a
// valid policy, and so is a dangling link.
TEST(LoadPolicyTest, FindsNoFileOrRefusesWhatCannotBeRead) {
  const std::vector<FileCase> cases = {
      {"no folder .orvex", [](const fs::path&) {}, std::nullopt},
      {"empty folder .orvex", [](const fs::path& orvex) { fs::create_directory(orvex); },
       std::nullopt},
      {".orvex is a regular file", [](const fs::path& orvex) { write_file(orvex, kValidPolicy); },
       std::nullopt},
      {"policy.toml is a link to a policy",
       [](const fs::path& orvex) {
         fs::create_directory(orvex);
         write_file(orvex / "real.toml", kValidPolicy);
         fs::create_symlink("real.toml", orvex / "policy.toml");
       },
       read_failed(protocol::os_error_text(ELOOP))},
      {"policy.toml is a dangling link",
       [](const fs::path& orvex) {
         fs::create_directory(orvex);
         fs::create_symlink("nowhere.toml", orvex / "policy.toml");
       },
       read_failed(protocol::os_error_text(ELOOP))},
      {"policy.toml is a folder",
       [](const fs::path& orvex) { fs::create_directories(orvex / "policy.toml"); },
       read_failed(protocol::os_error_text(EISDIR))},
      {"policy.toml is a FIFO",
       [](const fs::path& orvex) {
         fs::create_directory(orvex);
         // An ASSERT inside the lambda only returns from the lambda, so the case still runs
         // load_policy afterwards.
         ASSERT_EQ(::mkfifo((orvex / "policy.toml").c_str(), 0600), 0);
       },
       read_failed("not a regular file")},
      {"policy.toml is not UTF-8",
       [](const fs::path& orvex) {
         fs::create_directory(orvex);
         write_file(orvex / "policy.toml", "# \xC3\x28\n");
       },
       read_failed("stream did not contain valid UTF-8")},
  };
  // Each case gets a fresh root. setup receives root/.orvex before anything is created there.
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    c.setup(root.path() / ".orvex");
    const auto loaded = load_policy(root.path(), PermissionDefaults{});
    if (c.failure) {
      expect_failure(loaded, *c.failure);
    } else {
      expect_effective(loaded, effective());
    }
  }
}

// Loading must not create .orvex, nor anything inside an existing empty .orvex.
TEST(LoadPolicyTest, CreatesNothingWhenThereIsNoFile) {
  TempDir root;
  expect_effective(load_policy(root.path(), PermissionDefaults{}), effective());
  EXPECT_TRUE(fs::is_empty(root.path()));

  fs::create_directory(root.path() / ".orvex");
  expect_effective(load_policy(root.path(), PermissionDefaults{}), effective());
  EXPECT_TRUE(fs::is_empty(root.path() / ".orvex"));
}

// A file with a byte-order mark is applied over all-Deny defaults. Only exec, the timeout and the
// grants change.
TEST(LoadPolicyTest, AppliesTheFileOverTheGivenDefaults) {
  TempDir root;
  fs::create_directory(root.path() / ".orvex");
  write_file(root.path() / ".orvex" / "policy.toml",
             "\xEF\xBB\xBF[permissions]\nexec = \"allow\"\nask_timeout_secs = 5\n"
             "[workspace_grants]\npermissions = [\"fs.write\"]\n");
  PermissionDefaults defaults;
  defaults.decisions.fill(Decision::Deny);
  const auto loaded = load_policy(root.path(), defaults);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  for (Category category : protocol::kAllPermissionCategories) {
    EXPECT_EQ(loaded->settings.decision(category),
              category == Category::Exec ? Decision::Allow : Decision::Deny);
  }
  EXPECT_EQ(loaded->settings.ask_timeout, seconds(5));
  EXPECT_EQ(loaded->grants, std::vector<Category>{Category::FsWrite});
}

// Unlike a linked policy.toml, a linked .orvex folder is followed. The relative target "elsewhere"
// resolves inside root.
TEST(LoadPolicyTest, FollowsALinkedOrvexFolder) {
  TempDir root;
  fs::create_directory(root.path() / "elsewhere");
  write_file(root.path() / "elsewhere" / "policy.toml", kValidPolicy);
  fs::create_directory_symlink("elsewhere", root.path() / ".orvex");
  expect_effective(load_policy(root.path(), PermissionDefaults{}),
                   effective({{Category::Exec, Decision::Allow}}));
}

// A refused file keeps its contents and its modification time, and .orvex still holds exactly one
// entry, so nothing was rewritten or added beside it.
TEST(LoadPolicyTest, LeavesARefusedFileUntouched) {
  TempDir root;
  const fs::path file = root.path() / ".orvex" / "policy.toml";
  fs::create_directory(root.path() / ".orvex");
  const std::string text = "[permissions]\nfs_read = \"Allow\"\n";
  write_file(file, text);
  const auto written = fs::last_write_time(file);

  expect_failure(load_policy(root.path(), PermissionDefaults{}), bad_decision("fs_read", "Allow"));
  EXPECT_EQ(read_file(file), text);
  EXPECT_EQ(fs::last_write_time(file), written);
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path() / ".orvex"), fs::directory_iterator()),
            1);
}

}  // namespace
}  // namespace orvex::runtime
