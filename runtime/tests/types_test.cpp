// Identifiers, the command type table, permission categories and sandbox modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/clock.hpp"
#include "protocol/command_types.hpp"
#include "protocol/permission_types.hpp"
#include "sandbox/sandbox_mode.hpp"
#include "protocol/ulid.hpp"

namespace orvex::runtime {
namespace {

// ---- ULIDs --------------------------------------------------------------------

constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// The largest 48-bit time, 2^48 − 1; ULID times keep only these low bits, and the tests use it as
// the mask before calling the reference encoder.
constexpr std::uint64_t kMax48 = (std::uint64_t{1} << 48) - 1;

// Reference encoder, bit by bit: the 48 time bits are exactly the first 10
// digits (the first one holding 3 bits), the 80 random bits the last 16.
std::string reference_ulid(std::uint64_t time_ms, std::uint16_t high, std::uint64_t low) {
  // Ten time digits then sixteen random digits, all most significant first, give the 26
  // characters.
  std::string text;
  for (int digit = 9; digit >= 0; --digit) {
    // Digit 9 takes bits 45 to 47, only 3 bits since 48 = 9·5 + 3, which is why a ULID never
    // starts above '7'; a time above kMax48 would set more bits, so callers mask first.
    text += kCrockford[(time_ms >> (5 * digit)) & 31];
  }
  // Random bit k of the 80: bits 0 to 63 come from low, bits 64 to 79 from high.
  const auto random_bit = [&](int k) -> unsigned {
    return k < 64 ? (low >> k) & 1 : (high >> (k - 64)) & 1;
  };
  for (int digit = 15; digit >= 0; --digit) {
    unsigned value = 0;
    // Builds each 5-bit digit from its top bit down. Example: high = 1 is random bit 64 = 5·12 +
    // 4, the top bit of digit 12, so value 16 gives 'G' as the fourth random character, index 13
    // of the text.
    for (int b = 4; b >= 0; --b) value = value * 2 + random_bit(5 * digit + b);
    text += kCrockford[value];
  }
  return text;
}

// Reads the first ten characters back as a base-32 number, the time in milliseconds; every
// character must be in the alphabet, which expect_id_shape checks first.
std::uint64_t decode_time(std::string_view ulid) {
  std::uint64_t time = 0;
  for (char c : ulid.substr(0, 10)) time = time * 32 + kCrockford.find(c);
  return time;
}

// One fixed input, a time plus 16 high and 64 low random bits, with the exact text it must give.
struct UlidCase {
  std::uint64_t time_ms;
  std::uint16_t high;
  std::uint64_t low;
  std::string text;
};

// Fixed values pin both encoders, the library directly and the reference on the masked time, so
// the reference is proven before it serves as the yardstick for random inputs.
TEST(UlidTest, KnownValues) {
  // Example: low = 32 sets random bit 5, the lowest bit of digit 1, so the text ends in "10"; a
  // time of the largest uint64 is cut to kMax48 and gives "7ZZZZZZZZZ" followed by zero random
  // digits.
  const std::vector<UlidCase> cases = {
      {0, 0, 0, "00000000000000000000000000"},
      {kMax48, 0xFFFF, std::numeric_limits<std::uint64_t>::max(), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"},
      {1, 0, 0, "00000000010000000000000000"},
      {0, 1, 0, "0000000000000G000000000000"},
      {0, 0, 1, "00000000000000000000000001"},
      {0, 0, 32, "00000000000000000000000010"},
      {1469918176385, 0x0123, 0x456789ABCDEF0123, "01ARYZ6S4104HMASW9NF6YY093"},
      {0, 0x44, 0x3214C74254B635CF, "00000000000123456789ABCDEF"},
      {0, 0x8465, 0x3A56D7C675BE77DF, "0000000000GHJKMNPQRSTVWXYZ"},
      // Only the low 48 bits of the time count.
      {(std::uint64_t{1} << 48) | 5, 0, 0, "00000000050000000000000000"},
      {std::numeric_limits<std::uint64_t>::max(), 0, 0, "7ZZZZZZZZZ0000000000000000"},
  };
  for (const UlidCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(protocol::ulid_text(c.time_ms, c.high, c.low), c.text);
    // The reference assumes at most 48 time bits, so it gets the masked time.
    EXPECT_EQ(reference_ulid(c.time_ms & kMax48, c.high, c.low), c.text);
  }
}

TEST(UlidTest, MatchesTheReferenceEncoderOnRandomValues) {
  // A fixed seed gives the same 2000 inputs on each run, so a failure repeats; the ASSERT stops at
  // the first mismatch and prints its inputs.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t time = random() & kMax48;
    const auto high = static_cast<std::uint16_t>(random());
    const std::uint64_t low = random();
    ASSERT_EQ(protocol::ulid_text(time, high, low), reference_ulid(time, high, low))
        << time << " " << high << " " << low;
  }
}

// Checks the prefix plus 26 alphabet characters; an ASSERT failure here returns from this helper
// only, not from the calling test.
void expect_id_shape(const std::string& id, std::string_view prefix) {
  ASSERT_EQ(id.size(), prefix.size() + 26) << id;
  EXPECT_EQ(std::string_view(id).substr(0, prefix.size()), prefix);
  const std::string_view ulid = std::string_view(id).substr(prefix.size());
  EXPECT_EQ(ulid.find_first_not_of(kCrockford), std::string_view::npos) << id;
  // The first digit holds only the top 3 time bits, so it is at most '7'.
  EXPECT_LE(ulid[0], '7') << id;
}

// Expected lengths are the prefix length plus 26: 4 + 26 = 30 and 5 + 26 = 31.
TEST(PrefixedIdTest, ShapeAndCurrentTime) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"res_", 30}, {"prm_", 30}, {"proc_", 31}};
  for (const auto& [prefix, length] : cases) {
    SCOPED_TRACE(prefix);
    const std::uint64_t before = protocol::unix_time_ms();
    const std::string id = protocol::new_prefixed_id(prefix);
    const std::uint64_t after = protocol::unix_time_ms();
    EXPECT_EQ(id.size(), length);
    expect_id_shape(id, prefix);
    // The decoded time must lie between clock readings taken just before and after the call, so
    // ids carry the time protocol::unix_time_ms gives.
    const std::uint64_t time = decode_time(std::string_view(id).substr(prefix.size()));
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
  }
}

// Four threads make 5000 ids each, 20000 in all.
TEST(PrefixedIdTest, IdsAreUniqueWithinAndAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own vector, so no lock is needed; the joins below come
    // before any read.
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kPerThread; ++i) made[t].push_back(protocol::new_prefixed_id("res_"));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> all;
  std::set<std::string> random_parts;
  for (const auto& ids : made) {
    for (const std::string& id : ids) {
      all.insert(id);
      // Offset 14 skips the 4-character prefix and the 10 time digits, leaving the 16 random
      // characters.
      random_parts.insert(id.substr(14));
    }
  }
  // A set drops duplicates, so its size is 20000 only if every id is distinct.
  EXPECT_EQ(all.size(), std::size_t{kThreads * kPerThread});
  // Identifiers of one millisecond differ in their random part alone.
  EXPECT_EQ(random_parts.size(), std::size_t{kThreads * kPerThread});
}

// ---- command types ------------------------------------------------------------

struct CommandRow {
  std::string name;
  std::uint64_t timeout_ms;
  protocol::CommandKind kind;
  protocol::PermissionCategory category;
};

// Expected rows in CommandKind order, so a row's index must equal its enum value. Default timeouts
// are 10 s, 60 s for terminal.run and 30 s for the git commands.
const std::vector<CommandRow> kCommandRows = {
    {"file.read", 10000, protocol::CommandKind::FileRead, protocol::PermissionCategory::FsRead},
    {"file.write", 10000, protocol::CommandKind::FileWrite, protocol::PermissionCategory::FsWrite},
    {"file.patch", 10000, protocol::CommandKind::FilePatch, protocol::PermissionCategory::FsWrite},
    {"file.delete", 10000, protocol::CommandKind::FileDelete, protocol::PermissionCategory::FsDelete},
    {"directory.list", 10000, protocol::CommandKind::DirectoryList, protocol::PermissionCategory::FsRead},
    {"terminal.run", 60000, protocol::CommandKind::TerminalRun, protocol::PermissionCategory::Exec},
    {"process.start", 10000, protocol::CommandKind::ProcessStart, protocol::PermissionCategory::Process},
    {"process.stop", 10000, protocol::CommandKind::ProcessStop, protocol::PermissionCategory::Process},
    {"git.status", 30000, protocol::CommandKind::GitStatus, protocol::PermissionCategory::GitRead},
    {"git.diff", 30000, protocol::CommandKind::GitDiff, protocol::PermissionCategory::GitRead},
    {"git.commit", 30000, protocol::CommandKind::GitCommit, protocol::PermissionCategory::GitWrite},
    {"code.search", 10000, protocol::CommandKind::CodeSearch, protocol::PermissionCategory::FsRead},
};

TEST(CommandTypeTest, EachNameFindsItsRow) {
  for (std::size_t i = 0; i < kCommandRows.size(); ++i) {
    const CommandRow& row = kCommandRows[i];
    SCOPED_TRACE(row.name);
    const protocol::CommandTypeInfo* info = protocol::command_type_info(row.name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->type_name, row.name);
    EXPECT_EQ(info->default_timeout_ms, row.timeout_ms);
    EXPECT_EQ(info->command_kind, row.kind);
    EXPECT_EQ(static_cast<std::size_t>(info->command_kind), i);
    EXPECT_EQ(info->permission_category, row.category);
    // No command type maps to the Net category.
    EXPECT_NE(info->permission_category, protocol::PermissionCategory::Net);
    EXPECT_EQ(protocol::command_type_info(row.name), info);  // the same static row every time
  }
}

TEST(CommandTypeTest, OnlyExactNamesMatch) {
  // Lookup is exact and case-sensitive, with no trimming and no prefix or longer matches; the last
  // entry is 12 characters ending in a NUL, so it misses only if the comparison uses the full
  // length.
  const std::vector<std::string> misses = {
      "File.Read", "FILE.READ",     "file.read ",   " file.read", "file",
      "file.rea",  "file.readx",    "",             "net",        "git",
      "fs.read",   "code.search.",  "terminal_run", std::string("code.search\0", 12),
  };
  for (const std::string& name : misses) {
    SCOPED_TRACE(name);
    EXPECT_EQ(protocol::command_type_info(name), nullptr);
  }
}

struct TimeoutCase {
  std::string type;
  std::optional<std::uint64_t> requested;
  std::uint64_t cap;
  std::uint64_t expected;
};

TEST(CommandTypeTest, EffectiveTimeout) {
  // Requests and caps at the top of the uint64 range check that the limits still hold there.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::vector<TimeoutCase> cases = {
      {"file.read", std::nullopt, 600000, 10000},
      {"terminal.run", std::nullopt, 600000, 60000},
      {"git.commit", std::nullopt, 600000, 30000},
      {"code.search", std::nullopt, 600000, 10000},
      {"file.read", 1, 600000, 1},
      {"file.read", 5000, 600000, 5000},
      {"terminal.run", 599999, 600000, 599999},
      {"terminal.run", 700000, 600000, 600000},
      {"terminal.run", 700000, 900000, 600000},
      {"terminal.run", kMax, kMax, 600000},
      {"terminal.run", std::nullopt, 1000, 1000},
      {"git.status", 20000, 15000, 15000},
      {"code.search", 60000, 600000, 60000},
      {"code.search", 120000, 600000, 60000},
      {"code.search", 50000, 30000, 30000},
      {"code.search", kMax, kMax, 60000},
  };
  for (const TimeoutCase& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.requested.value_or(0)) + " cap " +
                 std::to_string(c.cap));
    const protocol::CommandTypeInfo* info = protocol::command_type_info(c.type);
    ASSERT_NE(info, nullptr);
    // No request is passed as a null pointer; otherwise a pointer into the case's optional, which
    // outlives the call.
    const std::uint64_t* requested = c.requested ? &*c.requested : nullptr;
    EXPECT_EQ(protocol::effective_timeout_ms(*info, requested, c.cap), c.expected);
  }
}

// ---- permission types --------------------------------------------------------

TEST(PermissionTypesTest, CategoryWireNames) {
  // Listed in enum order; the index check below ties each category's value to its position.
  const std::vector<std::pair<protocol::PermissionCategory, std::string>> cases = {
      {protocol::PermissionCategory::FsRead, "fs.read"},    {protocol::PermissionCategory::FsWrite, "fs.write"},
      {protocol::PermissionCategory::FsDelete, "fs.delete"}, {protocol::PermissionCategory::Exec, "exec"},
      {protocol::PermissionCategory::Process, "process"},   {protocol::PermissionCategory::GitRead, "git.read"},
      {protocol::PermissionCategory::GitWrite, "git.write"}, {protocol::PermissionCategory::Net, "net"},
  };
  // Eight categories; adding one without a row here fails this assertion before the loop.
  ASSERT_EQ(cases.size(), protocol::kPermissionCategoryCount);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [category, name] = cases[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<std::size_t>(category), i);
    EXPECT_EQ(protocol::kAllPermissionCategories[i], category);
    EXPECT_EQ(protocol::category_wire_name(category), name);
    // Each wire name parses back to the same category.
    EXPECT_EQ(protocol::category_from_wire_name(name), std::optional<protocol::PermissionCategory>(category));
  }
}

// Parsing is exact: no case folding, no trimming, no separator variants and no prefixes.
TEST(PermissionTypesTest, WireNamesMatchExactly) {
  for (const std::string name :
       {"FS.READ", "Exec", "fs_read", "fs.read ", " net", "", "network", "git", "fs"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(protocol::category_from_wire_name(name), std::nullopt);
  }
}

// Enum values grow with strictness, so of two decisions the stricter compares greater.
TEST(PermissionTypesTest, DecisionsOrderFromLeastToMostStrict) {
  EXPECT_LT(protocol::PolicyDecision::Allow, protocol::PolicyDecision::Ask);
  EXPECT_LT(protocol::PolicyDecision::Ask, protocol::PolicyDecision::Deny);
  EXPECT_EQ(static_cast<int>(protocol::PolicyDecision::Allow), 0);
  EXPECT_EQ(static_cast<int>(protocol::PolicyDecision::Deny), 2);
  EXPECT_EQ(protocol::decision_name(protocol::PolicyDecision::Allow), "allow");
  EXPECT_EQ(protocol::decision_name(protocol::PolicyDecision::Ask), "ask");
  EXPECT_EQ(protocol::decision_name(protocol::PolicyDecision::Deny), "deny");
}

// ---- sandbox mode ------------------------------------------------------------

TEST(SandboxModeTest, ModesSetAllThreeFlags) {
  // os() turns all three flags on and software() turns all three off.
  EXPECT_EQ(SandboxConfig::os(), (SandboxConfig{true, true, true}));
  EXPECT_EQ(SandboxConfig::software(), (SandboxConfig{false, false, false}));
}

// ASCII case is ignored, the hyphen is optional, and white space, including Unicode spaces and
// line separators, is trimmed from both ends.
TEST(SandboxModeTest, AcceptedSpellings) {
  const std::vector<std::pair<std::string, SandboxConfig>> cases = {
      {"os", SandboxConfig::os()},
      {"OS", SandboxConfig::os()},
      {"osenforced", SandboxConfig::os()},
      {"OsEnforced", SandboxConfig::os()},
      {"  os-enforced\t\n", SandboxConfig::os()},
      {"software", SandboxConfig::software()},
      {"SoftwareOnly", SandboxConfig::software()},
      {"SOFTWARE-ONLY", SandboxConfig::software()},
      {"\xC2\xA0software\xE3\x80\x80", SandboxConfig::software()},  // U+00A0, U+3000
      {"\xE2\x80\x83os\xE2\x80\xA8", SandboxConfig::os()},           // U+2003, U+2028
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto mode = parse_sandbox_mode(text);
    ASSERT_TRUE(mode.has_value()) << mode.error().message;
    EXPECT_EQ(*mode, expected);
  }
}

struct BadModeCase {
  std::string text;
  std::string shown;  // the trimmed, lower-cased text in the message
};

// Shared check for the invalid-mode error: InvalidRequest, not retryable, a message quoting the
// trimmed lower-cased text and naming the two modes, and reason invalid_sandbox_mode.
void expect_invalid_mode(const protocol::Result<SandboxConfig>& mode, const std::string& shown) {
  ASSERT_FALSE(mode.has_value());
  EXPECT_EQ(mode.error().code, protocol::ErrorCode::InvalidRequest);
  EXPECT_FALSE(mode.error().retryable);
  EXPECT_EQ(mode.error().message, "geçersiz sandbox modu: " + shown + " (software|os)");
  EXPECT_EQ(mode.error().details, (protocol::Json{{"reason", "invalid_sandbox_mode"}}));
}

TEST(SandboxModeTest, OtherTextsAreRefused) {
  // Refused: texts that are empty after trimming, inner spaces, underscores and unknown words; the
  // message shows the text trimmed and ASCII-lower-cased, e.g. "  Windows " as "windows".
  const std::vector<BadModeCase> cases = {
      {"", ""},
      {"   ", ""},
      {"  Windows ", "windows"},
      {"os_enforced", "os_enforced"},
      {"o s", "o s"},
      {"software only", "software only"},
      {"OSİ", "osİ"},                          // only ASCII letters are lower-cased
      {"\xEF\xBB\xBFos", "\xEF\xBB\xBFos"},    // U+FEFF is no white space
      {"\xE2\x80\x8Bos", "\xE2\x80\x8Bos"},    // nor is U+200B
  };
  for (const BadModeCase& c : cases) {
    SCOPED_TRACE(c.text);
    expect_invalid_mode(parse_sandbox_mode(c.text), c.shown);
  }
}

// The environment seen by sandbox_config through its lookup function.
std::optional<std::string> g_env_value;
// Names asked for by each lookup, in order, so a test can check which variable was read and how
// many times.
std::vector<std::string> g_env_names;

// Lookup handed to sandbox_config: records the name and returns g_env_value; it captures nothing,
// so the state it uses lives in these globals.
std::optional<std::string> fake_env(const char* name) {
  g_env_names.emplace_back(name);
  return g_env_value;
}

struct EnvCase {
  std::optional<std::string> env;
  std::optional<SandboxConfig> expected;  // none: the invalid-mode error
  // The text the error message must quote when expected is empty.
  std::string shown;
};

// With no given value the lookup runs exactly once, for the sandbox variable; unset, empty or
// white-space-only values give the os mode.
TEST(SandboxConfigTest, WithoutAValueReadsOrvexSandbox) {
  const std::vector<EnvCase> cases = {
      {std::nullopt, SandboxConfig::os(), ""},
      {"", SandboxConfig::os(), ""},
      {" \t\r\n", SandboxConfig::os(), ""},
      {"\xE3\x80\x80", SandboxConfig::os(), ""},
      {"software", SandboxConfig::software(), ""},
      {" Software-Only ", SandboxConfig::software(), ""},
      {"os", SandboxConfig::os(), ""},
      {" Bogus ", std::nullopt, "bogus"},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.env.value_or("<unset>"));
    g_env_value = c.env;
    g_env_names.clear();
    auto config = sandbox_config(std::nullopt, fake_env);
    EXPECT_EQ(g_env_names, std::vector<std::string>{"ORVEX_SANDBOX"});
    if (c.expected) {
      ASSERT_TRUE(config.has_value()) << config.error().message;
      EXPECT_EQ(*config, *c.expected);
    } else {
      expect_invalid_mode(config, c.shown);
    }
  }
}

// Values that are not valid UTF-8 get their own error, reason invalid_sandbox_env, instead of the
// invalid-mode one.
TEST(SandboxConfigTest, EnvironmentValueThatIsNotUtf8IsRefused) {
  for (const std::string value : {"\xFF", "os\xC3", " \xE3\x80"}) {
    SCOPED_TRACE(value);
    g_env_value = value;
    auto config = sandbox_config(std::nullopt, fake_env);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().code, protocol::ErrorCode::InvalidRequest);
    EXPECT_FALSE(config.error().retryable);
    EXPECT_EQ(config.error().message, "ORVEX_SANDBOX geçerli UTF-8 değil");
    EXPECT_EQ(config.error().details, (protocol::Json{{"reason", "invalid_sandbox_env"}}));
  }
}

// A given value is parsed on its own and the lookup is never called, as the empty g_env_names
// shows at the end.
TEST(SandboxConfigTest, AGivenValueWinsOverTheEnvironment) {
  g_env_value = "software";
  g_env_names.clear();
  auto os = sandbox_config("os", fake_env);
  ASSERT_TRUE(os.has_value());
  EXPECT_EQ(*os, SandboxConfig::os());
  // An empty value is parsed, not taken as "no value".
  expect_invalid_mode(sandbox_config("", fake_env), "");
  EXPECT_TRUE(g_env_names.empty());
}

// Uses the real process environment: the variable is saved, set and restored right after the call,
// before any ASSERT can return early.
TEST(SandboxConfigTest, DefaultLookupReadsTheProcessEnvironment) {
  const char* saved = std::getenv("ORVEX_SANDBOX");
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  // Overwrite flag 1 replaces any current value; the spaces check trimming on this path too.
  ASSERT_EQ(setenv("ORVEX_SANDBOX", " software ", 1), 0);
  auto config = sandbox_config(std::nullopt);
  if (previous) setenv("ORVEX_SANDBOX", previous->c_str(), 1);
  else unsetenv("ORVEX_SANDBOX");
  ASSERT_TRUE(config.has_value()) << config.error().message;
  EXPECT_EQ(*config, SandboxConfig::software());
}

}  // namespace
}  // namespace orvex::runtime
