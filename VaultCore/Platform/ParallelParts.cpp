/*
 * Runs numbered parts on threads and gathers what they throw, so that a caller can wait for all of
 * them and then pass the result of run() to rethrowFirst().
 */
#include "ParallelParts.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace ParallelParts {

int threads() {
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1.
    return std::clamp(int(std::thread::hardware_concurrency()), 1, mostThreads);
}

int partsForRecords(std::int64_t count) {
    constexpr std::int64_t sharedFrom = 20000;
    return count < sharedFrom ? 1 : threads();
}

std::vector<std::exception_ptr> run(int parts, const std::function<void(int part)>& work) {
    // Sized before any thread starts: each part writes its own slot, so no lock is needed.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
    const auto runPart = [&](int part) {
        try {
            // An exception leaving a thread's function would end the process.
            work(part);
        } catch (...) {
            failures[static_cast<std::size_t>(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(parts));
    for (int part = 1; part < parts; ++part) {
        try {
            threads.emplace_back(runPart, part);
        } catch (const std::system_error&) {
            runPart(part); // no thread to be had: this one does the part
        }
    }
    // Runs whatever `parts` is, so `parts` must be at least 1.
    runPart(0);
    for (std::thread& thread : threads)
        thread.join();
    return failures;
}

void rethrowFirst(const std::vector<std::exception_ptr>& failures) {
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

} // namespace ParallelParts
