/*
 * Parses directory.list parameters: unknown keys are refused, then each field is read in turn into
 * ListParams, the two flags defaulting to false and the two counts required to be positive when
 * given.
 */
#include "commands/files/list_params.hpp"

#include "commands/command_support/param_fields.hpp"

namespace orvex::runtime {

protocol::Result<ListParams> parse_list_params(const protocol::Json& params) {
  ListParams result;
  const protocol::Status status = read_in_order(
      [&] {
        return check_param_keys(
            params, {"path", "recursive", "max_depth", "include_hidden", "max_entries"});
      },
      [&] { return store(optional_text_param(params, "path"), result.path); },
      [&] { return store(bool_param(params, "recursive", false), result.recursive); },
      [&] { return store(positive_int_param(params, "max_depth"), result.max_depth); },
      [&] { return store(bool_param(params, "include_hidden", false), result.include_hidden); },
      [&] { return store(positive_int_param(params, "max_entries"), result.max_entries); });
  // On a failed status the partly filled result is discarded.
  if (!status) return fail(status.error());
  return result;
}

}  // namespace orvex::runtime
