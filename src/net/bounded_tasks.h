// Worker tasks with a bound on how many run at the same time.
#pragma once

#include <cstddef>
#include <functional>

namespace corvane::net {

/// Runs task(0) ... task(count - 1) on worker threads, at most `limit` of them at any moment
/// (a limit of 0 counts as 1), and returns once every task has returned. Tasks start in index
/// order. A task reports only through state it alone owns (its slot of a result list), so the
/// caller needs no lock to read the slots afterwards. Tasks must not throw.
void RunBounded(size_t count, size_t limit, const std::function<void(size_t index)>& task);

}  // namespace corvane::net
