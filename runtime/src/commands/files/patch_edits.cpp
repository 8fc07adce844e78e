/*
 * Applies patch edits in order. Each edit counts the occurrences of its old text in the current
 * text and fails unless the count fits the edit. Otherwise it builds a new string with the
 * occurrences replaced. The first failure returns at once with its edit index, so apply_edits
 * never returns a partly edited text.
 */
#include "commands/files/patch_edits.hpp"

#include <string.h>

#include <cstdint>

#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

protocol::RuntimeError patch_failed(std::size_t index, std::string message, std::string_view reason) {
  return protocol::RuntimeError{protocol::ErrorCode::PatchFailed, std::move(message), false,
                      protocol::Json{{"edit_index", static_cast<std::uint64_t>(index)}, {"reason", reason}}};
}

// The next occurrence of `needle` at or after `from`; glibc's memmem runs in
// linear time.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from) {
  // from may equal text.size(), which leaves an empty haystack and no match; the found pointer is
  // turned back into an offset.
  const void* found =
      ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  if (found == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// Up to `limit` non-overlapping occurrences, left to right.
std::size_t count_occurrences(std::string_view text, std::string_view needle, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t at = find_from(text, needle, 0); at != std::string_view::npos && count < limit;
       at = find_from(text, needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::string replace_every(std::string_view text, std::string_view old, std::string_view replacement) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = find_from(text, old, 0); at != std::string_view::npos;
       at = find_from(text, old, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + old.size();
  }
  out.append(text.substr(from));
  return out;
}

protocol::Result<std::string> apply_edit(std::string_view text, const PatchEdit& edit, std::size_t index) {
  const std::string at = "edits[" + std::to_string(index) + "]";
  if (edit.old.empty()) return fail(patch_failed(index, messages::edit_old_empty(at), "empty_old"));
  // Counting stops at the limit: 2 is enough to tell one occurrence from many, and with
  // replace_all one occurrence is all that matters.
  const std::size_t count = count_occurrences(text, edit.old, edit.replace_all ? 1 : 2);
  if (count == 0) return fail(patch_failed(index, messages::edit_old_not_found(at), "not_found"));
  if (count > 1) return fail(patch_failed(index, messages::edit_old_ambiguous(at), "ambiguous"));
  // Without replace_all exactly one occurrence exists here, so replacing every occurrence replaces
  // just that one; inserted text goes only into out and is never searched.
  return replace_every(text, edit.old, edit.new_);
}

}  // namespace

protocol::Result<std::string> apply_edits(std::string_view text, const std::vector<PatchEdit>& edits) {
  std::string current(text);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    auto next = apply_edit(current, edits[i], i);
    if (!next) return fail(std::move(next.error()));
    current = std::move(*next);
  }
  return current;
}

}  // namespace orvex::runtime
