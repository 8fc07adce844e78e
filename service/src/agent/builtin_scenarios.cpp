/*
 * Holds the built-in agent scenarios as JSON text and finds them by name. Each text is an object
 * with a "steps" array: command steps name a command type and params under a ref, await steps name
 * that ref, set steps carry run-record fields such as status, stop_reason and result_summary, and
 * on_failure objects hold the fields to record when the awaited step fails. builtin_scenario_text
 * returns a view of the stored text.
 */
#include "builtin_scenarios.hpp"

#include <array>
#include <utility>

namespace orvex::service {
namespace {

// Lists, reads, searches, writes a file, checks it with a terminal command whose await is flagged
// as verification, then reads git status; only the write's await has on_failure, recording
// user_denied.
constexpr std::string_view kDemo = R"({"steps": [
  {"step": "command", "ref": "list", "type": "directory.list", "params": {"recursive": false}},
  {"step": "await", "ref": "list"},
  {"step": "command", "ref": "read", "type": "file.read", "params": {"path": "README.md"}},
  {"step": "await", "ref": "read"},
  {"step": "command", "ref": "search", "type": "code.search", "params": {"query": "TODO"}},
  {"step": "await", "ref": "search"},
  {"step": "command", "ref": "write", "type": "file.write",
   "params": {"path": "orvex-demo.txt", "content": "Bu dosyayı Orvex tanıtım görevi yazdı.\n"}},
  {"step": "await", "ref": "write", "on_failure": {"status": "completed", "stop_reason": "user_denied",
   "result_summary": "Dosya yazma izni verilmedi; görev durduruldu."}},
  {"step": "command", "ref": "check", "type": "terminal.run", "params": {"command": "cat orvex-demo.txt"}},
  {"step": "await", "ref": "check", "verification": true},
  {"step": "command", "ref": "git", "type": "git.status"},
  {"step": "await", "ref": "git"},
  {"step": "set", "status": "completed", "stop_reason": "final_text", "file_path": "orvex-demo.txt",
   "result_summary": "Çalışma alanı incelendi ve orvex-demo.txt yazıldı."}
]})";

// Only lists and reads, then records verification_state not_applicable, as it writes nothing.
constexpr std::string_view kAsk = R"({"steps": [
  {"step": "command", "ref": "list", "type": "directory.list", "params": {"recursive": false}},
  {"step": "await", "ref": "list"},
  {"step": "command", "ref": "read", "type": "file.read", "params": {"path": "README.md"}},
  {"step": "await", "ref": "read"},
  {"step": "set", "status": "completed", "stop_reason": "final_text", "verification_state": "not_applicable",
   "result_summary": "Çalışma alanı okundu; hiçbir dosya değiştirilmedi."}
]})";

// One batch_approval_request names the three writes by command_ref, matching the refs of the later
// command steps; its await carries the user_denied on_failure, and the three writes follow it.
constexpr std::string_view kBatch = R"({"steps": [
  {"step": "batch_approval_request", "ref": "approval", "members": [
    {"command_ref": "write-a", "command_type": "file.write", "command_text": "", "target_paths": ["orvex-batch-a.txt"]},
    {"command_ref": "write-b", "command_type": "file.write", "command_text": "", "target_paths": ["orvex-batch-b.txt"]},
    {"command_ref": "write-c", "command_type": "file.write", "command_text": "", "target_paths": ["orvex-batch-c.txt"]}]},
  {"step": "await", "ref": "approval", "on_failure": {"status": "completed", "stop_reason": "user_denied",
   "result_summary": "Toplu yazma onaylanmadı; görev durduruldu."}},
  {"step": "command", "ref": "write-a", "type": "file.write", "params": {"path": "orvex-batch-a.txt", "content": "a\n"}},
  {"step": "await", "ref": "write-a"},
  {"step": "command", "ref": "write-b", "type": "file.write", "params": {"path": "orvex-batch-b.txt", "content": "b\n"}},
  {"step": "await", "ref": "write-b"},
  {"step": "command", "ref": "write-c", "type": "file.write", "params": {"path": "orvex-batch-c.txt", "content": "c\n"}},
  {"step": "await", "ref": "write-c"},
  {"step": "set", "status": "completed", "stop_reason": "final_text", "file_path": "orvex-batch-c.txt",
   "result_summary": "Üç dosya tek onayla yazıldı."}
]})";

// A single write whose await has the same user_denied on_failure as the demo, followed by a set
// step.
constexpr std::string_view kDeny = R"({"steps": [
  {"step": "command", "ref": "write", "type": "file.write",
   "params": {"path": "orvex-deny.txt", "content": "Bu yazma reddedilmeli.\n"}},
  {"step": "await", "ref": "write", "on_failure": {"status": "completed", "stop_reason": "user_denied",
   "result_summary": "Dosya yazma izni verilmedi; görev durduruldu."}},
  {"step": "set", "status": "completed", "stop_reason": "final_text", "file_path": "orvex-deny.txt",
   "result_summary": "Yazma beklenmedik biçimde onaylandı."}
]})";

// Name-to-text table; the views refer to string literals, which exist for the whole program, so a
// returned view stays valid.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kBuiltins = {{
    {"demo", kDemo},
    {"ask", kAsk},
    {"batch", kBatch},
    {"deny", kDeny},
}};

}  // namespace

// Linear, case-sensitive scan of the four entries; an unknown or empty name gives nullopt.
std::optional<std::string_view> builtin_scenario_text(std::string_view name) {
  for (const auto& [builtin_name, text] : kBuiltins) {
    if (builtin_name == name) return text;
  }
  return std::nullopt;
}

}  // namespace orvex::service
