// The self-update as the window's update plugin sees it: ask the feed for a
// newer version, download its package with progress, install it, and name
// the program a restart runs. Calls block (network, disk); the shell makes
// them off the GTK thread. Failures are the texts the page shows.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace orvex::client::update {

// A newer version offered by the feed.
struct UpdateOffer {
  std::string version;                  // the offered version, newer than the running one
  std::string current_version;          // the running version
  std::optional<std::string> notes;     // release notes ("body" on the page)
  std::optional<std::string> pub_date;  // as the feed gives it
};

// One message of a download's progress, in this order: Started once,
// Progress per chunk, Finished once.
struct UpdateProgress {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // Started: when the server gave it
  std::uint64_t chunk_length = 0;               // Progress: bytes of this chunk
};

using ProgressSink = std::function<void(const UpdateProgress&)>;

class Updater {
 public:
  virtual ~Updater() = default;
  // None when no newer version is offered (or updates come from elsewhere).
  // Remembers the offer for the calls below.
  virtual std::expected<std::optional<UpdateOffer>, std::string> check() = 0;
  // Downloads and verifies the offered package, keeping it for install().
  virtual std::expected<void, std::string> download(const ProgressSink& progress) = 0;
  // Installs the package download() verified and switches to it.
  virtual std::expected<void, std::string> install() = 0;
  // download() then install().
  virtual std::expected<void, std::string> download_and_install(const ProgressSink& progress) = 0;
  // The program a restart runs: the installed version's client after an
  // install, else none (the running program restarts itself).
  virtual std::optional<std::string> restart_program() = 0;
};

}  // namespace orvex::client::update
