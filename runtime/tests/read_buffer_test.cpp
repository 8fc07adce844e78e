// The page-aligned read buffer: aligned after every growth, keeping what it
// was asked to keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "commands/command_support/read_buffer.hpp"

namespace orvex::runtime {
namespace {

TEST(PageBuffer, GrowsAlignedAndKeepsItsFirstBytes) {
  PageBuffer buffer;
  std::string written;
  for (const std::size_t size : {1u, 100u, 4096u, 4097u, 70000u, 1u << 20}) {
    buffer.reserve(size, written.size());
    ASSERT_GE(buffer.capacity(), size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 4096, 0u);
    ASSERT_EQ(std::string(buffer.data(), written.size()), written);
    written.resize(size);
    for (std::size_t i = 0; i < size; ++i) written[i] = static_cast<char>('a' + (i * 7 + size) % 26);
    std::memcpy(buffer.data(), written.data(), size);
  }
  const char* before = buffer.data();
  buffer.reserve(10, 10);  // smaller: nothing moves
  EXPECT_EQ(buffer.data(), before);
}

}  // namespace
}  // namespace orvex::runtime
