// The runtime's message texts, in one place, grouped by feature.
//
// These texts reach the client (as the `message` of a wire error record) or
// standard error exactly as written here; clients and their tests compare
// them byte for byte, so a text never changes without its readers. Reason
// codes, wire keys and log prefixes stay English and live with their code.
// The protocol library keeps its own texts in "protocol/protocol_messages.hpp".
//
// Texts without a value are named constants; a text with values is built by
// the small function beside it, which shows where each value stands. A few
// constants are the fixed head of a text whose tail is added by the caller
// (an OS or engine error); their names end in `Prefix` or say so above them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvex::runtime::messages {

namespace detail {

inline std::string join(std::string_view a, std::string_view b) {
  std::string text;
  text.reserve(a.size() + b.size());
  text.append(a).append(b);
  return text;
}

// "`{field}`" followed by `rest`.
inline std::string quoted_then(std::string_view field, std::string_view rest) {
  return "`" + std::string(field) + "`" + std::string(rest);
}

}  // namespace detail

// ===========================================================================
// Command line (after "orvex-runtime: " on standard error)
// ===========================================================================

// "bilinmeyen argüman: {arg}", with the argument unchanged.
inline std::string unknown_argument(std::string_view arg) {
  return detail::join("bilinmeyen argüman: ", arg);
}

// "{option} değeri eksik": an option that takes a value stands last.
inline std::string missing_option_value(std::string_view option) {
  return detail::join(option, " değeri eksik");
}

// "geçersiz --permission: {value} (allow|deny|bridge)".
inline std::string invalid_permission_option(std::string_view value) {
  return "geçersiz --permission: " + std::string(value) + " (allow|deny|bridge)";
}

inline constexpr std::string_view kWorkspaceRequired = "--workspace zorunlu";

// The usage text (-h, --help, and after every command-line error).
inline constexpr std::string_view kUsage =
    "Usage:\n"
    "  orvex-runtime --headless --workspace <path> [--permission allow|deny|bridge] "
    "[--sandbox software|os] [--shutdown-on-eof]\n"
    "\n"
    "--permission  Headless PermissionPrompter (default: deny). Lab: allow. Product UI: bridge.\n"
    "--sandbox     software = açık SoftwareOnly; os = OsEnforced+FS+net (default if omitted: "
    "env ORVEX_SANDBOX or os).\n"
    "stdout        NDJSON response/event only\n"
    "stderr        diagnostics\n";

// The banner, shown when the program is started without --headless. Its
// second line is a developer hint; only its head "Testler: " is fixed.
inline constexpr std::string_view kBanner =
    "orvex-runtime 0.1.0 — lab: --headless --workspace <path> [--permission allow|deny] "
    "[--sandbox software|os]\n"
    "Testler: scripts/test (CTest); by hand: scripts/run <folder>\n";

// ===========================================================================
// Session diagnostics (after the log prefix on standard error)
// ===========================================================================

// "sandbox yapılandırması geçersiz: {message}".
inline std::string invalid_sandbox_settings(std::string_view message) {
  return detail::join("sandbox yapılandırması geçersiz: ", message);
}

// "audit açılamadı, NullAuditSink kullanılıyor: {message}".
inline std::string audit_unavailable(std::string_view message) {
  return detail::join("audit açılamadı, NullAuditSink kullanılıyor: ", message);
}

// "runtime oluşturulamadı: {message}".
inline std::string runtime_not_built(std::string_view message) {
  return detail::join("runtime oluşturulamadı: ", message);
}

// "workspace={path} permission={mode}": the session is ready.
inline std::string session_ready(std::string_view workspace, std::string_view mode) {
  return "workspace=" + std::string(workspace) + " permission=" + std::string(mode);
}

// "permission_response yok sayıldı (mod {mode})": no bridge to take it.
inline std::string permission_answer_ignored(std::string_view mode) {
  return "permission_response yok sayıldı (mod " + std::string(mode) + ")";
}

// "bozuk NDJSON ({n} bayt)".
inline std::string malformed_line(std::uint64_t bytes) {
  return "bozuk NDJSON (" + std::to_string(bytes) + " bayt)";
}

// "bilinmeyen kind ({n} bayt)".
inline std::string unknown_kind_line(std::uint64_t bytes) {
  return "bilinmeyen kind (" + std::to_string(bytes) + " bayt)";
}

// "handle None (cancel veya geçersiz mesaj, {n} bayt)": a line that gets no
// response.
inline std::string unanswered_line(std::uint64_t bytes) {
  return "handle None (cancel veya geçersiz mesaj, " + std::to_string(bytes) + " bayt)";
}

// "response yazılamadı: {error}".
inline std::string response_not_written(std::string_view error) {
  return detail::join("response yazılamadı: ", error);
}

inline constexpr std::string_view kInputEnded = "stdin EOF";

// "stdin okuma hatası: {error}".
inline std::string input_read_failed(std::string_view error) {
  return detail::join("stdin okuma hatası: ", error);
}

inline constexpr std::string_view kShutdownDone = "shutdown tamam";

// ===========================================================================
// Requests and their results
// ===========================================================================

inline constexpr std::string_view kCommandIdConflict =
    "aynı command_id farklı type veya params ile kullanıldı";

inline constexpr std::string_view kCommandResultExpired =
    "bu command_id'nin sonucu saklama süresini aştı; komut yeniden çalıştırılmaz";

inline constexpr std::string_view kUnknownCommandType = "bilinmeyen komut türü";

inline constexpr std::string_view kResolvedPathMissing = "çözülmüş yol bulunamadı";
inline constexpr std::string_view kResolvedReadPathMissing = "çözülmüş okuma yolu bulunamadı";
inline constexpr std::string_view kResolvedCwdMissing = "çözülmüş cwd bulunamadı";

// "sonuç serileştirilemedi: {error}".
inline std::string result_not_serialized(std::string_view error) {
  return detail::join("sonuç serileştirilemedi: ", error);
}

// "{operation} görevi başarısız oldu: ", the head of a failed background
// job's message; the job's own error follows.
inline std::string job_failed_prefix(std::string_view operation) {
  return detail::join(operation, " görevi başarısız oldu: ");
}

// "{operation} zaman aşımına uğradı".
inline std::string operation_timed_out(std::string_view operation) {
  return detail::join(operation, " zaman aşımına uğradı");
}

// ===========================================================================
// Parameters
// ===========================================================================
// A parameter's fault reads "`{field}`" followed by one of the rules below,
// e.g. "`path` gerekli"; `param_fault` builds it.

inline std::string param_fault(std::string_view field, std::string_view rule) {
  return detail::quoted_then(field, rule);
}

inline constexpr std::string_view kRequired = " gerekli";
inline constexpr std::string_view kMustBeText = " metin olmalı";
inline constexpr std::string_view kMustNotBeEmpty = " boş olamaz";
inline constexpr std::string_view kMustBeBoolean = " boolean olmalı";
inline constexpr std::string_view kMustBeInteger = " bir tamsayı olmalı";
inline constexpr std::string_view kMustBePositiveInteger = " sıfırdan büyük bir tamsayı olmalı";
inline constexpr std::string_view kMustBeObject = " bir nesne olmalı";
inline constexpr std::string_view kMustBeArray = " bir dizi olmalı";
inline constexpr std::string_view kMustBeTextList = " bir metin listesi olmalı";
inline constexpr std::string_view kMustHoldOnlyText = " yalnızca metin içermeli";

// "bilinmeyen parametre: `{field}`"; the head alone for callers that quote
// the field themselves.
inline constexpr std::string_view kUnknownParamPrefix = "bilinmeyen parametre: ";
inline std::string unknown_param(std::string_view field) {
  return detail::join(kUnknownParamPrefix, detail::quoted_then(field, ""));
}

// file.read / file.write
inline constexpr std::string_view kInvalidEncoding = "`encoding` `utf-8` veya `base64` olmalı";
inline constexpr std::string_view kExpectedSha256NotHex = "`expected_sha256` 64 karakterlik hex olmalı";
inline constexpr std::string_view kContentNotBase64 = "`content` geçerli base64 değil";

// terminal.run / process.start: `env`
inline constexpr std::string_view kEnvEmptyName = "`env` içinde boş değişken adı olamaz";

// "`env.{name}` geçersiz değişken adı".
inline std::string env_invalid_name(std::string_view name) {
  return detail::quoted_then("env." + std::string(name), " geçersiz değişken adı");
}

// "`env.{name}` NUL karakteri içeremez": the value holds a NUL.
inline std::string env_value_has_nul(std::string_view name) {
  return detail::quoted_then("env." + std::string(name), " NUL karakteri içeremez");
}

// code.search
// "`query` en fazla {max} karakter olabilir".
inline std::string query_too_long(std::uint64_t max_chars) {
  return "`query` en fazla " + std::to_string(max_chars) + " karakter olabilir";
}

// "geçersiz `mode`: {text}".
inline std::string invalid_search_mode(std::string_view text) {
  return detail::join("geçersiz `mode`: ", text);
}

// "geçersiz glob: {error}".
inline std::string invalid_glob(std::string_view error) {
  return detail::join("geçersiz glob: ", error);
}

// "geçersiz regex: {error}".
inline std::string invalid_regex(std::string_view error) {
  return detail::join("geçersiz regex: ", error);
}

// ===========================================================================
// Workspace and paths
// ===========================================================================

inline constexpr std::string_view kPathEmpty = "yol boş olamaz";
inline constexpr std::string_view kPathHasNul = "yol NUL karakteri içeremez";
inline constexpr std::string_view kAbsolutePath =
    "mutlak yollar kabul edilmez; yollar workspace köküne göredir";
inline constexpr std::string_view kPathBackslash = "yol ayırıcısı `/` olmalı, `\\` kullanılamaz";
inline constexpr std::string_view kPathEscapesRoot = "yol workspace kökünün dışına çıkıyor";
inline constexpr std::string_view kPathUnresolvable = "yol çözümlenemedi";
inline constexpr std::string_view kLinkUnresolvable = "bağlantı çözümlenemedi (kırık symlink olabilir)";
inline constexpr std::string_view kLinkEscapesWorkspace =
    "yol bir bağlantı üzerinden workspace dışına çıkıyor";
inline constexpr std::string_view kWorkspaceRootTarget = "workspace kökü yazılamaz veya silinemez";

// "yol {max} bayttan uzun olamaz".
inline std::string path_too_long(std::uint64_t max_bytes) {
  return "yol " + std::to_string(max_bytes) + " bayttan uzun olamaz";
}

// "yol bileşeni `:` içeremez: {component}".
inline std::string component_has_colon(std::string_view component) {
  return detail::join("yol bileşeni `:` içeremez: ", component);
}

// "yol bileşeni nokta veya boşlukla bitemez: {component}".
inline std::string component_bad_end(std::string_view component) {
  return detail::join("yol bileşeni nokta veya boşlukla bitemez: ", component);
}

// "ayrılmış aygıt adı: {component}".
inline std::string reserved_device_name(std::string_view component) {
  return detail::join("ayrılmış aygıt adı: ", component);
}

// "korumalı yol: {path}".
inline std::string protected_path(std::string_view path) {
  return detail::join("korumalı yol: ", path);
}

// "açık tutamak yolu okunamadı: {error}".
inline std::string handle_path_unreadable(std::string_view error) {
  return detail::join("açık tutamak yolu okunamadı: ", error);
}

// "açık tutamak workspace dışına düştü: {path}".
inline std::string handle_escaped(std::string_view path) {
  return detail::join("açık tutamak workspace dışına düştü: ", path);
}

// The workspace root itself.
// "workspace kökü kullanılamıyor ({root}): {error}".
inline std::string root_unavailable(std::string_view root, std::string_view error) {
  return "workspace kökü kullanılamıyor (" + std::string(root) + "): " + std::string(error);
}

// "workspace kökü bir dizin değil: {path}".
inline std::string root_not_directory(std::string_view path) {
  return detail::join("workspace kökü bir dizin değil: ", path);
}

inline constexpr std::string_view kRootIsFilesystemRoot = "dosya sistemi kökü workspace olamaz";
inline constexpr std::string_view kRootIsHome = "kullanıcının ana dizini workspace olamaz";

// "sistem dizini workspace olamaz: {path}".
inline std::string root_is_system_dir(std::string_view path) {
  return detail::join("sistem dizini workspace olamaz: ", path);
}

// ===========================================================================
// Files: file.read, file.write, file.patch, file.delete, directory.list
// ===========================================================================

// Operations, as timeouts and failed jobs name them.
inline constexpr std::string_view kFileReadOperation = "dosya okuma";
inline constexpr std::string_view kFileWriteOperation = "dosya yazma";
inline constexpr std::string_view kFilePatchOperation = "dosya yama";
inline constexpr std::string_view kFileDeleteOperation = "dosya silme";

// Heads of a failed reading job's message (the job's error follows).
inline constexpr std::string_view kReadJobFailedPrefix = "okuma görevi başarısız oldu: ";
inline constexpr std::string_view kListJobFailedPrefix = "listeleme görevi başarısız oldu: ";

inline constexpr std::string_view kListingTimedOut = "dizin listeleme zaman aşımına uğradı";

// "{path} bir dizin değil" (directory.list on a file).
inline std::string not_a_directory(std::string_view path) {
  return detail::join(path, " bir dizin değil");
}

// "{path} normal bir dosya değil".
inline std::string not_a_regular_file(std::string_view path) {
  return detail::join(path, " normal bir dosya değil");
}

// "{path} bir dizin; yalnızca dosya okunabilir" (file.read).
inline std::string directory_not_readable(std::string_view path) {
  return detail::join(path, " bir dizin; yalnızca dosya okunabilir");
}

// "{path} bir dizin; dosya bekleniyordu".
inline std::string directory_not_file(std::string_view path) {
  return detail::join(path, " bir dizin; dosya bekleniyordu");
}

// "{path} geçerli UTF-8 değil (bayt {offset}); `encoding: "base64"` ile okunabilir".
inline std::string not_utf8_at(std::string_view path, std::uint64_t offset) {
  return std::string(path) + " geçerli UTF-8 değil (bayt " + std::to_string(offset) +
         "); `encoding: \"base64\"` ile okunabilir";
}

// "{n} bayt; en fazla {cap} bayta izin verilir", the tail of a size refusal.
inline std::string bytes_over_cap(std::uint64_t bytes, std::uint64_t cap) {
  return std::to_string(bytes) + " bayt; en fazla " + std::to_string(cap) + " bayta izin verilir";
}

// "içerik {n} bayt; en fazla {cap} bayta izin verilir" (file.write).
inline std::string content_too_large(std::uint64_t bytes, std::uint64_t cap) {
  return "içerik " + bytes_over_cap(bytes, cap);
}

// file.write preconditions; a conflict's text follows "{path}: ".
inline constexpr std::string_view kFileMissingButSha256 = "dosya yok ama expected_sha256 verildi";
inline constexpr std::string_view kSha256Mismatch = "expected_sha256 uyuşmuyor";

// "{path} zaten var (overwrite: false)".
inline std::string already_exists(std::string_view path) {
  return detail::join(path, " zaten var (overwrite: false)");
}

// "{path}: üst dizin yok (create_dirs: false)".
inline std::string missing_parent(std::string_view path) {
  return detail::join(path, ": üst dizin yok (create_dirs: false)");
}

// file.patch
// "{path}: {which} {n} bayt; en fazla {cap} bayta izin verilir", where
// {which} is one of the two constants below.
inline std::string patch_content_too_large(std::string_view path, std::string_view which,
                                           std::uint64_t bytes, std::uint64_t cap) {
  return std::string(path) + ": " + std::string(which) + " " + bytes_over_cap(bytes, cap);
}
inline constexpr std::string_view kCurrentContent = "mevcut içerik";
inline constexpr std::string_view kPatchedContent = "yama sonrası";

// "{path} geçerli UTF-8 değil; patch yalnızca UTF-8 dosyalarda uygulanır".
inline std::string patch_needs_utf8(std::string_view path) {
  return detail::join(path, " geçerli UTF-8 değil; patch yalnızca UTF-8 dosyalarda uygulanır");
}

// One edit, named "edits[{i}]": "{edit}.old boş olamaz",
// "{edit}: old bulunamadı", "{edit}: old birden fazla eşleşti".
inline std::string edit_old_empty(std::string_view edit) {
  return detail::join(edit, ".old boş olamaz");
}
inline std::string edit_old_not_found(std::string_view edit) {
  return detail::join(edit, ": old bulunamadı");
}
inline std::string edit_old_ambiguous(std::string_view edit) {
  return detail::join(edit, ": old birden fazla eşleşti");
}

// file.delete
// "{path} bir dizin; silmek için recursive: true gerekir".
inline std::string delete_needs_recursive(std::string_view path) {
  return detail::join(path, " bir dizin; silmek için recursive: true gerekir");
}

// "silme ağacı workspace dışına çıktı: {path}".
inline std::string delete_tree_escaped(std::string_view path) {
  return detail::join("silme ağacı workspace dışına çıktı: ", path);
}

// ===========================================================================
// Search: code.search
// ===========================================================================

inline constexpr std::string_view kSearchJobFailedPrefix = "arama görevi başarısız oldu: ";
inline constexpr std::string_view kUnknownSearchMode = "bilinmeyen arama kipi";

// Heads of a symbol pattern that did not compile (the engine's error follows).
inline constexpr std::string_view kSymbolDefinitionPrefix = "sembol tanım kalıbı derlenemedi: ";
inline constexpr std::string_view kSymbolReferencePrefix = "sembol referans kalıbı derlenemedi: ";

// "`{field}` üst sınırı aşıldı (en fazla {max})".
inline std::string search_limit_exceeded(std::string_view field, std::uint64_t max) {
  return detail::quoted_then(field, " üst sınırı aşıldı (en fazla " + std::to_string(max) + ")");
}

// ===========================================================================
// Processes: terminal.run, process.start, process.stop
// ===========================================================================

inline constexpr std::string_view kTerminalTimedOut = "terminal komutu zaman aşımına uğradı";
inline constexpr std::string_view kProcessStartTimedOut = "süreç başlatma zaman aşımına uğradı";
inline constexpr std::string_view kProcessStopTimedOut = "süreç durdurma zaman aşımına uğradı";
inline constexpr std::string_view kNoPid = "süreç kimliği (pid) alınamadı";

// "süreç başlatılamadı: {error}".
inline std::string process_not_started(std::string_view error) {
  return detail::join("süreç başlatılamadı: ", error);
}

// "süreç ağacı sonlandırılamadı: {error}"; the head alone to see whether a
// message already carries it.
inline constexpr std::string_view kKillTreeFailedPrefix = "süreç ağacı sonlandırılamadı: ";
inline std::string kill_tree_failed(std::string_view error) {
  return detail::join(kKillTreeFailedPrefix, error);
}

// "eşzamanlı arka plan süreç limiti aşıldı (en fazla {max})".
inline std::string concurrent_process_limit(std::uint64_t max) {
  return "eşzamanlı arka plan süreç limiti aşıldı (en fazla " + std::to_string(max) + ")";
}

// "bilinmeyen process_id: {id}".
inline std::string unknown_process_id(std::string_view process_id) {
  return detail::join("bilinmeyen process_id: ", process_id);
}

// ===========================================================================
// Git: git.status, git.diff, git.commit
// ===========================================================================

inline constexpr std::string_view kNotARepository = "cwd bir git deposu değil";
inline constexpr std::string_view kRepositoryOutsideWorkspace = "git deposu workspace dışında";
inline constexpr std::string_view kGitNotFound = "git komutu bulunamadı";
inline constexpr std::string_view kGitFailed = "git komutu başarısız";
inline constexpr std::string_view kGitTimedOut = "git komutu zaman aşımına uğradı";

// "boş hooks dizini oluşturulamadı: {error}".
inline std::string hooks_dir_not_created(std::string_view error) {
  return detail::join("boş hooks dizini oluşturulamadı: ", error);
}

// ===========================================================================
// Policy file and permissions
// ===========================================================================

// "policy.toml okunamadı: {error}".
inline std::string policy_not_read(std::string_view error) {
  return detail::join("policy.toml okunamadı: ", error);
}

// "policy.toml ayrıştırılamadı: {error}".
inline std::string policy_not_parsed(std::string_view error) {
  return detail::join("policy.toml ayrıştırılamadı: ", error);
}

// "policy.toml desteklenmeyen sürüm: {version}".
inline std::string policy_version_unsupported(std::uint64_t version) {
  return "policy.toml desteklenmeyen sürüm: " + std::to_string(version);
}

// "policy.toml: `{key}` geçersiz karar: {value}".
inline std::string invalid_policy_decision(std::string_view key, std::string_view value) {
  return "policy.toml: " + detail::quoted_then(key, " geçersiz karar: ") + std::string(value);
}

inline constexpr std::string_view kZeroAskTimeout = "policy.toml: ask_timeout_secs 0 olamaz";

// "policy.toml: bilinmeyen izin: {name}".
inline std::string unknown_policy_permission(std::string_view name) {
  return detail::join("policy.toml: bilinmeyen izin: ", name);
}

// "izin verilmedi: {category}", with the category's wire name.
inline std::string permission_denied(std::string_view category) {
  return detail::join("izin verilmedi: ", category);
}

// ===========================================================================
// Audit log
// ===========================================================================

// "denetim dizini oluşturulamadı ({folder}): {error}".
inline std::string audit_folder_not_created(std::string_view folder, std::string_view error) {
  return "denetim dizini oluşturulamadı (" + std::string(folder) + "): " + std::string(error);
}

// "denetim dosyası açılamadı ({path}): {error}".
inline std::string audit_file_not_opened(std::string_view path, std::string_view error) {
  return "denetim dosyası açılamadı (" + std::string(path) + "): " + std::string(error);
}

// ===========================================================================
// Sandbox
// ===========================================================================

// "geçersiz sandbox modu: {value} (software|os)".
inline std::string invalid_sandbox_mode(std::string_view value) {
  return "geçersiz sandbox modu: " + std::string(value) + " (software|os)";
}

inline constexpr std::string_view kSandboxEnvNotUtf8 = "ORVEX_SANDBOX geçerli UTF-8 değil";

inline constexpr std::string_view kOsSandboxUnavailable =
    "OS sandbox zorunlu ancak bu hostta henüz kurulamadı / sürücü yok (fail-closed)";

// "AppContainer FS sürücüsü: {message}", the text of every driver failure;
// {message} is one of the texts below or an English one of the launcher.
inline std::string sandbox_driver(std::string_view message) {
  return detail::join("AppContainer FS sürücüsü: ", message);
}

// "{folder} workspace dışında".
inline std::string folder_outside_workspace(std::string_view folder) {
  return detail::join(folder, " workspace dışında");
}

inline constexpr std::string_view kNoProfileBase = "XDG_DATA_HOME ve HOME yok";

// "junction oluşturulamadı (status={status}): {link} -> {workspace}: {error}".
inline std::string link_not_made(int status, std::string_view link, std::string_view workspace,
                                 std::string_view error) {
  return "junction oluşturulamadı (status=" + std::to_string(status) + "): " + std::string(link) +
         " -> " + std::string(workspace) + ": " + std::string(error);
}

}  // namespace orvex::runtime::messages
