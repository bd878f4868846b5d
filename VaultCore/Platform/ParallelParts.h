#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

// Work cut into parts that run at once, each on a thread of its own.
namespace ParallelParts {

// The most threads one piece of work is shared among.
constexpr int mostThreads = 8;
// One thread per core, at most mostThreads.
int threads();
// How many parts a walk over `count` records is cut into: one below 20,000 records, where threads would
// cost more than they save, else threads().
int partsForRecords(std::int64_t count);

// Runs work(0) ... work(parts - 1) at once, part 0 on the calling thread, and returns when every part has
// ended; a part for which the system gives no thread runs on the calling thread as well. What each part
// threw, by part; none for a part that ended normally.
std::vector<std::exception_ptr> run(int parts, const std::function<void(int part)>& work);

// Rethrows the first fault in the order of the parts, as one walk through them all would meet it.
void rethrowFirst(const std::vector<std::exception_ptr>& failures);

} // namespace ParallelParts
