/*
 * Exercises FeedUpdater against FakeTransport, an in-memory transport that serves feed and package
 * bodies from a map keyed by URL. Each test starts from an installed root at 0.1.16, writes and
 * signs a 0.1.17 package, and publishes a feed pointing at it. check() fetches the feed and holds
 * the offer. download() streams the package through a BodySink, install() switches current, and
 * download_and_install() does both. Download and install fail when no offer or package is held.
 * Refused or cut-short packages must leave current on 0.1.16, and a second install is refused
 * while one is running, though check() still answers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "temp_folder.hpp"
#include "text/base64_encode.hpp"
#include "update/feed_updater.hpp"
#include "update_fixture.hpp"

namespace orvex::client::update {
namespace {

using testing::TempFolder;

// Serves texts by URL; the body of a stream in chunks, with or without its
// length, optionally cut short.
class FakeTransport final : public FeedTransport {
 public:
  // Keyed by the full URL. A missing key gives "status 404" from both calls, which is how the
  // tests make a feed or package absent.
  std::map<std::string, std::string> bodies;
  // When false, started receives nullopt instead of the body size, as for a reply that carries no
  // length.
  bool send_length = true;
  // The last piece is shorter when the size is not a multiple. For example, a 2500-byte body with
  // chunk 1000 arrives as 1000, 1000 and 500.
  std::size_t chunk = 4096;
  // When set, only the first cut_at bytes are delivered, and stream then fails even though every
  // sink call succeeded.
  std::optional<std::size_t> cut_at;
  // Counts both fetch_text and stream calls. It is atomic because stream runs on a worker thread
  // in the concurrency test.
  std::atomic<int> requests{0};
  // Runs before every chunk, so a test can hold a transfer midway while the updater is inside
  // stream.
  std::function<void()> during_stream;

  // A body larger than max_bytes fails with "too large" instead of being truncated.
  std::expected<std::string, std::string> fetch_text(const std::string& url, std::size_t max_bytes) override {
    ++requests;
    auto found = bodies.find(url);
    if (found == bodies.end()) return std::unexpected("status 404");
    if (found->second.size() > max_bytes) return std::unexpected("too large");
    return found->second;
  }

  // started is called once, before any chunk. An error returned by the sink ends the loop and is
  // passed back unchanged, which is how the updater's own size refusal becomes the stream's error.
  std::expected<void, std::string> stream(const std::string& url, const BodySink& sink) override {
    ++requests;
    auto found = bodies.find(url);
    if (found == bodies.end()) return std::unexpected("status 404");
    const std::string& body = found->second;
    sink.started(send_length ? std::optional<std::uint64_t>(body.size()) : std::nullopt);
    // The end is the cut point, or the full size. The min(chunk, end - at) keeps the final piece
    // from running past it.
    const std::size_t end = cut_at.value_or(body.size());
    for (std::size_t at = 0; at < end; at += chunk) {
      if (during_stream) during_stream();
      if (auto taken = sink.chunk(std::string_view(body).substr(at, std::min(chunk, end - at))); !taken) return taken;
    }
    // Checked after the loop, so the partial bytes are already in the sink when the failure is
    // reported.
    if (cut_at) return std::unexpected("transfer closed with outstanding read data remaining");
    return {};
  }
};

constexpr const char* kFeedUrl = "https://updates.test/updates/latest.json";
// The package URL is fixed, and publish rewrites only the feed. Tests therefore swap the package
// by editing bodies[kPackageUrl].
constexpr const char* kPackageUrl = "https://updates.test/updates/files/orvex-0.1.17.tar.gz";

class FeedUpdaterTest : public ::testing::Test {
 protected:
  // The package body is read from the same file that publish signs, so the served bytes and the
  // signature match until a test changes one of them.
  void SetUp() override {
    key_ = testing::make_test_key(folder_.path());
    root_ = folder_.path() + "/root";
    running_ = testing::make_installed_root(root_, "0.1.16");
    package_file_ = folder_.file("orvex-0.1.17.tar.gz");
    testing::write_tar_gz(package_file_, testing::app_entries("0.1.17"));
    transport_->bodies[kPackageUrl] = testing::read_file(package_file_);
    publish("0.1.17", testing::sign_file(key_, package_file_, false));
  }

  // The raw signature text is base64-encoded into the feed. Tests can pass junk such as "x" when
  // they only call check(), which does not verify it.
  void publish(const std::string& version, const std::string& signature, const char* platform = "linux-x86_64") {
    nlohmann::json feed = {{"version", version},
                           {"notes", "Better things"},
                           {"pub_date", "2026-12-17T10:00:00Z"},
                           {"platforms", {{platform, {{"url", kPackageUrl}, {"signature", text::base64_encode(signature)}}}}}};
    transport_->bodies[kFeedUrl] = feed.dump();
  }

  // An empty running_program means the program returned by make_installed_root. The default
  // package cap is 1 << 30 bytes, 1 GiB.
  FeedUpdater updater(std::string running_program = {}, std::uint64_t max_package_bytes = std::uint64_t{1} << 30) {
    UpdaterSettings settings;
    settings.endpoint = kFeedUrl;
    settings.public_key = key_.setting;
    settings.current_version = "0.1.16";
    settings.install_root = root_;
    settings.running_program = running_program.empty() ? running_ : running_program;
    settings.max_package_bytes = max_package_bytes;
    // The transport is shared, so edits to transport_ made after construction still reach this
    // updater.
    return FeedUpdater(settings, transport_);
  }

  // This is the state that every refused update must leave: current still links to
  // versions/0.1.16, and no other version folder exists.
  void expect_nothing_installed() {
    EXPECT_EQ(testing::current_target(root_), "versions/0.1.16");
    EXPECT_EQ(testing::folder_names(root_ + "/versions"), std::vector<std::string>{"0.1.16"});
  }

  TempFolder folder_;
  testing::TestKey key_;
  std::string root_;
  std::string running_;
  std::string package_file_;
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
};

// Only a strictly greater version is offered. The same, lower, build-tagged and prerelease forms
// of 0.1.16 yield no offer, and so does a feed without an entry for this platform.
TEST_F(FeedUpdaterTest, OffersAStrictlyNewerVersionForThisPlatform) {
  FeedUpdater subject = updater();
  auto offer = subject.check();
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(*offer);
  EXPECT_EQ((*offer)->version, "0.1.17");
  EXPECT_EQ((*offer)->current_version, "0.1.16");
  EXPECT_EQ((*offer)->notes, "Better things");
  EXPECT_EQ((*offer)->pub_date, "2026-12-17T10:00:00Z");

  // "0.1.16+rebuild" ties with 0.1.16 because build data is ignored, and "0.1.16-rc.1" ranks below
  // it.
  for (const char* version : {"0.1.16", "0.1.15", "0.1.16+rebuild", "0.1.16-rc.1"}) {
    publish(version, "x");
    offer = subject.check();
    ASSERT_TRUE(offer);
    EXPECT_FALSE(*offer) << version;
  }
  // The feed now lists only windows-x86_64, so this client finds no entry for its own platform.
  publish("0.1.17", "x", "windows-x86_64");
  offer = subject.check();
  ASSERT_TRUE(offer);
  EXPECT_FALSE(*offer);
  // No offer held any more: nothing to download.
  EXPECT_FALSE(subject.download({}));
}

// A feed that does not parse and a 404 are both errors, not an empty offer.
TEST_F(FeedUpdaterTest, AFailedCheckIsAnError) {
  FeedUpdater subject = updater();
  transport_->bodies[kFeedUrl] = "{not json";
  EXPECT_FALSE(subject.check());
  transport_->bodies.erase(kFeedUrl);
  EXPECT_FALSE(subject.check());
}

// A running program outside the install root gets an empty offer before any request is made, as
// requests stays 0.
TEST_F(FeedUpdaterTest, AClientOutsideAnInstallRootIsNeverOffered) {
  testing::write_file(folder_.path() + "/usr/bin/orvex-client", "packaged");
  FeedUpdater subject = updater(folder_.path() + "/usr/bin/orvex-client");
  auto offer = subject.check();
  ASSERT_TRUE(offer);
  EXPECT_FALSE(*offer);
  EXPECT_EQ(transport_->requests.load(), 0);
}

// Each round resets current to 0.1.16 and deletes any 0.1.17 folder, so the second signature form
// installs from scratch.
TEST_F(FeedUpdaterTest, BothSignatureFormsInstallAndSwitchCurrent) {
  for (bool legacy : {false, true}) {
    std::filesystem::remove(root_ + "/current");
    std::filesystem::create_directory_symlink("versions/0.1.16", root_ + "/current");
    std::filesystem::remove_all(root_ + "/versions/0.1.17");
    publish("0.1.17", testing::sign_file(key_, package_file_, legacy));
    FeedUpdater subject = updater();
    // restart_program is empty until an install succeeds, and then names the client under current.
    EXPECT_FALSE(subject.restart_program());
    ASSERT_TRUE(subject.check());
    auto done = subject.download_and_install({});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(testing::current_target(root_), "versions/0.1.17");
    EXPECT_EQ(testing::read_file(root_ + "/current/orvex-client"), "#!/bin/sh\necho client 0.1.17\n");
    EXPECT_EQ(subject.restart_program(), root_ + "/current/orvex-client");
  }
}

TEST_F(FeedUpdaterTest, DownloadThenInstallAsTwoCalls) {
  FeedUpdater subject = updater();
  // Before check() there is no held package, so install fails.
  EXPECT_FALSE(subject.install());
  ASSERT_TRUE(subject.check());
  ASSERT_TRUE(subject.download({}));
  // download alone stages the package without touching current or the versions folder.
  expect_nothing_installed();
  ASSERT_TRUE(subject.install());
  EXPECT_EQ(testing::current_target(root_), "versions/0.1.17");
  EXPECT_FALSE(subject.install());  // the package is spent
}

TEST_F(FeedUpdaterTest, RefusedPackagesInstallNothing) {
  const auto other = testing::make_test_key(folder_.path(), "other");
  // The package is signed with trusted comment "timestamp:1", which is then rewritten to
  // "timestamp:9". The length stays the same, so only the global signature over the comment fails.
  std::string changed_comment = testing::sign_file(key_, package_file_, false, "timestamp:1");
  changed_comment.replace(changed_comment.find("timestamp:1"), 11, "timestamp:9");
  std::string changed_package = transport_->bodies[kPackageUrl];
  // Flips one bit in the middle byte, so the signature made over the file on disk no longer
  // matches the served body.
  changed_package[changed_package.size() / 2] ^= 0x20;

  struct Case {
    const char* name;
    std::string signature;
    std::optional<std::string> body;
    std::optional<std::size_t> cut_at;
    const char* error;
  };
  // Each case expects an exact error text. The transport's own message for the truncated case
  // arrives prefixed with "download failed: ".
  const Case cases[] = {
      {"wrong key", testing::sign_file(other, package_file_, false), {}, {}, "signature made with another key"},
      {"changed byte", testing::sign_file(key_, package_file_, false), changed_package, {}, "signature verification failed"},
      {"changed byte, legacy", testing::sign_file(key_, package_file_, true), changed_package, {},
       "signature verification failed"},
      {"trusted comment changed", changed_comment, {}, {}, "trusted comment signature verification failed"},
      {"truncated", testing::sign_file(key_, package_file_, false), {}, 100,
       "download failed: transfer closed with outstanding read data remaining"},
      {"not a signature", "garbage", {}, {}, "malformed signature"},
  };
  const std::string good_body = transport_->bodies[kPackageUrl];
  for (const auto& test : cases) {
    publish("0.1.17", test.signature);
    // The good body is restored for each case, since the changed-byte cases replace it.
    transport_->bodies[kPackageUrl] = test.body.value_or(good_body);
    // Reset on every round, because cut_at persists in the shared transport.
    transport_->cut_at = test.cut_at;
    FeedUpdater subject = updater();
    ASSERT_TRUE(subject.check());
    auto done = subject.download_and_install({});
    ASSERT_FALSE(done) << test.name;
    EXPECT_EQ(done.error(), test.error) << test.name;
    EXPECT_FALSE(subject.restart_program());
    expect_nothing_installed();
  }
}

// The cap is 100 bytes and the package is larger, so the transfer is refused midway with "package
// too large" and nothing is installed.
TEST_F(FeedUpdaterTest, APackageBeyondTheLimitIsCutOff) {
  ASSERT_GT(transport_->bodies[kPackageUrl].size(), 100u);
  FeedUpdater subject = updater({}, 100);
  ASSERT_TRUE(subject.check());
  auto done = subject.download_and_install({});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "download failed: package too large");
  expect_nothing_installed();
}

// Counts the entries of /proc/self/fd. The iterator's own descriptor is counted in every call, so
// comparisons between calls stay fair.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// A held package keeps one descriptor open. Each new download must release the one it replaces,
// and install releases it too.
TEST_F(FeedUpdaterTest, RepeatedUpdatesKeepNoDescriptorOpen) {
  FeedUpdater subject = updater();
  ASSERT_TRUE(subject.check());
  ASSERT_TRUE(subject.download({}));  // one package held
  const std::size_t before = open_descriptors();
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(subject.download({}));  // replaces the held one
  }
  EXPECT_EQ(open_descriptors(), before);
  ASSERT_TRUE(subject.install());
  // before was measured with one package held, so after install the count drops by exactly one.
  EXPECT_EQ(open_descriptors(), before - 1);
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove(root_ + "/current");
    std::filesystem::create_directory_symlink("versions/0.1.16", root_ + "/current");
    ASSERT_TRUE(subject.download_and_install({}));
  }
  EXPECT_EQ(open_descriptors(), before - 1);
}

// With chunk 1000, the events are Started, then one Progress per chunk of at most 1000 bytes that
// together sum to the package size, then Finished. The content_length follows send_length.
TEST_F(FeedUpdaterTest, ProgressArrivesInOrderWithAndWithoutALength) {
  const std::uint64_t size = transport_->bodies[kPackageUrl].size();
  for (bool with_length : {true, false}) {
    transport_->send_length = with_length;
    transport_->chunk = 1000;
    std::filesystem::remove(root_ + "/current");
    std::filesystem::create_directory_symlink("versions/0.1.16", root_ + "/current");
    FeedUpdater subject = updater();
    ASSERT_TRUE(subject.check());
    std::vector<UpdateProgress> events;
    ASSERT_TRUE(subject.download_and_install([&](const UpdateProgress& event) { events.push_back(event); }));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, UpdateProgress::Kind::Started);
    EXPECT_EQ(events.front().content_length, with_length ? std::optional<std::uint64_t>(size) : std::nullopt);
    EXPECT_EQ(events.back().kind, UpdateProgress::Kind::Finished);
    std::uint64_t total = 0;
    // Skips the first and last events, so only the middle Progress events are summed.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, UpdateProgress::Kind::Progress);
      EXPECT_LE(events[i].chunk_length, 1000u);
      total += events[i].chunk_length;
    }
    EXPECT_EQ(total, size);
  }
}

// The first install is held inside its transfer while the main thread checks that a second install
// and install() are refused and that check() still answers.
TEST_F(FeedUpdaterTest, OneUpdateAtATimeWhileChecksGoOn) {
  FeedUpdater subject = updater();
  ASSERT_TRUE(subject.check());
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  transport_->chunk = 64;
  // inside is set before spinning, so the main thread knows the worker is mid-transfer and the
  // update is under way.
  transport_->during_stream = [&] {
    inside = true;
    while (!release) std::this_thread::yield();
  };
  std::thread first([&] { EXPECT_TRUE(subject.download_and_install({})); });
  while (!inside) std::this_thread::yield();
  auto second = subject.download_and_install({});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "an update is already in progress");
  EXPECT_FALSE(subject.install());
  // A check during the install answers and replaces the held offer only.
  publish("0.1.16", "x");
  auto offer = subject.check();
  ASSERT_TRUE(offer);
  EXPECT_FALSE(*offer);
  // Releasing the held transfer lets the first install finish before join.
  release = true;
  first.join();
  EXPECT_EQ(testing::current_target(root_), "versions/0.1.17");
}

}  // namespace
}  // namespace orvex::client::update
