// RequestTask: takes one request or cancel line from raw text to its written
// answer. A request line with a command_id and a request_id always ends in
// exactly one Response line; a cancel line, or a request without those ids,
// only leaves an audit record and one diagnostic.
#pragma once

#include <memory>
#include <string>

#include "dispatcher.hpp"
#include "ndjson_writer.hpp"

namespace orvex::runtime {

void run_request_task(std::string line, std::shared_ptr<Dispatcher> dispatcher,
                      std::shared_ptr<NdjsonWriter> writer);

}  // namespace orvex::runtime
