/*
 * Adapts platform::http_perform to FeedTransport. Both calls go through perform, which turns a
 * transport failure or a status outside 200-299 into an error text, and then unwrap the body
 * result. fetch_text collects a capped body under the feed limits; stream hands chunks to the sink
 * under the package limits.
 */
#include "update/https_feed_transport.hpp"

#include <optional>

namespace orvex::client::update {

namespace {

std::expected<platform::HttpAnswer, std::string> perform(const platform::HttpRequest& request,
                                                         const platform::HttpLimits& limits) {
  auto answer = platform::http_perform(request, limits);
  if (!answer) return std::unexpected(answer.error().text);
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected("the server answered with status " + std::to_string(answer->status));
  return std::move(*answer);
}

}  // namespace

std::expected<std::string, std::string> HttpsFeedTransport::fetch_text(const std::string& url, std::size_t max_bytes) {
  platform::HttpRequest request;
  request.url = url;
  request.max_body_bytes = max_bytes;
  auto answer = perform(request, limits_.feed);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->body) return std::unexpected(answer->body.error());
  return std::move(*answer->body);
}

std::expected<void, std::string> HttpsFeedTransport::stream(const std::string& url, const BodySink& sink) {
  std::optional<std::string> refused;
  platform::HttpRequest request;
  request.url = url;
  request.on_body_start = sink.started;
  // The sink's error text cannot travel through the bool the HTTP client expects, so it is kept in
  // refused, and returning false asks the client to stop.
  request.sink = [&](std::string_view piece) {
    auto taken = sink.chunk(piece);
    if (!taken) refused = taken.error();
    return taken.has_value();
  };
  auto answer = perform(request, limits_.package);
  // Checked first, so the sink's own reason is reported rather than whatever perform returned for
  // the stopped transfer.
  if (refused) return std::unexpected(*refused);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->body) return std::unexpected(answer->body.error());
  return {};
}

}  // namespace orvex::client::update
