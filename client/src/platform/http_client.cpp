/*
 * Performs one blocking HTTP request with libcurl. http_perform builds the header list and
 * configures a fresh easy handle whose header and body callbacks write into a Transfer record. It
 * then drives the handle through a multi handle, so run_until_done can apply two deadlines: one
 * until the headers arrive, one for the body. At the blank line that ends the final headers,
 * on_header decides whether the body is wanted and ends the transfer when it is not. on_body
 * either hands pieces to the caller's sink or collects them within max_body_bytes.
 */
#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include "platform/tls_trust.hpp"

namespace orvex::client::platform {
namespace {

using Clock = std::chrono::steady_clock;

// call_once runs libcurl's global setup a single time, even when several threads start requests
// together.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Multi = std::unique_ptr<CURLM, MultiFree>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// What the callbacks learn while the transfer runs.
struct Transfer {
  // Held by reference, so the request must outlive the transfer: the callbacks read read_body_for,
  // on_body_start, sink and max_body_bytes from it while libcurl runs.
  const HttpRequest& request;
  int status = 0;
  bool headers_done = false;
  bool body_wanted = false;
  // Taken from the final answer's Content-Length and passed to on_body_start; empty when the
  // header is absent or cannot be parsed.
  std::optional<std::uint64_t> content_length{};
  // Start of the body time limit; meaningful only once headers_done is set.
  Clock::time_point headers_at{};
  std::string body{};
  std::optional<std::string> body_error{};
};

bool wants_body(const HttpRequest& request, int status) {
  if (request.read_body_for) return request.read_body_for(status);
  return status >= 200 && status <= 299;
}

// "HTTP/1.1 204 No Content" -> 204.
std::optional<int> status_of_line(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  auto space = line.find(' ');
  // Three characters must follow the first space. "HTTP/2 200" has its space at 6 and size 10,
  // which is enough; "HTTP/1.1 20" is refused.
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  int status = 0;
  auto digits = line.substr(space + 1, 3);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  // All three characters must be digits: "HTTP/1.1 2x0" stops at 'x' and is refused.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return status;
}

// "Content-Length: 42" (any case) -> 42.
std::optional<std::uint64_t> content_length_of_line(std::string_view line) {
  constexpr std::string_view kName = "content-length:";
  // A line no longer than the name carries no value, so "Content-Length:" alone is refused before
  // the loop.
  if (line.size() <= kName.size()) return std::nullopt;
  for (std::size_t i = 0; i < kName.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return std::nullopt;
  line.remove_prefix(kName.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), length);
  // The whole trimmed remainder must be digits: "Content-Length: 42\r\n" trims to "42" and gives
  // 42, while "4 2" stops at the space and is refused.
  if (line.empty() || error != std::errc{} || end != line.data() + line.size()) return std::nullopt;
  return length;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (auto status = status_of_line(line)) {
    transfer.status = *status;
    // Each status line starts a new answer, so a length from an earlier interim answer is dropped.
    transfer.content_length.reset();
    return line.size();
  }
  // A repeated Content-Length header overwrites the earlier one.
  if (auto length = content_length_of_line(line)) transfer.content_length = length;
  // libcurl passes each header line with its line ending, so the empty line that closes a header
  // block arrives as CRLF or LF alone.
  const bool blank = line == "\r\n" || line == "\n";
  if (!blank || transfer.status < 200) return line.size();  // interim 1xx answers are skipped
  transfer.headers_done = true;
  transfer.headers_at = Clock::now();
  // Decided once, for the final status only; http_perform reads body_wanted to tell a skipped body
  // from one that was read.
  transfer.body_wanted = wants_body(transfer.request, transfer.status);
  if (transfer.body_wanted && transfer.request.on_body_start) transfer.request.on_body_start(transfer.content_length);
  return transfer.body_wanted ? line.size() : 0;  // 0 ends the transfer: body left unread
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view piece(data, size * count);
  if (transfer.request.sink) {
    // The sink sees every piece and has no max_body_bytes bound. When it stops, a body error is
    // recorded and returning 0 makes libcurl abort the transfer.
    if (transfer.request.sink(piece)) return piece.size();
    transfer.body_error = "the body's receiver stopped the transfer";
    return 0;
  }
  // Checked before appending, so the collected body never exceeds the bound. With 16 MiB allowed
  // and 16777200 bytes held, a 100-byte piece fails.
  if (transfer.body.size() + piece.size() > transfer.request.max_body_bytes) {
    transfer.body_error = "body larger than " + std::to_string(transfer.request.max_body_bytes) + " bytes";
    return 0;
  }
  transfer.body.append(piece);
  return piece.size();
}

bool is_token_char(char c) {
  // The token characters besides letters and digits; a space, colon or other separator makes a
  // header name invalid.
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kSymbols.find(c) != std::string_view::npos;
}

bool has_header(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(), [&](const HttpHeader& header) {
    // Names compare case-insensitively, so "Content-Type" in the request matches the lowercase
    // name asked for.
    return header.name.size() == name.size() &&
           std::equal(name.begin(), name.end(), header.name.begin(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  });
}

std::expected<HeaderList, HttpError> header_list(const HttpRequest& request) {
  HeaderList list;
  auto append = [&](const std::string& line) {
    // release hands the current list to curl_slist_append, and the returned head is owned again; a
    // null return is the failure the callers check.
    list.reset(curl_slist_append(list.release(), line.c_str()));
    return list != nullptr;
  };
  for (const auto& header : request.headers) {
    // One bad name or value refuses the whole request before anything is sent. Since CR and LF are
    // refused in values, no header can end early and start another.
    if (!valid_header_name(header.name) || !valid_header_value(header.value)) {
      return std::unexpected(HttpError{HttpFailure::Refused, "a header name or value with a forbidden character"});
    }
    if (!append(header.name + ": " + header.value)) return std::unexpected(HttpError{HttpFailure::Refused, "out of memory"});
  }
  // "Name:" with nothing after it removes a header libcurl would add itself.
  // The connection serves this one call, so the server is told not to keep it.
  if (!append("Expect:") || !append("Connection: close")) {
    return std::unexpected(HttpError{HttpFailure::Refused, "out of memory"});
  }
  // When the caller gives no Content-Type, an empty "Content-Type:" keeps libcurl from adding its
  // form-encoded default to a POST.
  if (!has_header(request, "content-type") && !append("Content-Type:")) {
    return std::unexpected(HttpError{HttpFailure::Refused, "out of memory"});
  }
  return list;
}

bool has_http_scheme(std::string_view url) {
  auto lower = [](std::string_view text, std::size_t n) {
    std::string out(text.substr(0, n));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
  };
  return lower(url, 7) == "http://" || lower(url, 8) == "https://";
}

std::expected<void, HttpError> configure(CURL* easy, const HttpRequest& request, curl_slist* headers,
                                         Transfer& transfer, char* error_text) {
  auto refused = [](std::string text) { return std::unexpected(HttpError{HttpFailure::Refused, std::move(text)}); };
  if (!has_http_scheme(request.url)) return refused("only http:// and https:// URLs are allowed");
  if (request.method != "GET" && request.method != "POST") return refused("method " + request.method + " not supported");
  // Kept in a local string only for the setopt call; libcurl copies string options, so it need not
  // outlive configure.
  const std::string ca_file = trust_bundle_file();
  // The && chain stops at the first option libcurl refuses and leaves ok false. Redirects stay
  // off, peer and host verification stay on, and both callbacks get the same Transfer.
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  // Only the one trust file: no CA folder besides it.
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  // libcurl does not copy POSTFIELDS, so the request's body string must stay alive until the
  // transfer ends. A missing body sends an empty one with size 0.
  if (ok && request.method == "POST") {
    const std::string* body = request.body ? &*request.body : nullptr;
    ok = curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(body ? body->size() : 0)) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? body->data() : "") == CURLE_OK;
  } else if (ok) {
    // A GET with a body is refused, so a caller's body is never dropped silently.
    if (request.body) return refused("a GET request carries no body");
    ok = curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  }
  if (!ok) return refused("the HTTP client refused a setting");
  return {};
}

std::string millis_text(std::chrono::milliseconds limit) { return std::to_string(limit.count()) + " ms"; }

// Drives the one transfer until it ends or its current time limit passes.
// True when it ended by itself; `result` holds its code then.
bool run_until_done(CURLM* multi, Transfer& transfer, const HttpLimits& limits, CURLcode& result) {
  // The request limit counts from here, before any connection work, so name resolution and the TLS
  // handshake fall within it.
  const auto started = Clock::now();
  while (true) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      // A failing multi handle counts as an ended transfer with a setup error code. http_perform
      // then reports it as a transport error or a body error, depending on whether the headers had
      // arrived.
      result = CURLE_FAILED_INIT;
      return true;
    }
    if (running == 0) break;
    // Once the headers are in, the deadline moves to headers_at + body. With both limits at 30 s
    // and headers after 2 s, the whole call may last up to 32 s.
    const auto deadline = transfer.headers_done ? transfer.headers_at + limits.body : started + limits.request;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // Each round waits at most one second and at least 1 ms, so a deadline under a millisecond
    // still sleeps instead of spinning. ceil keeps a 0.4 ms remainder from becoming 0.
    const auto wait = std::min<Clock::duration>(deadline - now, std::chrono::seconds(1));
    const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(wait_ms, 1)), nullptr);
  }
  int left = 0;
  // The single easy handle yields at most one DONE message, and its code becomes result.
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  return true;
}

std::string describe(CURLcode code, const char* error_text) {
  // Prefers libcurl's detailed error buffer, which is filled only when a transfer fails, over the
  // generic text for the code.
  return *error_text != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
}

}  // namespace

bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab is the only control byte allowed; "a\r\nX: y" is refused because of the CR (0x0d).
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

bool valid_header_name(std::string_view name) {
  // An empty name is refused even though all_of would accept it.
  return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
}

std::expected<HttpAnswer, HttpError> http_perform(const HttpRequest& request, const HttpLimits& limits) {
  init_curl_once();
  auto headers = header_list(request);
  if (!headers) return std::unexpected(headers.error());
  // Declared after the header list and before the multi handle. Destruction therefore frees the
  // multi handle first, then the easy handle, and only then the header list it referenced.
  Easy easy(curl_easy_init());
  Multi multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected(HttpError{HttpFailure::Transport, "the HTTP client could not be created"});
  Transfer transfer{request};
  // Zero-filled, so describe can tell an untouched buffer (first byte NUL) from a message.
  char error_text[CURL_ERROR_SIZE] = {};
  if (auto configured = configure(easy.get(), request, headers->get(), transfer, error_text); !configured) {
    return std::unexpected(configured.error());
  }
  if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
    return std::unexpected(HttpError{HttpFailure::Transport, "the HTTP client could not start the request"});
  }
  CURLcode result = CURLE_OK;
  const bool ended = run_until_done(multi.get(), transfer, limits, result);
  // Detached from the multi handle before the unique_ptrs clean up either handle.
  curl_multi_remove_handle(multi.get(), easy.get());

  // Without complete headers there is no answer to report. An unfinished run means the request
  // time limit passed; otherwise the result is a transport or refusal error.
  if (!transfer.headers_done) {
    if (!ended) return std::unexpected(HttpError{HttpFailure::Transport, "no answer within " + millis_text(limits.request)});
    // Only a malformed URL or a protocol libcurl will not speak counts as Refused. Everything
    // else, including CURLE_OK on a connection cut before the headers, is Transport.
    const bool refused = result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL;
    const std::string text = result == CURLE_OK ? "the answer ended before its headers" : describe(result, error_text);
    return std::unexpected(HttpError{refused ? HttpFailure::Refused : HttpFailure::Transport, text});
  }
  HttpAnswer answer{transfer.status, std::string(), false};
  // An unwanted body ends the transfer with the write error caused by on_header returning 0, and
  // that error is ignored here. The answer keeps an empty body string and body_read false.
  if (!transfer.body_wanted) return answer;
  answer.body_read = true;
  // A body problem never fails the call: the status is still returned, with the reason in body.
  // The checks run in order, so a time limit outranks a sink stop or size bound, which outranks
  // libcurl's code.
  if (!ended) {
    answer.body = std::unexpected("the body did not arrive within " + millis_text(limits.body));
  } else if (transfer.body_error) {
    answer.body = std::unexpected(*transfer.body_error);
  } else if (result != CURLE_OK) {
    answer.body = std::unexpected("error reading the body: " + describe(result, error_text));
  } else {
    answer.body = std::move(transfer.body);
  }
  return answer;
}

}  // namespace orvex::client::platform
