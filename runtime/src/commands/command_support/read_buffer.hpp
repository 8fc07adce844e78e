// A growable byte buffer for file contents that starts on a page boundary.
// The kernel copies a file's cached pages to it at full speed: on some
// processors (measured here: AMD EPYC) a copy to an address that is not
// aligned like the page it comes from takes twice as long or more.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace orvex::runtime {

class PageBuffer {
 public:
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t capacity() const { return capacity_; }

  // Room for at least `size` bytes, the first `keep` kept; throws
  // std::bad_alloc when memory runs out.
  void reserve(std::size_t size, std::size_t keep);

 private:
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<char, Free> data_;
  std::size_t capacity_ = 0;
};

}  // namespace orvex::runtime
