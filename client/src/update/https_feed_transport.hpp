// FeedTransport over the client's HTTP client: TLS verified against the
// client's one trust bundle, no redirects, a package streamed chunk by chunk.
#pragma once

#include <chrono>

#include "platform/http_client.hpp"
#include "update/feed_transport.hpp"

namespace orvex::client::update {

struct TransportLimits {
  platform::HttpLimits feed{};
  // A package may take long on a slow line; the limit bounds a stalled one.
  platform::HttpLimits package{std::chrono::seconds(30), std::chrono::minutes(30)};
};

class HttpsFeedTransport final : public FeedTransport {
 public:
  explicit HttpsFeedTransport(TransportLimits limits = {}) : limits_(limits) {}

  std::expected<std::string, std::string> fetch_text(const std::string& url, std::size_t max_bytes) override;
  std::expected<void, std::string> stream(const std::string& url, const BodySink& sink) override;

 private:
  TransportLimits limits_;
};

}  // namespace orvex::client::update
