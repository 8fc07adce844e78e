// One package download as the updater does it: streamed over HTTPS into an
// unnamed temporary file while hashed, then checked against its minisign
// signature. For update_download_bench.sh; exits 0 when the package verifies.
//   update_download_run URL SIGNATURE_FILE PUBLIC_KEY_FILE STAGING_FOLDER
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "update/https_feed_transport.hpp"
#include "update/minisign_format.hpp"
#include "update/package_download.hpp"

namespace {

std::string whole_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvex::client::update;
  if (argc != 5) {
    std::fprintf(stderr, "usage: update_download_run URL SIGNATURE_FILE PUBLIC_KEY_FILE STAGING_FOLDER\n");
    return 2;
  }
  auto key = parse_public_key_text(whole_file(argv[3]));
  if (!key) {
    std::fprintf(stderr, "%s\n", key.error().c_str());
    return 1;
  }
  HttpsFeedTransport transport;
  DownloadRequest request{argv[1], whole_file(argv[2]), argv[4]};
  auto package = download_package(transport, *key, request, {});
  if (!package) {
    std::fprintf(stderr, "%s\n", package.error().c_str());
    return 1;
  }
  return 0;
}
