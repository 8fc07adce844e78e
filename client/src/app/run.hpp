// The client program: builds the window shell, the layers and the core,
// and runs the window until the application exits.
#pragma once

namespace orvex::client::app {

// The process's exit status.
int run(int argc, char** argv);

}  // namespace orvex::client::app
