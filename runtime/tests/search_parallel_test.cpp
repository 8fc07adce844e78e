// The code search on several threads: the same answer as on one thread over
// a generated tree where the limits end the search in the middle; the
// ordered runner under it (order, early end, exceptions); the process-wide
// bound on helper threads; a cancelled search.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/search/search_walk.hpp"
#include "commands/search/search_workers.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;
using testing::TempTree;

// A file of lines drawn from `lines`, with `hits` lines holding a match
// ("needle" in some spelling) among them.
std::string generated_file(std::mt19937& random, int hits) {
  static const std::vector<std::string> plain = {
      "int value = compute(a, b);", "\t// nothing to see", "", "  return 0;", "ğüş çalışma satırı",
      "struct item { int x; };", "needless to say", "if (x) {\r"};
  static const std::vector<std::string> matching = {
      "needle here", "two needle and needle", "NEEDLE shouted", "  void needle() {", "x = Needle;",
      "ğ needle ü", "needle_suffix needle"};
  std::vector<std::string> lines;
  const int count = static_cast<int>(random() % 40) + hits;
  for (int i = 0; i < count; ++i) lines.push_back(plain[random() % plain.size()]);
  for (int i = 0; i < hits; ++i) {
    lines[random() % lines.size()] = matching[random() % matching.size()];
  }
  std::string content;
  for (const std::string& line : lines) content += line + "\n";
  return content;
}

// About 400 files in nested folders: most text with 0 to 12 matching lines,
// some binary, some not UTF-8, some over the size limit of the cases below.
void build_tree(const TempTree& tree, const std::string& root) {
  std::mt19937 random(20240611);
  for (int i = 0; i < 400; ++i) {
    const std::string folder = "d" + std::to_string(i % 7) + "/e" + std::to_string(i % 5);
    const std::string path = root + "/" + folder + "/f" + std::to_string(i) + ".c";
    std::string content = generated_file(random, static_cast<int>(random() % 13));
    switch (random() % 20) {
      case 0: content += std::string(1, '\0') + "needle\n"; break;
      case 1: content += "\xff needle\n"; break;
      case 2: while (content.size() < 9000) content += "needle padding line\n"; break;
      default: break;
    }
    tree.file(path.substr(tree.base().size() + 1), content);
  }
}

struct ParallelCase {
  std::string name;
  SearchMode mode;
  std::string query;
  bool case_sensitive;
  SearchLimits limits;
};

void PrintTo(const ParallelCase& c, std::ostream* os) { *os << c.name; }

SearchLimits limits(std::uint32_t max_matches, std::uint32_t per_file, std::uint32_t max_files,
                    std::uint64_t max_bytes, std::uint32_t context) {
  return SearchLimits{max_matches, per_file, max_files, max_bytes, 200, context, context};
}

class ParallelSearch : public ::testing::TestWithParam<ParallelCase> {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempTree();
    root_ = tree_->dir("ws");
    build_tree(*tree_, root_);
  }
  static void TearDownTestSuite() { delete tree_; }

  static inline TempTree* tree_ = nullptr;
  static inline std::string root_;
};

TEST_P(ParallelSearch, SameAnswerAsOneThread) {
  const ParallelCase& c = GetParam();
  auto pattern = compile_search_pattern(c.mode, c.query, c.case_sensitive);
  ASSERT_TRUE(pattern.has_value());
  const auto search = [&](std::size_t threads) {
    return run_search(root_, root_, ".", c.query, std::nullopt, *pattern, c.limits, 60s,
                      SearchRun{.max_threads = threads});
  };
  const protocol::Result<SearchResult> reference = search(1);
  ASSERT_TRUE(reference.has_value()) << reference.error().message;
  // The limits end the search before the last file: the merge, not the
  // end of the files, decides where it stops.
  EXPECT_TRUE(reference->truncated);
  EXPECT_FALSE(reference->timed_out);
  ASSERT_FALSE(reference->hits.empty());
  EXPECT_LT(reference->scanned_files + reference->skipped_files, 400u);
  for (const std::size_t threads : {2, 3, 8, 16}) {
    for (int round = 0; round < 4; ++round) {
      const protocol::Result<SearchResult> parallel = search(threads);
      ASSERT_TRUE(parallel.has_value()) << parallel.error().message;
      ASSERT_EQ(*parallel, *reference) << threads << " threads, round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelSearch,
    ::testing::Values(
        ParallelCase{"LiteralMaxMatches", SearchMode::Literal, "needle", true, limits(200, 50, 10000, 1 << 20, 0)},
        ParallelCase{"LiteralPerFileAndSize", SearchMode::Literal, "needle", true, limits(200, 2, 10000, 4096, 1)},
        ParallelCase{"FoldedLiteral", SearchMode::Literal, "NeEdLe", false, limits(150, 5, 10000, 1 << 20, 2)},
        ParallelCase{"Regex", SearchMode::Regex, "\\bneedle\\b", false, limits(180, 50, 10000, 1 << 20, 0)},
        ParallelCase{"Symbol", SearchMode::Symbol, "needle", true, limits(120, 3, 10000, 1 << 20, 1)},
        ParallelCase{"MaxFiles", SearchMode::Literal, "needle", true, limits(200, 1, 90, 1 << 20, 0)}),
    [](const auto& info) { return info.param.name; });

// The ordered runner: every index produced once, consumed in order after its
// produce, never more than the window ahead.
TEST(RunOrdered, ConsumesInOrderWithinTheWindow) {
  constexpr std::size_t kCount = 5000, kWindow = 24;
  std::vector<std::atomic<int>> produced(kCount);
  std::atomic<std::size_t> consumed_upto{0};
  std::atomic<bool> ahead{false};
  std::vector<std::size_t> order;
  run_ordered(
      kCount, 7, kWindow,
      [&](std::size_t, std::size_t index) {
        if (index >= consumed_upto.load() + kWindow) ahead = true;
        produced[index].fetch_add(1);
      },
      [&](std::size_t index) {
        EXPECT_EQ(produced[index].load(), 1);
        order.push_back(index);
        consumed_upto = index + 1;
        return true;
      });
  EXPECT_FALSE(ahead.load());
  ASSERT_EQ(order.size(), kCount);
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i);
  EXPECT_EQ(search_helpers_running(), 0u);
}

TEST(RunOrdered, StopsAfterAFalseConsumeAndRethrowsAProduceError) {
  std::vector<std::size_t> order;
  std::atomic<std::size_t> highest{0};
  run_ordered(
      1000, 5, 16,
      [&](std::size_t, std::size_t index) {
        std::size_t seen = highest.load();
        while (index > seen && !highest.compare_exchange_weak(seen, index)) {
        }
      },
      [&](std::size_t index) {
        order.push_back(index);
        return index < 100;
      });
  EXPECT_EQ(order.size(), 101u);
  EXPECT_LT(highest.load(), 101u + 16u);

  const auto failing = [] {
    run_ordered(
        1000, 5, 16,
        [](std::size_t, std::size_t index) {
          if (index == 300) throw std::runtime_error("produce failed");
        },
        [](std::size_t) { return true; });
  };
  EXPECT_THROW(failing(), std::runtime_error);
  EXPECT_EQ(search_helpers_running(), 0u);
}

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// `count` files "needle" in ten folders below `ws`; its path.
std::string needle_tree(const TempTree& tree, int count) {
  for (int i = 0; i < count; ++i) tree.file("ws/d" + std::to_string(i % 10) + "/f" + std::to_string(i), "a needle\n");
  return tree.path("ws");
}

// Many searches at once, each asking for many threads: the helpers of all
// of them together never pass the budget.
TEST(SearchThreads, ConcurrentSearchesShareOneBoundedBudget) {
  TempTree tree;
  const std::string root = needle_tree(tree, 300);
  auto pattern = compile_search_pattern(SearchMode::Literal, "needle", true);
  ASSERT_TRUE(pattern.has_value());
  const std::size_t before = thread_count();
  constexpr std::size_t kSearches = 12;
  std::atomic<bool> done{false};
  std::size_t most_helpers = 0, most_threads = 0;
  std::thread sampler([&] {
    while (!done.load()) {
      most_helpers = std::max(most_helpers, search_helpers_running());
      most_threads = std::max(most_threads, thread_count());
    }
  });
  std::vector<std::thread> searches;
  std::atomic<int> failures{0};
  for (std::size_t i = 0; i < kSearches; ++i) {
    searches.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        auto result = run_search(root, root, ".", "needle", std::nullopt, *pattern,
                                 SearchLimits{200, 50, 10000, 1 << 20, 200, 0, 0}, 60s, SearchRun{.max_threads = 64});
        if (!result || result->hits.size() != 200) ++failures;
      }
    });
  }
  for (std::thread& search : searches) search.join();
  done = true;
  sampler.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(most_helpers, search_helper_budget());
  // A joined thread can stay listed in /proc for a moment while the kernel
  // finishes its exit, so the helpers of one budget may overlap with those of
  // the next: the bound is two budgets, far below one thread per file.
  EXPECT_LE(most_threads, before + 1 + kSearches + 2 * search_helper_budget());
  EXPECT_EQ(search_helpers_running(), 0u);
}

// A cancelled search searches no further file.
TEST(SearchThreads, CancelledSearchSearchesNoFurtherFile) {
  TempTree tree;
  const std::string root = needle_tree(tree, 50);
  auto pattern = compile_search_pattern(SearchMode::Literal, "needle", true);
  ASSERT_TRUE(pattern.has_value());
  const SearchRun run{.cancel = JobCancelFlag{}};
  run.cancel->set();
  auto result = run_search(root, root, ".", "needle", std::nullopt, *pattern, SearchLimits{}, 60s, run);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->scanned_files, 0u);
  EXPECT_TRUE(result->hits.empty());
  EXPECT_TRUE(result->truncated);
}

}  // namespace
}  // namespace orvex::runtime
