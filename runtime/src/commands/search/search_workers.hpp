// The worker threads of a code search: files are searched on several threads
// and their outcomes taken on the calling thread in the walk's order, so the
// answer is the same as a search on one thread. The helper threads of all
// searches together stay below one process-wide budget.
#pragma once

#include <cstddef>
#include <functional>

namespace orvex::runtime {

// Helper threads all searches may run at once: the cores but one (the
// calling threads search too), at least one.
std::size_t search_helper_budget();

// Helper threads now running.
std::size_t search_helpers_running();

// Runs produce(worker, index) for every index below `count`, on the calling
// thread (worker 0) and on up to `max_helpers` helper threads (workers 1..),
// as far as the budget allows; and consume(index) on the calling thread in
// increasing index order, each after its produce. At most `window` indexes
// are produced ahead of the next one to consume, so the caller keeps
// `window` slots, the one of an index at index % window. When consume
// returns false no further index starts; those under way finish unconsumed.
// An exception of produce or consume ends the run and is rethrown on the
// calling thread once every helper has ended.
void run_ordered(std::size_t count, std::size_t max_helpers, std::size_t window,
                 const std::function<void(std::size_t worker, std::size_t index)>& produce,
                 const std::function<bool(std::size_t index)>& consume);

}  // namespace orvex::runtime
