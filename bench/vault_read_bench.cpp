// Memory per vault call on the desktop's Secret Service: a read that loads the
// secret against `contains`, which finds the entry without loading it (every
// status snapshot asks whether the device credential is there), each run
// from a worker thread as the client's commands run. Prints the resident
// memory growth per call after the first few hundred calls.
//   with_private_keyring.sh vault_read_bench [calls]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/secret_vault.hpp"
#include "support/self_rss.hpp"

namespace {

// Bytes of resident memory each call adds, past a warm-up of 200 calls.
double growth_per_call(int calls, const std::function<bool()>& once) {
  double result = 0;
  std::thread([&] {
    for (int i = 0; i < 200; ++i) once();
    malloc_trim(0);
    const long before = orvex::bench::self_rss_kib();
    for (int i = 0; i < calls; ++i) {
      if (!once()) {
        std::fprintf(stderr, "the vault call failed\n");
        std::exit(1);
      }
    }
    malloc_trim(0);
    result = (orvex::bench::self_rss_kib() - before) * 1024.0 / calls;
  }).join();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
  orvex::client::platform::SecretServiceVault vault;
  const std::string client = "vault-bench-" + std::to_string(::getpid());
  if (!vault.store(client, "bench-credential")) {
    std::fprintf(stderr, "no Secret Service: run under a keyring\n");
    return 1;
  }
  auto read = [&] {
    auto secret = vault.read(client);
    return secret && *secret;
  };
  auto contains = [&] {
    auto found = vault.contains(client);
    return found && *found;
  };
  const double per_read = growth_per_call(calls, read);
  const double per_search = growth_per_call(calls, contains);
  vault.remove(client);
  std::printf("resident memory per call over %d calls: vault read (secret loaded) %+.0f bytes, "
              "contains (no secret loaded) %+.0f bytes\n", calls, per_read, per_search);
  return 0;
}
