/*
 * Tests classify_command, which gives a command line a risk level, an ordered list of reason tags
 * and a network bit, and also tests the split_posix and split_windows splitters. One table drives
 * the classifier through empty lines, shell kinds, joined segments, wrappers such as sh -c and cmd
 * /c, and deny and danger patterns. It also covers git, build-tool and network rules, and shell
 * constructs whose inner commands are judged too. A second test nests wrappers and substitutions
 * deeply, and a third compares the splitters' segments field by field.
 */
#include "policy/risk_classifier.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policy/command_split.hpp"
#include "policy/shell_constructs.hpp"
#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

// Declared in CommandSegment's namespace so googletest finds it by argument-dependent lookup and
// prints failing segment vectors as program, bracketed arguments and plain state instead of raw
// bytes.
void PrintTo(const CommandSegment& segment, std::ostream* out) {
  *out << "{" << segment.program << " |";
  for (const std::string& arg : segment.args) *out << " [" << arg << "]";
  *out << (segment.plain ? " plain}" : " not plain}");
}

namespace {

constexpr ShellKind kBash = ShellKind::Bash;
constexpr ShellKind kPowerShell = ShellKind::PowerShell;

// One classifier row. reasons is compared as an ordered list, so the table fixes both which tags
// appear and their order.
struct RiskCase {
  ShellKind shell;
  std::string text;
  RiskLevel level;
  std::vector<std::string> reasons;
  // Set when any judged command, including one inside a substitution, is counted as reaching the
  // network, e.g. git push, npm ci, curl or ssh; git --force push and npm Install leave it false.
  bool network;
};

using L = RiskLevel;
// Each constant spells one reason tag as the classifier reports it.
const std::string kAllow = "allowlist";
// default_ask covers commands that are neither allowed nor matched by a pattern, bare names such
// as git or net, and wrappers whose script is not taken apart, such as bash -lc.
const std::string kAsk = "default_ask";
const std::string kDanger = "danger_pattern";
const std::string kDeny = "deny_pattern";
// unparsed is given when no command can be taken from the line: blank text, only separators or a
// comment, only empty quotes, or a shell kind that is not parsed, such as Cmd.
const std::string kUnparsed = "unparsed";
// shell_construct marks substitution, redirection, a lone &, grouping and ${...}; it ranks with
// default_ask, and commands found inside add their own tags.
const std::string kConstruct = "shell_construct";
// git_unsafe_option takes the place of allowlist when an allow-listed git subcommand carries an
// option that writes a file or runs a program, such as --output, --ext-diff or -o; git push rows
// keep their own tags instead.
const std::string kGitOption = "git_unsafe_option";

// In rows with several tags the level is the most severe one, ranked allowlist, default_ask,
// danger_pattern, deny_pattern. A lower tag is not always kept: "rm -rf build && ls" gives only
// danger_pattern, while "ls; rm -rf build" gives allowlist then danger_pattern. Cmd and the cast
// shell value are never parsed, so even rm -rf / only asks there. Zsh and Sh follow the POSIX rows
// and Pwsh the PowerShell ones.
const std::vector<RiskCase> kCases = {
    // Lines without a command.
    {kBash, "", L::DefaultAsk, {kUnparsed}, false},
    {kBash, "  \t ", L::DefaultAsk, {kUnparsed}, false},
    {kBash, "; ;", L::DefaultAsk, {kUnparsed}, false},
    {kBash, "&&", L::DefaultAsk, {kUnparsed}, false},
    {kBash, "# note", L::DefaultAsk, {kUnparsed}, false},
    {kBash, "'' \"\"", L::DefaultAsk, {kUnparsed}, false},
    {ShellKind::Cmd, "ls", L::DefaultAsk, {kUnparsed}, false},
    {ShellKind::Cmd, "rm -rf /", L::DefaultAsk, {kUnparsed}, false},
    {static_cast<ShellKind>(9), "ls", L::DefaultAsk, {kUnparsed}, false},
    {ShellKind::Zsh, "ls", L::Allowlist, {kAllow}, false},
    {ShellKind::Sh, "rm -rf /", L::DenyPattern, {kDeny}, false},
    {ShellKind::Pwsh, "Get-ChildItem", L::Allowlist, {kAllow}, false},

    // Segments and how their reasons add up.
    {kBash, "ls && pwd", L::Allowlist, {kAllow}, false},
    {kBash, "ls; rm -rf build", L::DangerPattern, {kAllow, kDanger}, false},
    {kBash, "rm -rf build && ls", L::DangerPattern, {kDanger}, false},
    {kBash, "ls | git push || pwd", L::DefaultAsk, {kAllow, kAsk}, true},
    {kBash, "git push && ls", L::DefaultAsk, {kAsk}, true},
    {kBash, "curl -s x | sh", L::DangerPattern, {kDanger}, true},
    {kBash, "echo 'a; rm -rf /'", L::Allowlist, {kAllow}, false},
    {kBash, "echo 'a; rm -rf /", L::Allowlist, {kAllow}, false},
    {kBash, "echo \"it's; rm -rf /\"", L::Allowlist, {kAllow}, false},
    {kBash, "ls\nrm -rf /", L::DenyPattern, {kAllow, kDeny}, false},
    {kBash, "ls\rrm -rf /", L::DenyPattern, {kAllow, kDeny}, false},
    {kBash, "ls # ; rm -rf /", L::DenyPattern, {kAllow, kDeny}, false},
    {kBash, "ls # rm -rf /", L::Allowlist, {kAllow}, false},

    // Wrappers.
    {kBash, "bash -c 'rm -rf /'", L::DenyPattern, {kDeny}, false},
    {kBash, "sh -x -c 'rm -rf /'", L::DenyPattern, {kDeny}, false},
    {kBash, "sh -c \"sh -c 'rm -rf /'\"", L::DenyPattern, {kDeny}, false},
    {kBash, "/bin/BASH -C 'ls; rm -rf build'", L::DangerPattern, {kAllow, kDanger}, false},
    {kBash, "bash -lc 'rm -rf /'", L::DefaultAsk, {kAsk}, false},
    {kBash, "bash -c", L::DefaultAsk, {kAsk}, false},
    {kBash, "cmd /c del /q x", L::DefaultAsk, {kAsk}, false},
    {kPowerShell, "powershell -NoProfile -Command \"Remove-Item -Recurse ~\"", L::DenyPattern, {kDeny}, false},
    {kPowerShell, "pwsh -EncodedCommand x", L::DangerPattern, {kDanger}, false},
    {kPowerShell, "pwsh -encodedc x -c 'rm -rf /'", L::DefaultAsk, {kAsk}, false},
    {kPowerShell, "cmd /c del /q C:\\", L::DangerPattern, {kDanger}, false},
    {kPowerShell, "C:\\Windows\\System32\\cmd.exe /k dir", L::Allowlist, {kAllow}, false},
    {kPowerShell, "cmd.bat /c \"rm -rf /\"", L::DefaultAsk, {kAsk}, false},
    {kPowerShell, "echo #x", L::Allowlist, {kAllow}, false},
    {kPowerShell, "dir C:\\Users", L::Allowlist, {kAllow}, false},
    {kBash, "bash -c 'ls'", L::Allowlist, {kAllow}, false},

    // Program names.
    {kBash, "/usr/bin/rm -rf /", L::DenyPattern, {kDeny}, false},
    {kBash, "RM.EXE -rf /", L::DenyPattern, {kDeny}, false},
    {kBash, "/", L::DefaultAsk, {kAsk}, false},

    // Deny table.
    {kBash, "rm -rf ~", L::DenyPattern, {kDeny}, false},
    {kBash, "del /s /q C:\\", L::DenyPattern, {kDeny}, false},
    {kPowerShell, "rd /s /q c:", L::DenyPattern, {kDeny}, false},
    {kPowerShell, "Remove-Item -Recurse $HOME", L::DenyPattern, {kDeny}, false},
    {kBash, "rm -rf d:/", L::DenyPattern, {kDeny}, false},
    {kBash, "rm -rf /*", L::DenyPattern, {kDeny}, false},
    {kBash, "rmdir /home", L::DenyPattern, {kDeny}, false},
    {kBash, "rm -rf/", L::DenyPattern, {kDeny}, false},
    {kBash, "rm :/", L::DenyPattern, {kDeny}, false},
    {kBash, "mkfs.btrfs /dev/sdb1", L::DenyPattern, {kDeny}, false},
    {kPowerShell, "FORMAT-VOLUME -DriveLetter D", L::DenyPattern, {kDeny}, false},
    {kBash, "dd if=x of=/dev/sdb", L::DenyPattern, {kDeny}, false},
    {kPowerShell, "dd of=\\\\.\\PhysicalDrive1", L::DenyPattern, {kDeny}, false},
    {kPowerShell, "cipher /w:c:", L::DenyPattern, {kDeny}, false},
    {kPowerShell, "reg add HKLM\\Software\\X", L::DenyPattern, {kDeny}, false},

    // Danger table.
    {kBash, "rm -rf build", L::DangerPattern, {kDanger}, false},
    {kBash, "rm -rf /tmp/x", L::DangerPattern, {kDanger}, false},
    {kPowerShell, "del notes.txt", L::DangerPattern, {kDanger}, false},
    {kPowerShell, "rd /s C:\\build", L::DangerPattern, {kDanger}, false},
    {kBash, "rm a/", L::DangerPattern, {kDanger}, false},
    {kBash, "dd if=a of=b", L::DangerPattern, {kDanger}, false},
    {kPowerShell, "cipher /e", L::DangerPattern, {kDanger}, false},
    {kPowerShell, "reg query HKCU\\X", L::DangerPattern, {kDanger}, false},
    {kBash, "sudo ls", L::DangerPattern, {kDanger}, false},
    {kBash, "chmod -R 755 dir", L::DangerPattern, {kDanger}, false},
    {kBash, "chmod -Rf 755 dir", L::DefaultAsk, {kAsk}, false},
    {kBash, "chmod 755 file", L::DefaultAsk, {kAsk}, false},
    {kBash, "find . -name x -delete", L::DangerPattern, {kDanger}, false},
    {kPowerShell, "net user bob /add", L::DangerPattern, {kDanger}, false},
    {kPowerShell, "net use", L::DefaultAsk, {kAsk}, false},
    {kPowerShell, "net", L::DefaultAsk, {kAsk}, false},

    // git.
    {kBash, "git log --oneline", L::Allowlist, {kAllow}, false},
    {kBash, "GIT STATUS", L::Allowlist, {kAllow}, false},
    {kBash, "git", L::DefaultAsk, {kAsk}, false},
    {kBash, "git push", L::DefaultAsk, {kAsk}, true},
    {kBash, "git push -f", L::DangerPattern, {kDanger}, true},
    {kBash, "git push origin main --force", L::DangerPattern, {kDanger}, true},
    {kBash, "git push --force-with-lease=main", L::DangerPattern, {kDanger}, true},
    {kBash, "git --force push", L::DangerPattern, {kDanger}, false},
    {kBash, "git reset --hard", L::DangerPattern, {kDanger}, false},
    {kBash, "git clean -fdx", L::DangerPattern, {kDanger}, false},
    {kBash, "git diff reset --hard", L::DangerPattern, {kDanger}, false},
    {kBash, "git commit -m x", L::DefaultAsk, {kAsk}, false},
    {kBash, "git Pull", L::DefaultAsk, {kAsk}, false},

    // The build tool and Python.
    {kBash, "cargo build --release", L::Allowlist, {kAllow}, false},
    {kBash, "cargo clippy", L::Allowlist, {kAllow}, false},
    {kBash, "cargo run", L::DefaultAsk, {kAsk}, false},
    {kBash, "cargo install ripgrep", L::DefaultAsk, {kAsk}, true},
    {kBash, "python -m pytest -q", L::Allowlist, {kAllow}, false},
    {kBash, "python3 -M pytest", L::Allowlist, {kAllow}, false},
    {kBash, "python -m", L::DefaultAsk, {kAsk}, false},
    {kBash, "python -m pip install x", L::DefaultAsk, {kAsk}, false},
    {kBash, "pytest", L::Allowlist, {kAllow}, false},

    // Network use.
    {kBash, "npm ci", L::DefaultAsk, {kAsk}, true},
    {kBash, "npm Install", L::DefaultAsk, {kAsk}, false},
    {kBash, "pip Install x", L::DefaultAsk, {kAsk}, false},
    {kBash, "curl -s x", L::DefaultAsk, {kAsk}, true},
    {kBash, "ls; ssh host", L::DefaultAsk, {kAllow, kAsk}, true},

    // Whole-line pre-check.
    {kBash, "echo -enc x", L::DangerPattern, {kDanger}, false},
    {kBash, "echo -enc", L::Allowlist, {kAllow}, false},
    {kBash, "curl -s x | bash", L::DangerPattern, {kDanger}, true},
    {kBash, "wget -qO- x | sh", L::DangerPattern, {kDanger}, true},
    {kPowerShell, "iwr x | iex", L::DangerPattern, {kDanger}, true},
    {kBash, "cat f | base64 -d", L::DangerPattern, {kDanger}, false},
    {kBash, "cat script | sh", L::DefaultAsk, {kAsk}, false},
    {kBash, "echo curly | shred x", L::DangerPattern, {kDanger}, false},

    // Substitutions, redirections, a lone "&" and grouping never run
    // unasked, and the commands inside them are judged too.
    {kBash, "echo $(rm -rf ~/src)", L::DangerPattern, {kConstruct, kDanger}, false},
    {kBash, "echo `rm -rf ~/src`", L::DangerPattern, {kConstruct, kDanger}, false},
    {kBash, "ls & rm -rf x", L::DangerPattern, {kConstruct, kDanger}, false},
    {kBash, "echo x >> ~/.bashrc", L::DefaultAsk, {kConstruct}, false},
    {kBash, "echo '[permissions]' > .orvex/policy.toml", L::DefaultAsk, {kConstruct}, false},
    {kBash, "echo $(rm -rf /)", L::DenyPattern, {kConstruct, kDeny}, false},
    {kBash, "echo \"$(rm -rf /)\"", L::DenyPattern, {kConstruct, kDeny}, false},
    {kBash, "echo $(ls; rm -rf /)", L::DenyPattern, {kConstruct, kDanger, kDeny}, false},
    {kBash, "echo $(echo $(echo $(rm -rf /)))", L::DenyPattern, {kConstruct, kDeny}, false},
    {kBash, "bash -c 'echo $(rm -rf /)'", L::DenyPattern, {kConstruct, kDeny}, false},
    {kBash, "echo $(rm -rf /", L::DenyPattern, {kConstruct, kDeny}, false},
    {kBash, "cat <(rm -rf /)", L::DenyPattern, {kAsk, kDeny}, false},
    {kBash, "ls >(rm -rf build)", L::DangerPattern, {kConstruct, kDanger}, false},
    {kBash, "(rm -rf /)", L::DenyPattern, {kAsk, kDeny}, false},
    {kBash, "{ rm -rf /; }", L::DenyPattern, {kAsk, kDeny}, false},
    {kBash, "# $(rm -rf /)", L::DenyPattern, {kDeny}, false},
    {kBash, "ls & pwd", L::DefaultAsk, {kConstruct}, false},
    {kBash, "ls 2>&1", L::DefaultAsk, {kConstruct}, false},
    {kBash, "ls < x", L::DefaultAsk, {kConstruct}, false},
    {kBash, "ls $(pwd)", L::DefaultAsk, {kConstruct}, false},
    {kBash, "(ls)", L::DefaultAsk, {kAsk, kConstruct}, false},
    {kBash, "echo $(curl -s x)", L::DefaultAsk, {kConstruct, kAsk}, true},
    {kBash, "echo ${HOME}", L::DefaultAsk, {kConstruct, kAsk}, false},
    {kBash, "bash -c ls >> ~/.bashrc", L::DefaultAsk, {kConstruct}, false},
    {kBash, "git log > x", L::DefaultAsk, {kConstruct}, false},
    {kBash, "echo \\\"; rm -rf ~", L::DefaultAsk, {kConstruct}, false},
    {kBash, "echo \\'; rm -rf ~", L::DefaultAsk, {kConstruct}, false},
    {kBash, "ls # it's\nrm -rf ~", L::DefaultAsk, {kConstruct}, false},
    {kPowerShell, "echo $(Remove-Item -Recurse ~)", L::DenyPattern, {kConstruct, kDeny}, false},
    {kPowerShell, "Get-ChildItem > out.txt", L::DefaultAsk, {kConstruct}, false},
    {kPowerShell, "echo x # it's\nRemove-Item -Recurse ~", L::DefaultAsk, {kConstruct}, false},

    // Quotes decide: inside single quotes nothing is special, inside double
    // quotes only "$(", "${", "`" and "\"; a comment's quote hides nothing.
    {kBash, "echo \"a && b\"", L::Allowlist, {kAllow}, false},
    {kBash, "git log --format=\"<%an> (%h)\"", L::Allowlist, {kAllow}, false},
    {kBash, "git log --grep=\"fix (x)\"", L::Allowlist, {kAllow}, false},
    {kBash, "echo 'a > b'", L::Allowlist, {kAllow}, false},
    {kBash, "echo 'a && b; (x) {y} <z> & $(rm -rf /) `rm -rf /` \\'", L::Allowlist, {kAllow}, false},
    {kBash, "echo 'a\nb' \"c\nd\"", L::Allowlist, {kAllow}, false},
    {kBash, "echo \"it's (fine)\" 'say \"(hi)\"'", L::Allowlist, {kAllow}, false},
    {kBash, "bash -c \"echo 'a > b'\"", L::Allowlist, {kAllow}, false},
    {kBash, "ls # it's fine", L::Allowlist, {kAllow}, false},
    {kBash, "echo \"`rm -rf /`\"", L::DenyPattern, {kConstruct, kDeny}, false},
    {kBash, "echo \"${HOME}\"", L::DefaultAsk, {kConstruct, kAsk}, false},
    {kBash, "echo \"a\\\"; rm -rf ~\"", L::DenyPattern, {kConstruct, kDeny}, false},
    {kBash, "bash -c 'echo \"$(rm -rf /)\"'", L::DenyPattern, {kConstruct, kDeny}, false},
    {kBash, "echo $'\\'' ; rm -rf ~ ; echo ''", L::DefaultAsk, {kConstruct}, false},
    {kBash, "ls # it's (x)", L::DefaultAsk, {kConstruct, kAsk}, false},
    {kBash, "git log x#y --output=~/.profile", L::DefaultAsk, {kConstruct}, false},
    {kBash, "git log; # }", L::DefaultAsk, {kAllow, kConstruct}, false},
    {kPowerShell, "echo \"a (b) & c\" 'd > e'", L::Allowlist, {kAllow}, false},
    {kPowerShell, "echo \"C:\\Program Files\\x\"", L::Allowlist, {kAllow}, false},
    {kPowerShell, "echo \"$(Remove-Item -Recurse ~)\"", L::DenyPattern, {kConstruct, kDeny}, false},
    {kPowerShell, "echo \"a ” ; Remove-Item -Recurse ~ ; echo \"", L::DefaultAsk, {kConstruct}, false},
    {kPowerShell, "echo --% \"x | Remove-Item -Recurse ~\"", L::DefaultAsk, {kConstruct}, false},
    {kPowerShell, "echo @\"\nx\n\"@", L::DefaultAsk, {kConstruct}, false},

    // Allow-listed git with options that write files or run programs.
    {kBash, "git log --output=~/.profile", L::DefaultAsk, {kGitOption}, false},
    {kBash, "git diff --out=x", L::DefaultAsk, {kGitOption}, false},
    {kBash, "git diff --ext-diff", L::DefaultAsk, {kGitOption}, false},
    {kBash, "git show --EXEC=x", L::DefaultAsk, {kGitOption}, false},
    {kBash, "git status --upload-pack=x", L::DefaultAsk, {kGitOption}, false},
    {kBash, "git log -o x", L::DefaultAsk, {kGitOption}, false},
    {kBash, "git log -c", L::DefaultAsk, {kGitOption}, false},
    {kBash, "git log --oneline --no-ext-diff --exit-code", L::Allowlist, {kAllow}, false},
    {kBash, "git push --output=x", L::DefaultAsk, {kAsk}, true},
    {kBash, "git push -f --exec=x", L::DangerPattern, {kDanger}, true},
};

// Every row is checked on all three outputs without stopping; the trace prints the shell as an
// integer so the cast row stays readable.
TEST(ClassifyCommandTest, JudgesLinesByTheirShellRules) {
  for (const RiskCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "shell " << static_cast<int>(c.shell) << ": " << c.text);
    // The shell kind is passed beside the whole line, and the Cmd rows show that the kind, not the
    // text, decides whether the line is parsed at all.
    const RiskAssessment got = classify_command(c.shell, c.text);
    EXPECT_EQ(got.level, c.level);
    EXPECT_EQ(got.reasons, c.reasons);
    EXPECT_EQ(got.network, c.network);
  }
}

// `word` quoted so that the tokenizer gives it back as one word.
std::string quoted_word(const std::string& word) {
  // Each character needs a quote that can hold it: a single quote only inside double quotes, a
  // double quote only inside single quotes, and anything else keeps the open quote or opens a
  // single one. When the needed quote changes, the open one is closed and the new one opened, so
  // the pieces touch and the shell joins them into one word. Example: it's becomes 'it' followed
  // by "'s", that is 'it'"'s".
  std::string out;
  char open = '\0';
  for (const char c : word) {
    const char needed = c == '\'' ? '"' : (c == '"' ? '\'' : (open ? open : '\''));
    if (open != needed) {
      if (open) out += open;
      out += needed;
      open = needed;
    }
    out += c;
  }
  // Close whatever quote is still open at the end; an empty word gives an empty result.
  if (open) out += open;
  return out;
}

// Nine sh -c levels wrap "ls; rm -rf /", and the second line nests 100000 substitutions; in both,
// the innermost rm -rf / must still rank deny.
TEST(ClassifyCommandTest, FindsCommandsBehindDeepNesting) {
  std::string wrapped = "ls; rm -rf /";
  // After one level the line is sh -c 'ls; rm -rf /'. At the next level the inner single quotes
  // switch quoted_word to double quotes, giving sh -c 'sh -c '"'ls; rm -rf /'".
  for (int depth = 0; depth < 9; ++depth) wrapped = "sh -c " + quoted_word(wrapped);
  EXPECT_EQ(classify_command(kBash, wrapped).level, RiskLevel::DenyPattern);

  const std::size_t depth = 100'000;
  std::string substituted;
  // depth copies of echo $( come first, then rm -rf / and depth closing parentheses, so the
  // nesting balances.
  for (std::size_t i = 0; i < depth; ++i) substituted += "echo $(";
  substituted += "rm -rf /" + std::string(depth, ')');
  EXPECT_EQ(classify_command(kBash, substituted).level, RiskLevel::DenyPattern);
}

// One splitter call. Each expected CommandSegment holds the program name lowercased with its
// directory and last extension removed, and its arguments. It also holds plain, which the rows
// expect false where a segment had a redirection, a backslash, a mid-word # on the POSIX side or
// an & inside a cmd script.
struct SplitCase {
  ShellFamily family;
  std::string text;
  std::vector<CommandSegment> segments;
};

TEST(SplitCommandTest, BreaksLinesIntoSimpleCommands) {
  using S = CommandSegment;
  // Rows show quotes removed and joined, empty quoted words dropped, # cutting a word only on the
  // POSIX side, the multi-byte sequences in the ls row splitting words, and bash -c scripts split
  // into their own segments. cmd /c and pwsh -c are opened only by the Windows splitter, and not
  // for cmd.bat, an -enc option or a missing script. The Windows cmd /c del row keeps del with no
  // arguments.
  const std::vector<SplitCase> cases = {
      {ShellFamily::Posix, "a\"b c\"d", {S{"ab cd", {}, true}}},
      {ShellFamily::Posix, "echo \"\" '' x", {S{"echo", {"x"}, true}}},
      {ShellFamily::Posix, "echo \"it's\" 'say \"hi\"'", {S{"echo", {"it's", "say \"hi\""}, true}}},
      {ShellFamily::Posix, "echo a\\\"b", {S{"echo", {"a\\b"}, false}}},
      {ShellFamily::Posix, "X.EXE.exe Y", {S{"x.exe", {"Y"}, true}}},
      {ShellFamily::Posix, "C:\\tools\\Git.cmd log", {S{"git", {"log"}, false}}},
      {ShellFamily::Posix, "bin/", {S{"", {}, true}}},
      {ShellFamily::Posix, "echo a#b c", {S{"echo", {"a"}, false}}},
      {ShellFamily::Windows, "echo a#b c", {S{"echo", {"a#b", "c"}, true}}},
      {ShellFamily::Posix, "ls\xC2\xA0-la\xE3\x80\x80x", {S{"ls", {"-la", "x"}, true}}},
      {ShellFamily::Posix, "ls > x; pwd", {S{"ls", {">", "x"}, false}, S{"pwd", {}, true}}},
      {ShellFamily::Posix,
       "ls; bash -c 'pwd; echo \"a b\"' && git status",
       {S{"ls", {}, true}, S{"pwd", {}, true}, S{"echo", {"a b"}, true}, S{"git", {"status"}, true}}},
      {ShellFamily::Posix, "sh -c 'ls' > x", {S{"ls", {}, false}}},
      {ShellFamily::Posix, "cmd /c del /q x", {S{"cmd", {"/c", "del", "/q", "x"}, true}}},
      {ShellFamily::Windows, "cmd /c del /q x", {S{"del", {}, true}}},
      {ShellFamily::Windows, "CMD.EXE /K \"dir & del x\"", {S{"dir", {"&", "del", "x"}, false}}},
      {ShellFamily::Windows, "cmd.bat /c x", {S{"cmd", {"/c", "x"}, true}}},
      {ShellFamily::Windows, "pwsh -NoLogo -c \"Get-ChildItem\"", {S{"get-childitem", {}, true}}},
      {ShellFamily::Windows, "pwsh -c ls -enc x", {S{"pwsh", {"-c", "ls", "-enc", "x"}, true}}},
      {ShellFamily::Windows, "powershell -Command", {S{"powershell", {"-Command"}, true}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The family picks the splitter directly, so these rows test splitting without the classifier.
    const auto got = c.family == ShellFamily::Posix ? split_posix(c.text) : split_windows(c.text);
    EXPECT_EQ(got, c.segments);
  }
}

}  // namespace
}  // namespace orvex::runtime
