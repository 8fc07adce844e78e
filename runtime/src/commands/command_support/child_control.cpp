/*
 * Turns an OS error number from waiting on or killing a child into an IO_ERROR runtime error. The
 * details carry the error's kind.
 */
#include "commands/command_support/child_control.hpp"

#include "messages/runtime_messages.hpp"
#include "platform/child_race.hpp"

namespace orvex::runtime {

protocol::RuntimeError process_io_error(int error_number) {
  return protocol::with_details(
      protocol::runtime_error(protocol::ErrorCode::IoError, messages::process_not_started(protocol::os_error_text(error_number))),
      protocol::Json{{"kind", protocol::io_error_kind(error_number)}});
}

protocol::RuntimeError kill_tree_error(int error_number) {
  return protocol::with_details(protocol::runtime_error(protocol::ErrorCode::IoError,
                                    messages::kill_tree_failed(protocol::os_error_text(error_number))),
                      protocol::Json{{"kind", protocol::io_error_kind(error_number)}, {"reason", "kill_tree_failed"}});
}

protocol::Result<ExitStatus> wait_child(const ChildHandle& child) {
  auto status = child.wait();
  // A failed wait yields the platform's error number, which becomes process_io_error.
  if (!status) return fail(process_io_error(status.error()));
  return *status;
}

protocol::Status kill_tree(const ChildHandle& child, std::chrono::milliseconds wait_limit) {
  // The platform call kills the tree and also waits up to wait_limit. Any error number it reports
  // becomes kill_tree_error.
  if (auto killed = platform::kill_tree_and_wait(child, wait_limit); !killed)
    return fail(kill_tree_error(killed.error()));
  return {};
}

}  // namespace orvex::runtime
