// Browsing the workspace through the runtime: list folders, read and write
// files that an earlier listing returned. Every failure is reported in the
// answer's `error`; none rejects the call.
#pragma once

#include <string>

#include "browsing/browse_views.hpp"
#include "client_core.hpp"

namespace orvex::client {

inline constexpr std::string_view kBrowseRunId = "desktop_browse";

DesktopListView desktop_list(ClientCore& core, const std::string& path);
// The read's digest and truncation are remembered for a later write.
DesktopFileView desktop_read(ClientCore& core, const std::string& path);
// Refused while the path's last read was truncated; sends the last read's
// digest as expected_sha256, so a file changed meanwhile is a conflict.
DesktopFileView desktop_write(ClientCore& core, const std::string& path, const std::string& content);

// The failure text of a command_result frame: error.message when it is a
// string, else the compact JSON of `error`, else of the whole frame.
std::string browse_error_text(const protocol::Json& frame);

}  // namespace orvex::client
