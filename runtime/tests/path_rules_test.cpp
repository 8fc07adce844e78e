/*
 * Table-driven tests of the workspace path rules. validate_relative_path either turns a relative
 * path text into its normalized components or refuses it with a coded, non-retryable error.
 * path_flags marks component lists that touch sensitive names, and pack_path_flags and
 * unpack_path_flags move those flags to and from a 32-bit word. The refused rows are ordered so
 * that a text breaking several rules pins down which check runs first. The expected error
 * therefore encodes check order, not only the set of rules.
 */
#include "workspace/path_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex::runtime {
namespace {

using Names = std::vector<std::string>;

// One accepted text and the components it normalizes to: "." and empty pieces vanish, and ".."
// drops the previous component, so "a/b/../c" gives {"a", "c"} and "a/.." gives an empty list.
struct AcceptedCase {
  std::string text;
  Names components;
};

// Names that only resemble device names (COM0, com10, LPT, console, .con) pass. The last row is
// the length boundary: exactly kMaxPathBytes bytes is accepted, while one more byte is refused in
// kRefused.
const std::vector<AcceptedCase> kAccepted = {
    {"a", {"a"}},
    {"./a//b/.", {"a", "b"}},
    {"a/", {"a"}},
    {"a/..", {}},
    {".", {}},
    {"a/b/../c", {"a", "c"}},
    {"COM0", {"COM0"}},
    {"com10", {"com10"}},
    {".con", {".con"}},
    {"console", {"console"}},
    {"LPT", {"LPT"}},
    {"..a/.b", {"..a", ".b"}},
    {"klasör/çıktı.txt", {"klasör", "çıktı.txt"}},
    {"1", {"1"}},
    {std::string(kMaxPathBytes, 'a'), {std::string(kMaxPathBytes, 'a')}},
};

TEST(ValidateRelativePathTest, AcceptedTextsGiveTheirComponents) {
  for (const AcceptedCase& c : kAccepted) {
    // Traces are cut to 40 characters because the boundary rows are kMaxPathBytes long.
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto components = validate_relative_path(c.text);
    ASSERT_TRUE(components.has_value()) << components.error().message;
    EXPECT_EQ(*components, c.components);
  }
}

// One refused text with its expected error code, the `reason` that goes into the error details,
// and the exact message.
struct RefusedCase {
  std::string text;
  protocol::ErrorCode code;
  std::string reason;
  std::string message;
};

// Messages shared by several rows; messages are compared byte for byte, so any wording change in
// the rules must be mirrored here.
const std::string kAbsolute = "mutlak yollar kabul edilmez; yollar workspace köküne göredir";
const std::string kEscapes = "yol workspace kökünün dışına çıkıyor";
const std::string kBackslash = "yol ayırıcısı `/` olmalı, `\\` kullanılamaz";
// Absolute and root-escaping texts report PathOutsideWorkspace; every other malformed text reports
// InvalidRequest.
constexpr protocol::ErrorCode kInvalid = protocol::ErrorCode::InvalidRequest;
constexpr protocol::ErrorCode kOutside = protocol::ErrorCode::PathOutsideWorkspace;

// The rows show the check order: empty, NUL, length, absolute form (leading `/` or `\`, or a
// letter followed by `:`), any backslash, then each component in turn for escaping "..", `:`, a
// trailing dot or space, and reserved device names. "1:x" is not a drive because a digit precedes
// the colon. "../a:b" escapes before its colon is seen.
const std::vector<RefusedCase> kRefused = {
    {"", kInvalid, "empty_path", "yol boş olamaz"},
    {std::string("a\0b", 3), kInvalid, "nul_byte", "yol NUL karakteri içeremez"},
    // NUL is checked before the length.
    {std::string(kMaxPathBytes, 'a') + std::string(1, '\0'), kInvalid, "nul_byte",
     "yol NUL karakteri içeremez"},
    {std::string(kMaxPathBytes + 1, 'a'), kInvalid, "path_too_long",
     "yol 4096 bayttan uzun olamaz"},
    {"/etc", kOutside, "absolute_path", kAbsolute},
    {"/", kOutside, "absolute_path", kAbsolute},
    {"\\x", kOutside, "absolute_path", kAbsolute},
    {"c:x", kOutside, "absolute_path", kAbsolute},
    {"C:", kOutside, "absolute_path", kAbsolute},
    {"Z:/a", kOutside, "absolute_path", kAbsolute},
    {"1:x", kInvalid, "invalid_component", "yol bileşeni `:` içeremez: 1:x"},
    {"a/b:c/d", kInvalid, "invalid_component", "yol bileşeni `:` içeremez: b:c"},
    {"a\\b", kInvalid, "backslash", kBackslash},
    // The backslash rule comes before any component rule.
    {"con/a:b\\c", kInvalid, "backslash", kBackslash},
    {"..", kOutside, "escapes_root", kEscapes},
    {"a/../..", kOutside, "escapes_root", kEscapes},
    {"../a:b", kOutside, "escapes_root", kEscapes},
    {"x/ab:c/..", kInvalid, "invalid_component", "yol bileşeni `:` içeremez: ab:c"},
    {"a:b/..", kOutside, "absolute_path", kAbsolute},
    {"...", kInvalid, "invalid_component", "yol bileşeni nokta veya boşlukla bitemez: ..."},
    {"a.", kInvalid, "invalid_component", "yol bileşeni nokta veya boşlukla bitemez: a."},
    {"dir/x ", kInvalid, "invalid_component", "yol bileşeni nokta veya boşlukla bitemez: x "},
    // Trailing space is checked before the device name.
    {"con ", kInvalid, "invalid_component", "yol bileşeni nokta veya boşlukla bitemez: con "},
    {"con.txt", kInvalid, "reserved_name", "ayrılmış aygıt adı: con.txt"},
    {"src/Aux.tar.gz", kInvalid, "reserved_name", "ayrılmış aygıt adı: Aux.tar.gz"},
    {"lpt9", kInvalid, "reserved_name", "ayrılmış aygıt adı: lpt9"},
    {"COM1", kInvalid, "reserved_name", "ayrılmış aygıt adı: COM1"},
    {"prn", kInvalid, "reserved_name", "ayrılmış aygıt adı: prn"},
    {"nul.x", kInvalid, "reserved_name", "ayrılmış aygıt adı: nul.x"},
    // A piece is checked when met, even if a later ".." removes it.
    {"CON/..", kInvalid, "reserved_name", "ayrılmış aygıt adı: CON"},
};

// Besides code and message, each refusal must be non-retryable and carry only `reason` in its
// details, with no `field` key.
TEST(ValidateRelativePathTest, RefusedTextsGiveTheirErrorInRuleOrder) {
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto components = validate_relative_path(c.text);
    ASSERT_FALSE(components.has_value());
    EXPECT_EQ(components.error().code, c.code);
    EXPECT_EQ(components.error().message, c.message);
    EXPECT_FALSE(components.error().retryable);
    EXPECT_EQ(components.error().details, (protocol::Json{{"reason", c.reason}}));
  }
}

// A component list and the flags path_flags must give for it.
struct FlagsCase {
  Names components;
  PathFlags flags;
};

// Positional PathFlags in field order git_dir, env_file, secret_file, runtime_dir, as the
// per-field checks below confirm.
constexpr PathFlags kNone{};
constexpr PathFlags kGit{true, false, false, false};
constexpr PathFlags kEnv{false, true, false, false};
constexpr PathFlags kSecret{false, false, true, false};
constexpr PathFlags kRuntime{false, false, false, true};

// Per the rows, after lower-casing: a `.git`, `.ssh` or `.orvex` component anywhere sets its flag.
// `.env` or a `.env.` prefix sets the env flag only in the last component. A `.pem` or `.key`
// suffix, or an `id_rsa` stem, sets the secret flag only in the last component.
const std::vector<FlagsCase> kFlags = {
    {{}, kNone},
    {{".git", "config"}, kGit},
    {{"sub", ".GIT", "hooks", "x"}, kGit},
    {{".github", "ci.yml"}, kNone},
    {{"config", ".env.local"}, kEnv},
    {{".ENV"}, kEnv},
    {{".envrc"}, kNone},
    {{".env", "x"}, kNone},  // only the last name marks an env file
    {{".ssh", "config"}, kSecret},
    {{"keys", "server.PEM"}, kSecret},
    {{"a.key"}, kSecret},
    {{".pem"}, kSecret},
    {{"x.pem", "y"}, kNone},
    {{"id_rsa.pub"}, kSecret},
    {{"ID_RSA"}, kSecret},
    {{"id_rs"}, kNone},
    {{".orvex", "policy.toml"}, kRuntime},
    {{".Orvex"}, kRuntime},
    {{".git", ".ssh", ".orvex", ".env"}, PathFlags{true, true, true, true}},
    // Full Unicode lower-casing: KELVIN SIGN lower-cases to "k".
    {{"server.\u212AEY"}, kSecret},
    // Capital I with dot lower-cases to "i" + combining dot, which is no ".git".
    {{".G\u0130T"}, kNone},
    {{"\xff.pem"}, kSecret},  // invalid UTF-8 is tolerated
};

// Each flag is compared separately, so a failure names the flag that differs.
TEST(PathFlagsTest, FlagsOfComponentsAfterLowerCasing) {
  for (const FlagsCase& c : kFlags) {
    SCOPED_TRACE(::testing::PrintToString(c.components));
    const PathFlags flags = path_flags(c.components);
    EXPECT_EQ(flags.git_dir, c.flags.git_dir);
    EXPECT_EQ(flags.env_file, c.flags.env_file);
    EXPECT_EQ(flags.secret_file, c.flags.secret_file);
    EXPECT_EQ(flags.runtime_dir, c.flags.runtime_dir);
  }
}

// The layout is one byte per flag: git in the lowest byte, then env, then secret, with runtime in
// the highest byte.
TEST(PathFlagsTest, PackedOneFlagPerByteAndCombinedByOr) {
  EXPECT_EQ(pack_path_flags(kNone), 0u);
  EXPECT_EQ(pack_path_flags(kGit), 0x00000001u);
  EXPECT_EQ(pack_path_flags(kEnv), 0x00000100u);
  EXPECT_EQ(pack_path_flags(kSecret), 0x00010000u);
  EXPECT_EQ(pack_path_flags(kRuntime), 0x01000000u);

  // 0x00000100 | 0x00010000 = 0x00010100, which unpacks to env and secret only and equals the `|`
  // of the two PathFlags values.
  const std::uint32_t combined = pack_path_flags(kEnv) | pack_path_flags(kSecret);
  EXPECT_EQ(unpack_path_flags(combined), (PathFlags{false, true, true, false}));
  EXPECT_EQ(unpack_path_flags(combined), kEnv | kSecret);
  // Any non-zero byte sets its flag.
  EXPECT_EQ(unpack_path_flags(0xFF000000u), kRuntime);
}

}  // namespace
}  // namespace orvex::runtime
