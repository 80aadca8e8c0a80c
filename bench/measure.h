#pragma once

// Timing for the benchmarks. They report ratios only, each side measured in the same run, so that
// the figures hold on any machine.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// A figure with the spread of the pairs that it comes from.
struct Figure {
    double value;
    double low;  // The middle half of the pairs lies between these.
    double high;
};

// The seconds that `ours` returns, divided by those of `theirs`. Each pair times the two one right
// after the other, first one and then the other in turn, so that load that comes and goes falls
// on both sides alike; the median pair counts, so that a pair that load hit harder on one side
// cannot move the figure.
template <class Ours, class Theirs>
Figure paired_ratio(int pairs, Ours ours, Theirs theirs) {
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double mine = 0;
        double other = 0;
        if (pair % 2 == 0) {
            mine = ours();
            other = theirs();
        } else {
            other = theirs();
            mine = ours();
        }
        ratios.push_back(mine / other);
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t count = ratios.size();
    const double median =
        count % 2 == 1 ? ratios[count / 2] : (ratios[count / 2 - 1] + ratios[count / 2]) / 2;
    return {median, ratios[count / 4], ratios[count - 1 - count / 4]};
}

// The same for work that is timed as a whole, with nothing to prepare.
template <class Ours, class Theirs>
Figure timed_ratio(int pairs, Ours ours, Theirs theirs) {
    return paired_ratio(
        pairs, [&] { return seconds_for(ours); }, [&] { return seconds_for(theirs); });
}

// The same figure as the other way round: a speed where the ratio was of times.
inline Figure inverse(Figure figure) {
    return {1 / figure.value, 1 / figure.high, 1 / figure.low};
}

// A ratio of two figures, with the widest spread that theirs allow.
inline Figure quotient(Figure a, Figure b) {
    return {a.value / b.value, a.low / b.high, a.high / b.low};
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
    std::fflush(stdout);
    figures_beyond_limits += kept ? 0 : 1;
}

}  // namespace detail

// The median, then the middle half of the pairs in brackets.
inline void print_ratio(const char* name, Figure ratio, const char* of_what, Limit limit) {
    std::printf("%-36s %5.2fx [%4.2f-%4.2f] %s", name, ratio.value, ratio.low, ratio.high, of_what);
    detail::close_figure(ratio.value, limit, "x");
}

inline void print_mebibytes(const char* name, double mebibytes, const char* against, Limit limit) {
    std::printf("%-36s %+5.2f MiB %s", name, mebibytes, against);
    detail::close_figure(mebibytes, limit, " MiB");
}

// A line without a figure.
inline void print_note(const char* name, const char* note) {
    std::printf("%-36s %s\n", name, note);
    std::fflush(stdout);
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
