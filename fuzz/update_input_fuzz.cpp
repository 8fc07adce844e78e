// libFuzzer target: what the updater reads from outside (the feed, minisign
// signatures and keys, versions, archive entry names and link targets) on
// any bytes. Nothing crashes, and what is accepted keeps its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/entry_path.hpp"
#include "update/minisign_format.hpp"
#include "update/semantic_version.hpp"
#include "update/update_feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::client::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto entry = parse_update_feed(text)) {
    if (!parse_semantic_version(entry->version)) std::abort();
    if (entry->package && !entry->package->url.starts_with("https://")) std::abort();
  }
  (void)parse_signature_text(text);
  (void)parse_public_key_setting(text);
  if (auto version = parse_semantic_version(text)) {
    if (compare_versions(*version, *version) != 0) std::abort();
    const auto release = parse_semantic_version("1.0.0");
    const auto there = compare_versions(*version, *release);
    const auto back = compare_versions(*release, *version);
    if ((there < 0) != (back > 0) || (there == 0) != (back == 0)) std::abort();
    if (text.find('/') != std::string_view::npos) std::abort();  // it names a folder
  }
  if (auto components = entry_components(text)) {
    for (const auto& name : *components)
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) std::abort();
    if (!components->empty() && link_target_inside(*components, text, {}) && text.front() == '/') std::abort();
  }
  return 0;
}
