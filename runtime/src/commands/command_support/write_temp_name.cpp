/*
 * Draws and recognizes the temporary file names used by atomic writes: a fixed prefix, twelve
 * random letters or digits, and a fixed suffix. The recognizer checks the exact length, the frame
 * and the alphabet, so it accepts only names that random_temp_name can draw.
 */
#include "commands/command_support/write_temp_name.hpp"

#include <algorithm>
#include <random>

namespace orvex::runtime {

namespace {

constexpr std::string_view kPrefix = ".orvex-write-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomLength = 12;
constexpr std::string_view kNameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_name_letter(char c) { return kNameLetters.find(c) != std::string_view::npos; }

}  // namespace

std::string random_temp_name() {
  // Each thread seeds its own engine once from random_device, so threads never share or lock a
  // generator.
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kNameLetters.size() - 1);
  std::string name(kPrefix);
  for (std::size_t i = 0; i < kRandomLength; ++i) name += kNameLetters[pick(engine)];
  name += kSuffix;
  return name;
}

bool is_write_temp_name(std::string_view name) {
  // The prefix has 13 characters and the suffix 4, so every valid name is exactly 29 characters
  // long.
  if (name.size() != kPrefix.size() + kRandomLength + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  const std::string_view middle = name.substr(kPrefix.size(), kRandomLength);
  return std::all_of(middle.begin(), middle.end(), is_name_letter);
}

}  // namespace orvex::runtime
