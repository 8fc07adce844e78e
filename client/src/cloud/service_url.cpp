#include "cloud/service_url.hpp"

namespace orvex::client::cloud {

std::string service_url(std::string_view base_url, std::string_view path) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  std::string url(base_url);
  url += path;
  return url;
}

}  // namespace orvex::client::cloud
