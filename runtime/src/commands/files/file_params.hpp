// Parameter readers of file.read, file.write, file.patch and file.delete.
//
// Pure functions of the params value: the same value always gives the same
// record or the same first error. Paths are kept as the requester sent them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// Encoding of file content on the wire: "utf-8" (the default) or "base64".
enum class FileEncoding : std::uint8_t { Utf8, Base64 };

struct ReadParams {
  std::string path;
  FileEncoding encoding = FileEncoding::Utf8;
  std::optional<std::uint64_t> max_bytes;  // at least 1; capped later

  bool operator==(const ReadParams&) const = default;
};

struct WriteParams {
  std::string path;
  std::string content;  // as sent: UTF-8 text, or Base64 text
  FileEncoding encoding = FileEncoding::Utf8;
  bool create_dirs = false;
  bool overwrite = true;
  std::optional<std::string> expected_sha256;  // 64 lower-case hex digits

  bool operator==(const WriteParams&) const = default;
};

struct PatchEdit {
  std::string old;  // may be empty here; refused when the edit is applied
  std::string new_;  // the replacement (`new` on the wire)
  bool replace_all = false;

  bool operator==(const PatchEdit&) const = default;
};

struct PatchParams {
  std::string path;
  std::vector<PatchEdit> edits;  // in request order; may be empty
  std::optional<std::string> expected_sha256;

  bool operator==(const PatchParams&) const = default;
};

struct DeleteParams {
  std::string path;
  bool recursive = false;

  bool operator==(const DeleteParams&) const = default;
};

protocol::Result<ReadParams> parse_read_params(const protocol::Json& params);
protocol::Result<WriteParams> parse_write_params(const protocol::Json& params);
protocol::Result<PatchParams> parse_patch_params(const protocol::Json& params);
protocol::Result<DeleteParams> parse_delete_params(const protocol::Json& params);

// `value` nullptr, null or "utf-8" gives Utf8, "base64" Base64 (exact,
// case-sensitive); else "`encoding` `utf-8` veya `base64` olmalı".
protocol::Result<FileEncoding> parse_encoding(const protocol::Json* value);

// `expected_sha256` of `params`: none when absent; 64 ASCII hex digits are
// kept with A-F lowered.
protocol::Result<std::optional<std::string>> expected_sha256_param(const protocol::Json& params);

}  // namespace orvex::runtime
