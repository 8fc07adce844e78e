// orvex-service: the stand-in cloud service. Prints its base URL as the
// first line of standard output and serves until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <iostream>

#include "agent_factory.hpp"
#include "cli/command_line.hpp"
#include "service.hpp"
#include "state/atomic_file.hpp"

using namespace orvex::service;

int main(int argc, char** argv) {
  auto line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!line) {
    std::cerr << "orvex-service: " << line.error() << '\n' << kUsage << '\n';
    return 2;
  }
  // Signals are taken by sigwait below; every thread started later inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  AgentOptions agent;
  agent.scenarios_folder = line->scenarios;
  line->options.driver_factory = scripted_agent_factory(std::move(agent));
  auto service = Service::start(line->options);
  if (!service) {
    std::cerr << "orvex-service: " << service.error() << '\n';
    return 1;
  }
  if (line->ca_out) {
    if (auto written = write_file_atomically(*line->ca_out, (*service)->ca_certificate_pem()); !written) {
      std::cerr << "orvex-service: " << written.error() << '\n';
      return 1;
    }
  }
  std::cout << (*service)->base_url() << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  (*service)->stop();
  return 0;
}
