// Finding the `orvex-runtime` executable: an explicit override, the client's
// own folder, a packaged-install root, and (developer builds only) the
// build-output folders of a source checkout.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports/runtime_link.hpp"

namespace orvex::client::runtime_link {

// Where the locator looks; read from the process by default, replaced in
// tests.
struct LocatorInputs {
  // An environment variable's value; none when unset or not valid UTF-8.
  std::function<std::optional<std::string>(const char* name)> env;
  // The client's own executable (/proc/self/exe); none when unreadable.
  std::function<std::optional<std::string>()> self_exe;
  // The developer fallback's output folders, in order; empty in release
  // builds, where the fallback does not exist.
  std::function<std::vector<std::string>()> developer_folders;
};

LocatorInputs process_locator_inputs();

// The first of folder/orvex-runtime, folder/runtime/orvex-runtime and
// folder/usr/bin/orvex-runtime that is a file.
std::optional<std::string> find_runtime_in_dir(const std::string& folder);

// Whether `path` is ".../target/{debug,release}/orvex-runtime" (the first
// and last names in any ASCII case).
bool is_build_output_path(const std::string& path);

std::expected<std::string, runtime_error::BinaryNotFound> locate_runtime_binary(
    const LocatorInputs& inputs = process_locator_inputs());

}  // namespace orvex::client::runtime_link
