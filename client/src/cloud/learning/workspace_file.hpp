// Opening a workspace file for reading by its path relative to the root's
// descriptor. The object is first opened without access (O_PATH) and only
// reopened for reading once it is known to be a regular file, so no FIFO,
// socket or device is ever opened by its driver.
#pragma once

#include <expected>
#include <string>

#include "platform/open_beneath.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::client::cloud {

struct FileOpenFault {
  int error_number = 0;  // the errno of the failed open; 0: not a regular file
};

std::expected<platform::UniqueFd, FileOpenFault> open_regular_beneath(int root_fd, const std::string& relative,
                                                                      platform::BeneathLinks links);

}  // namespace orvex::client::cloud
