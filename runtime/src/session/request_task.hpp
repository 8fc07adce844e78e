// RequestTask: takes one parsed request or cancel line to its written
// answer. A request line with a command_id and a request_id always ends in
// exactly one Response line; a cancel line, or a request without those ids,
// only leaves an audit record and one diagnostic.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pipeline/dispatcher.hpp"
#include "protocol/ndjson_writer.hpp"

namespace orvex::runtime {

// `value` is the line parsed (a JSON object), `raw_len` the line's length.
void run_request_task(protocol::Json value, std::uint64_t raw_len, std::shared_ptr<Dispatcher> dispatcher,
                      std::shared_ptr<protocol::NdjsonWriter> writer);

}  // namespace orvex::runtime
