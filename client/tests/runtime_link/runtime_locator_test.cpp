// The runtime locator over a fake environment and real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "runtime_link/runtime_locator.hpp"
#include "temp_tree.hpp"

namespace orvex::client::runtime_link {
namespace {

// Fixture that feeds locate_runtime_binary a fake environment map, an optional path for the
// client's own executable, and developer folders. Each test edits these between calls, while the
// candidate files are created in a real temporary tree.
class Locator : public ::testing::Test {
 protected:
  // The three lambdas capture this, so each later locate() sees the current env, self_exe and
  // developer values. A name missing from env yields nullopt, not an empty string, which keeps an
  // unset variable distinct from one set to "".
  LocatorInputs inputs() {
    return {[this](const char* name) -> std::optional<std::string> {
              auto found = env.find(name);
              if (found == env.end()) return std::nullopt;
              return found->second;
            },
            [this]() -> std::optional<std::string> { return self_exe; }, [this] { return developer; }};
  }
  // Flattens the expected result into one string, either the found path or "error: " plus the
  // error text, so each expectation is a single string comparison.
  std::string locate() {
    auto found = locate_runtime_binary(inputs());
    return found ? *found : "error: " + found.error().text;
  }

  platform::testing::TempTree tree;
  std::map<std::string, std::string> env;
  std::optional<std::string> self_exe;
  std::vector<std::string> developer;
};

// A directory or an empty value in ORVEX_RUNTIME_BIN fails at once, even though a runtime sits
// beside the client executable. That runtime is found only after the variable is erased.
TEST_F(Locator, ExplicitOverrideWinsOrFailsAtOnce) {
  const std::string beside = tree.file("app/orvex-runtime");
  self_exe = tree.path("app/orvex-client");
  env["ORVEX_RUNTIME_BIN"] = tree.dir("folder");
  EXPECT_EQ(locate(), "error: " + tree.path("folder"));
  env["ORVEX_RUNTIME_BIN"] = "";
  EXPECT_EQ(locate(), "error: ");
  env["ORVEX_RUNTIME_BIN"] = tree.file("custom/runtime-bin");
  EXPECT_EQ(locate(), tree.path("custom/runtime-bin"));
  env.erase("ORVEX_RUNTIME_BIN");
  EXPECT_EQ(locate(), beside);
}

// The path built is refused. The path capital differs only in the capital R of "Release", and it
// is accepted.
TEST_F(Locator, BuildOutputPathsAreRefusedOnlyWithExactlyOne) {
  const std::string built = tree.file("TARGET/release/ORVEX-RUNTIME");
  const std::string capital = tree.file("TARGET/Release/ORVEX-RUNTIME");
  env["ORVEX_RUNTIME_BIN"] = built;
  // Only the exact value "1" turns the refusal on. With "true" or " 1" (leading space), the
  // build-output path is still returned.
  for (const char* value : {"true", " 1"}) {
    env["ORVEX_REQUIRE_PACKAGED_RUNTIME"] = value;
    EXPECT_EQ(locate(), built);
  }
  env["ORVEX_REQUIRE_PACKAGED_RUNTIME"] = "1";
  EXPECT_EQ(locate(), "error: ORVEX_REQUIRE_PACKAGED_RUNTIME=1 refuses target/** path: " + built);
  env["ORVEX_RUNTIME_BIN"] = capital;
  EXPECT_EQ(locate(), capital);
  EXPECT_FALSE(is_build_output_path("orvex-runtime"));
  EXPECT_TRUE(is_build_output_path("/x/target/debug/orvex-runtime"));
}

// As the tree grows, the order of precedence is: dir/orvex-runtime, then
// dir/runtime/orvex-runtime, then dir/usr/bin/orvex-runtime. The .exe name is never chosen here.
TEST_F(Locator, SearchOrderInAFolder) {
  tree.file("pkg/usr/bin/orvex-runtime");
  tree.file("pkg/orvex-runtime.exe");
  EXPECT_EQ(*find_runtime_in_dir(tree.path("pkg")), tree.path("pkg/usr/bin/orvex-runtime")) << "no .exe names";
  tree.file("pkg/runtime/orvex-runtime");
  EXPECT_EQ(*find_runtime_in_dir(tree.path("pkg")), tree.path("pkg/runtime/orvex-runtime"));
  tree.file("pkg/orvex-runtime");
  EXPECT_EQ(*find_runtime_in_dir(tree.path("pkg")), tree.path("pkg/orvex-runtime"));
  tree.dir("empty/orvex-runtime");
  EXPECT_FALSE(find_runtime_in_dir(tree.path("empty"))) << "a folder is no runtime";
}

// A runtime beside the client beats ORVEX_PACKAGE_ROOT. A package root that lacks the runtime
// falls through to the developer folders, which are searched in list order. With the packaged flag
// set to "1", each fallback becomes a distinct error instead.
TEST_F(Locator, PackageRootAndTheDeveloperFallback) {
  self_exe = tree.path("app/orvex-client");
  tree.file("root/orvex-runtime");
  env["ORVEX_PACKAGE_ROOT"] = tree.path("root");
  EXPECT_EQ(locate(), tree.path("root/orvex-runtime"));
  tree.file("app/orvex-runtime");
  EXPECT_EQ(locate(), tree.path("app/orvex-runtime")) << "beside the client wins";

  std::filesystem::remove(tree.path("app/orvex-runtime"));
  env["ORVEX_PACKAGE_ROOT"] = tree.dir("nothing");
  developer = {tree.path("dev1"), tree.path("dev2")};
  tree.file("dev2/orvex-runtime");
  EXPECT_EQ(locate(), tree.path("dev2/orvex-runtime")) << "an empty package root is skipped";
  tree.file("dev1/orvex-runtime");
  EXPECT_EQ(locate(), tree.path("dev1/orvex-runtime")) << "the override folder comes first";

  env["ORVEX_REQUIRE_PACKAGED_RUNTIME"] = "1";
  EXPECT_EQ(locate(), "error: packaged runtime missing under ORVEX_PACKAGE_ROOT=" + tree.path("nothing"));
  env.erase("ORVEX_PACKAGE_ROOT");
  EXPECT_EQ(locate(), "error: ORVEX_REQUIRE_PACKAGED_RUNTIME=1: refusing repo target/** fallback");
  env.erase("ORVEX_REQUIRE_PACKAGED_RUNTIME");
  developer.clear();
  EXPECT_EQ(locate(), "error: build orvex-runtime, set ORVEX_RUNTIME_BIN, or install packaged runtime");
}

// Developer folders from the real process inputs are non-empty only when the build defines
// ORVEX_EXPECT_DEVELOPER_FALLBACK.
TEST(LocatorBuild, DeveloperFallbackExistsOnlyInDeveloperBuilds) {
  const auto folders = process_locator_inputs().developer_folders();
#ifdef ORVEX_EXPECT_DEVELOPER_FALLBACK
  EXPECT_FALSE(folders.empty());
#else
  EXPECT_TRUE(folders.empty());
#endif
}

}  // namespace
}  // namespace orvex::client::runtime_link
