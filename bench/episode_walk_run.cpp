// The learning episode draft over a folder, from the command line, for
// episode_walk_bench.sh: prints the counts, or with --artifacts the paths of
// the files the draft read (so the yardstick can read the same files).
#include <cstdio>
#include <cstring>
#include <string>

#include "cloud/learning/episode_draft.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: episode_walk_run FOLDER [--artifacts]\n");
    return 2;
  }
  orvex::client::cloud::DraftInputs inputs{std::string(argv[1]), {}, std::nullopt, std::nullopt};
  auto draft = orvex::client::cloud::build_episode_draft(inputs);
  if (!draft) {
    std::fprintf(stderr, "%s\n", draft.error().c_str());
    return 1;
  }
  if (argc > 2 && std::strcmp(argv[2], "--artifacts") == 0) {
    for (const auto& artifact : draft->artifacts) std::printf("%s\n", artifact.path.c_str());
    return 0;
  }
  std::printf("tree %zu artifacts %zu\n", draft->tree.size(), draft->artifacts.size());
  return 0;
}
