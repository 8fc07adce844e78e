// Stands in for the client in the test of the child's life: starts one
// runtime child through the bridge, prints its process id and waits to be
// killed. Arguments: the runtime executable, the workspace.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "runtime_link/bridge.hpp"

int main(int argc, char** argv) {
  using namespace orvex::client::runtime_link;
  if (argc != 3) return 2;
  std::signal(SIGPIPE, SIG_IGN);
  auto bridge = RuntimeBridge::create(SandboxMode::Software);
  if (!bridge->start_child({argv[1], argv[2], true, std::chrono::seconds(20)})) return 1;
  std::cout << *bridge->child_pid() << std::endl;
  while (true) ::pause();
}
