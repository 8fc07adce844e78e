// An in-memory vault: entries by client id, a count of calls, and an error
// text that makes every call fail while it is set.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "ports/vault.hpp"

namespace orvex::client::testing {

class MemoryVault : public Vault {
 public:
  std::expected<std::optional<std::string>, std::string> read(const std::string& id) override {
    std::lock_guard lock(mutex_);
    ++reads;
    if (!failure.empty()) return std::unexpected(failure);
    auto it = entries.find(id);
    return it == entries.end() ? std::nullopt : std::optional(it->second);
  }
  std::expected<void, std::string> store(const std::string& id, const std::string& credential) override {
    std::lock_guard lock(mutex_);
    ++writes;
    if (!failure.empty()) return std::unexpected(failure);
    entries[id] = credential;
    return {};
  }
  std::expected<void, std::string> remove(const std::string& id) override {
    std::lock_guard lock(mutex_);
    ++writes;
    if (!failure.empty()) return std::unexpected(failure);
    entries.erase(id);
    return {};
  }

  std::map<std::string, std::string> entries;
  std::string failure;
  std::atomic<int> reads{0};
  std::atomic<int> writes{0};

 private:
  std::mutex mutex_;
};

}  // namespace orvex::client::testing
