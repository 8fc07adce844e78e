/*
 * Turns the JSON update feed into a FeedEntry and decides whether an offered version is newer than
 * the running one. The text size is capped before parsing and the nesting depth during it.
 * optional_text reads every text field, and read_package checks only the entry of the requested
 * platform.
 */
#include "update/update_feed.hpp"

#include "protocol/json_reader.hpp"
#include "update/base64_strict.hpp"

namespace orvex::client::update {

namespace {

using protocol::Json;

constexpr std::size_t kMaxDepth = 16;

// Absent and null both mean no value; any other non-text type is an error that names the field.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return std::unexpected(std::string("feed field ") + key + " is not a text");
  return std::optional<std::string>(found->get<std::string>());
}

std::expected<FeedPackage, std::string> read_package(const Json& entry) {
  if (!entry.is_object()) return std::unexpected("feed platform entry is not an object");
  auto url = optional_text(entry, "url");
  auto signature = optional_text(entry, "signature");
  // An error from a field of the wrong type is replaced by this broader message.
  if (!url || !*url || !signature || !*signature) return std::unexpected("feed platform entry lacks url or signature");
  if (!(*url)->starts_with("https://") || (*url)->size() <= 8) return std::unexpected("package url is not HTTPS");
  auto text = base64_decode_strict(**signature);
  if (!text) return std::unexpected("package signature is not Base64");
  return FeedPackage{std::move(**url), std::move(*text)};
}

}  // namespace

std::expected<FeedEntry, std::string> parse_update_feed(std::string_view text, std::string_view platform) {
  if (text.size() > kMaxFeedBytes) return std::unexpected("update feed too large");
  auto document = protocol::read_json(text, kMaxDepth);
  if (!document) return std::unexpected("update feed is not JSON: " + document.error());
  if (!document->is_object()) return std::unexpected("update feed is not an object");
  FeedEntry entry;
  auto version = optional_text(*document, "version");
  if (!version || !*version) return std::unexpected("update feed lacks a version");
  // The version is checked as a semantic version but kept as the feed's own text.
  if (!parse_semantic_version(**version)) return std::unexpected("update feed version is malformed");
  entry.version = std::move(**version);
  auto notes = optional_text(*document, "notes");
  auto pub_date = optional_text(*document, "pub_date");
  if (!notes) return std::unexpected(notes.error());
  if (!pub_date) return std::unexpected(pub_date.error());
  entry.notes = std::move(*notes);
  entry.pub_date = std::move(*pub_date);
  auto platforms = document->find("platforms");
  if (platforms == document->end() || !platforms->is_object())
    return std::unexpected("update feed lacks its platforms");
  auto mine = platforms->find(std::string(platform));
  // A feed with no entry for this platform is not an error; the entry is returned without a
  // package.
  if (mine == platforms->end()) return entry;
  auto package = read_package(*mine);
  if (!package) return std::unexpected(package.error());
  entry.package = std::move(*package);
  return entry;
}

std::expected<bool, std::string> is_newer(std::string_view offered, std::string_view running) {
  auto offered_version = parse_semantic_version(offered);
  auto running_version = parse_semantic_version(running);
  if (!offered_version) return std::unexpected("update feed version is malformed");
  if (!running_version) return std::unexpected("running version is malformed");
  // Equal versions give false, while "1.2.0" offered against a running "1.2.0-rc.1" gives true.
  return compare_versions(*offered_version, *running_version) > 0;
}

}  // namespace orvex::client::update
