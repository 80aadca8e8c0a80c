#pragma once

// Timing for the benchmarks. They report ratios only, each side measured in the same run, so that
// the figures hold on any machine.

#include <algorithm>
#include <chrono>
#include <cmath>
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

// The bound that a figure must keep.
struct Limit {
    enum class Side { AtMost, AtLeast } side;
    double value;

    [[nodiscard]] bool kept(double figure) const {
        return side == Side::AtMost ? figure <= value : figure >= value;
    }
};

constexpr Limit at_most(double value) {
    return {Limit::Side::AtMost, value};
}

constexpr Limit at_least(double value) {
    return {Limit::Side::AtLeast, value};
}

namespace detail {

inline int figures_beyond_limits = 0;

// Ends the line of a figure with its limit, marked when the figure does not keep it. The figure is
// judged as it is shown, with two decimals.
inline void close_figure(double figure, Limit limit, const char* unit) {
    const bool kept = limit.kept(std::round(figure * 100) / 100);
    std::printf(" (%s %g%s)%s\n", limit.side == Limit::Side::AtMost ? "at most" : "at least",
                limit.value, unit, kept ? "" : "  <-- beyond its limit");
    figures_beyond_limits += kept ? 0 : 1;
}

}  // namespace detail

inline void print_ratio(const char* name, double ratio, const char* of_what, Limit limit) {
    std::printf("%-36s %5.2fx %s", name, ratio, of_what);
    detail::close_figure(ratio, limit, "x");
}

inline void print_mebibytes(const char* name, double mebibytes, const char* against, Limit limit) {
    std::printf("%-36s %+5.2f MiB %s", name, mebibytes, against);
    detail::close_figure(mebibytes, limit, " MiB");
}

// What main returns: failure when a figure was beyond its limit.
inline int exit_status() {
    return detail::figures_beyond_limits == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Work that failed would be timed as if it were fast.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "Failed: %s\n", what);
        std::exit(EXIT_FAILURE);
    }
}

}  // namespace bench
