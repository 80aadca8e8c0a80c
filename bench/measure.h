#pragma once

// Timing for the benchmarks. They report ratios only, each side measured in the same run, so that
// the figures hold on any machine.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace bench {

// Hides a value from the optimiser, which would otherwise fold or drop the work that is timed.
template <class T>
T opaque(T value) {
    asm volatile("" : "+r"(value) : : "memory");
    return value;
}

template <class Work>
double seconds_for(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds that `ours` returns, divided by those of `theirs`. The two take turns and the best
// round of each counts, so other load cancels out.
template <class Ours, class Theirs>
double best_ratio(int rounds, Ours ours, Theirs theirs) {
    double best_ours = std::numeric_limits<double>::infinity();
    double best_theirs = best_ours;
    for (int round = 0; round < rounds; ++round) {
        best_ours = std::min(best_ours, ours());
        best_theirs = std::min(best_theirs, theirs());
    }
    return best_ours / best_theirs;
}

// The same for work that is timed as a whole, with nothing to prepare.
template <class Ours, class Theirs>
double time_ratio(int rounds, Ours ours, Theirs theirs) {
    return best_ratio(
        rounds, [&] { return seconds_for(ours); }, [&] { return seconds_for(theirs); });
}

inline void print_ratio(const char* name, double ratio, const char* of_what) {
    std::printf("%-36s %5.2fx %s\n", name, ratio, of_what);
}

// Work that failed would be timed as if it were fast.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "Failed: %s\n", what);
        std::exit(EXIT_FAILURE);
    }
}

}  // namespace bench
