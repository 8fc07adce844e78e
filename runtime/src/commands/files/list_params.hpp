// Parameter reader of directory.list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct ListParams {
  std::optional<std::string> path;  // none: the workspace root
  bool recursive = false;
  std::optional<std::uint64_t> max_depth;  // at least 1; default and cap applied later
  bool include_hidden = false;
  std::optional<std::uint64_t> max_entries;  // at least 1; default and cap applied later

  bool operator==(const ListParams&) const = default;
};

protocol::Result<ListParams> parse_list_params(const protocol::Json& params);

}  // namespace orvex::runtime
