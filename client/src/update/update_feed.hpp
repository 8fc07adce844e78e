// The update feed: a JSON object with the offered `version`, optional `notes`
// and `pub_date`, and `platforms`, which maps a platform name to the package's
// `url` (HTTPS) and `signature` (the Base64 of the whole minisign signature
// text).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "update/semantic_version.hpp"

namespace orvex::client::update {

inline constexpr std::string_view kThisPlatform = "linux-x86_64";
inline constexpr std::size_t kMaxFeedBytes = 1 << 20;

struct FeedPackage {
  std::string url;
  std::string signature_text;  // decoded
};

struct FeedEntry {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<FeedPackage> package;  // none when the feed has no package for `platform`
};

// Reads the feed and picks the package of `platform`. A missing or malformed
// field of the picked package is an error; other platforms are not looked at.
std::expected<FeedEntry, std::string> parse_update_feed(std::string_view text,
                                                        std::string_view platform = kThisPlatform);

// True when `offered` is strictly newer than `running`; an offered version
// that is not a semantic version is an error.
std::expected<bool, std::string> is_newer(std::string_view offered, std::string_view running);

}  // namespace orvex::client::update
