// What the updater needs of HTTPS: a small text (the feed) and a streamed
// body (the package), both verified against the client's trust bundle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::client::update {

struct BodySink {
  // Once, before the first chunk: the Content-Length when the server sent one.
  std::function<void(std::optional<std::uint64_t>)> started;
  // Each chunk as it arrives; an error ends the transfer with that error.
  std::function<std::expected<void, std::string>(std::string_view)> chunk;
};

class FeedTransport {
 public:
  virtual ~FeedTransport() = default;
  // The body of a 2xx answer to GET `url`, refused beyond `max_bytes`.
  virtual std::expected<std::string, std::string> fetch_text(const std::string& url, std::size_t max_bytes) = 0;
  // GET `url`, the body handed to `sink` as it arrives. A body shorter than
  // its Content-Length, or any status but 2xx, is an error.
  virtual std::expected<void, std::string> stream(const std::string& url, const BodySink& sink) = 0;
};

}  // namespace orvex::client::update
