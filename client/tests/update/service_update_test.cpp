// The update against the stand-in service's feed over HTTPS: offers, a
// signed package installed, refused packages leaving everything as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/scoped_env.hpp"
#include "temp_folder.hpp"
#include "testing/test_service.hpp"
#include "text/base64_encode.hpp"
#include "update/feed_updater.hpp"
#include "update/https_feed_transport.hpp"
#include "update_fixture.hpp"

namespace orvex::client::update {
namespace {

using testing::TempFolder;

// The package lives under updates/files with this name, so rewriting that file changes what the
// service serves.
constexpr const char* kPackageName = "orvex-0.1.17.tar.gz";

class ServiceUpdateTest : public ::testing::Test {
 protected:
  // The service starts with TLS. Its CA certificate is then written and SSL_CERT_FILE is pointed
  // at it, so HttpsFeedTransport accepts the service's certificate.
  void SetUp() override {
    key_ = testing::make_test_key(folder_.path());
    root_ = folder_.path() + "/root";
    running_ = testing::make_installed_root(root_, "0.1.16");
    updates_ = folder_.path() + "/updates";
    testing::write_tar_gz(package_file(), testing::app_entries("0.1.17"));
    auto options = service::TestService::fast_options();
    options.tls = true;
    options.updates_dir = updates_;
    options.log = [](const std::string&) {};
    service_ = std::make_unique<service::TestService>(options);
    ASSERT_TRUE(service_->start());
    testing::write_file(folder_.file("ca.pem"), service_->ca_certificate_pem());
    trust_.emplace("SSL_CERT_FILE", folder_.file("ca.pem").c_str());
  }

  std::string package_file() const { return updates_ + "/files/" + kPackageName; }

  // The feed goes to updates/latest.json, and its package URL is built from the running service's
  // base URL.
  void publish(const std::string& version, const std::string& signature, const char* platform = "linux-x86_64") {
    nlohmann::json feed = {
        {"version", version},
        {"notes", "Notes of " + version},
        {"pub_date", "2026-12-17T10:00:00Z"},
        {"platforms",
         {{platform,
           {{"url", service_->base_url() + "/updates/files/" + kPackageName},
            {"signature", text::base64_encode(signature)}}}}}};
    testing::write_file(updates_ + "/latest.json", feed.dump());
  }

  // Each updater gets its own HttpsFeedTransport with the given limits. Only the refusal tests
  // pass package limits.
  FeedUpdater updater(TransportLimits limits = {}) {
    UpdaterSettings settings;
    settings.endpoint = service_->base_url() + "/updates/latest.json";
    settings.public_key = key_.setting;
    settings.current_version = "0.1.16";
    settings.install_root = root_;
    settings.running_program = running_;
    return FeedUpdater(settings, std::make_shared<HttpsFeedTransport>(limits));
  }

  void expect_nothing_installed() {
    EXPECT_EQ(testing::current_target(root_), "versions/0.1.16");
    EXPECT_EQ(testing::folder_names(root_ + "/versions"), std::vector<std::string>{"0.1.16"});
    // Only current and versions may exist under the root, so a refused download leaves nothing
    // staged beside them.
    EXPECT_EQ(testing::folder_names(root_), (std::vector<std::string>{"current", "versions"}));
  }

  TempFolder folder_;
  testing::TestKey key_;
  std::string root_;
  std::string running_;
  std::string updates_;
  std::unique_ptr<service::TestService> service_;
  std::optional<testing::ScopedEnv> trust_;
};

TEST_F(ServiceUpdateTest, OffersOnlyANewerVersionForThisPlatform) {
  FeedUpdater subject = updater();
  publish("0.1.17", "x");
  auto offer = subject.check();
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(*offer);
  EXPECT_EQ((*offer)->version, "0.1.17");
  EXPECT_EQ((*offer)->notes, "Notes of 0.1.17");
  for (const char* version : {"0.1.15", "0.1.16"}) {
    publish(version, "x");
    offer = subject.check();
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_FALSE(*offer) << version;
  }
  publish("0.1.17", "x", "darwin-aarch64");
  offer = subject.check();
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_FALSE(*offer);
}

// No latest.json has been written, so the service answers 404 and the check's error carries that
// status.
TEST_F(ServiceUpdateTest, AFeedTheServiceDoesNotHaveFailsTheCheck) {
  FeedUpdater subject = updater();
  auto offer = subject.check();
  ASSERT_FALSE(offer);
  EXPECT_NE(offer.error().find("404"), std::string::npos) << offer.error();
}

TEST_F(ServiceUpdateTest, SignedPackagesOfBothFormsInstallWithProgress) {
  const auto size = testing::read_file(package_file()).size();
  for (bool legacy : {false, true}) {
    std::filesystem::remove(root_ + "/current");
    std::filesystem::create_directory_symlink("versions/0.1.16", root_ + "/current");
    publish("0.1.17", testing::sign_file(key_, package_file(), legacy));
    FeedUpdater subject = updater();
    ASSERT_TRUE(subject.check());
    std::vector<UpdateProgress> events;
    auto done = subject.download_and_install([&](const UpdateProgress& event) { events.push_back(event); });
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(testing::current_target(root_), "versions/0.1.17");
    EXPECT_EQ(testing::read_file(root_ + "/current/orvex-client"), "#!/bin/sh\necho client 0.1.17\n");
    EXPECT_EQ(subject.restart_program(), root_ + "/current/orvex-client");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, UpdateProgress::Kind::Started);
    // The service sends a length, so Started carries the exact file size.
    EXPECT_EQ(events.front().content_length, size);
    EXPECT_EQ(events.back().kind, UpdateProgress::Kind::Finished);
  }
}

// Each case rewrites the served file and publishes its own signature, and at most one fault is set
// on the package route.
TEST_F(ServiceUpdateTest, RefusedDownloadsInstallNothing) {
  const auto other = testing::make_test_key(folder_.path(), "other");
  const std::string good = testing::read_file(package_file());
  std::string flipped = good;
  flipped[flipped.size() / 3] ^= 1;
  std::string commented = testing::sign_file(key_, package_file(), false, "timestamp:1");
  commented.replace(commented.find("timestamp:1"), 11, "timestamp:2");
  struct Case {
    const char* name;
    std::string signature;
    std::string served;
    std::optional<service::Fault> fault;
    const char* error;
  };
  const Case cases[] = {
      {"wrong key", testing::sign_file(other, package_file(), false), good, {}, "signature made with another key"},
      {"changed byte", testing::sign_file(key_, package_file(), false), flipped, {}, "signature verification failed"},
      {"trusted comment changed", commented, good, {}, "trusted comment signature verification failed"},
      {"one byte short", testing::sign_file(key_, package_file(), true), good, service::Fault::invalid_json(),
       "signature verification failed"},
      {"body never comes", testing::sign_file(key_, package_file(), false), good, service::Fault::stall_after_headers(),
       "download failed: the body did not arrive within 300 ms"},
      {"not found", testing::sign_file(key_, package_file(), false), "", service::Fault::status_reply(404, "{}"),
       "download failed: the server answered with status 404"},
  };
  for (const auto& test : cases) {
    publish("0.1.17", test.signature);
    testing::write_file(package_file(), test.served);
    // Faults are cleared first, so a fault from the previous case does not carry over.
    service_->clear_faults();
    if (test.fault) service_->inject("GET /updates/files/{id}", *test.fault);
    // The 300 ms package limit is the figure that appears in the error of the "body never comes"
    // case.
    FeedUpdater subject = updater({.package = {std::chrono::seconds(5), std::chrono::milliseconds(300)}});
    ASSERT_TRUE(subject.check()) << test.name;
    auto done = subject.download_and_install({});
    ASSERT_FALSE(done) << test.name;
    EXPECT_EQ(done.error(), test.error) << test.name;
    EXPECT_FALSE(subject.restart_program()) << test.name;
    expect_nothing_installed();
  }
}

}  // namespace
}  // namespace orvex::client::update
