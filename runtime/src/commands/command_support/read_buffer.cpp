#include "commands/command_support/read_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace orvex::runtime {

namespace {

constexpr std::size_t kPage = 4096;

}  // namespace

void PageBuffer::reserve(std::size_t size, std::size_t keep) {
  if (size <= capacity_) return;
  // Doubling, so a file that grows while it is read costs few copies.
  const std::size_t wanted = std::max(size, capacity_ * 2);
  const std::size_t rounded = (wanted + kPage - 1) / kPage * kPage;
  std::unique_ptr<char, Free> grown(static_cast<char*>(std::aligned_alloc(kPage, rounded)));
  if (!grown) throw std::bad_alloc();
  if (keep > 0) std::memcpy(grown.get(), data_.get(), std::min(keep, capacity_));
  data_ = std::move(grown);
  capacity_ = rounded;
}

}  // namespace orvex::runtime
