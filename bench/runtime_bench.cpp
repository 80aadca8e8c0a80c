// Times the kvl memory and string functions that have code of their own against the C run-time's,
// on 4 KiB inputs.

#include <algorithm>
#include <cstring>

#include "bench/measure.h"
#include "runtime/bytes.h"
#include "runtime/text/text.h"

namespace {

constexpr std::size_t kSize = 4096;
// Each pair times all four copies of the calling loop on each side.
constexpr int kPairs = 51;
constexpr int kCallsPerRound = 200;

// The two texts differ in their last character only: the slowest case for an exact difference.
alignas(16) char text[kSize];
alignas(16) char other[kSize];
alignas(16) char target[kSize];

// A call costs more from some places in code than from others. With the calling loop at a few of
// the 64 places in a line, a 4 KiB memset took a fifth to a third longer through one function or
// the other, in some processes and not in others. So each side is timed from copies of the loop
// that lie 16 bytes apart in their lines, and its best copy counts, as its best round does.
template <int Placement, class Function, class... Arguments>
[[gnu::noinline, gnu::aligned(64)]] double seconds_from(Function* function,
                                                        Arguments... arguments) {
    // Runs once per round, and puts this copy's loop 16 bytes further into its line than the last.
    asm volatile(".nops %c0" : : "i"(16 * Placement));
    return bench::seconds_for([&] {
        for (int count = 0; count < kCallsPerRound; ++count) {
            target[0] = '\0';
            bench::opaque(bench::opaque(function)(arguments...));
        }
    });
}

template <class Function, class... Arguments>
double best_seconds(Function* function, Arguments... arguments) {
    return std::min(
        {seconds_from<0>(function, arguments...), seconds_from<1>(function, arguments...),
         seconds_from<2>(function, arguments...), seconds_from<3>(function, arguments...)});
}

template <class Ours, class Theirs, class... Arguments>
void compare(const char* name, const char* of_what, bench::Limit limit, Ours* ours, Theirs* theirs,
             Arguments... arguments) {
    const bench::Figure ratio = bench::paired_ratio(
        kPairs, [&] { return best_seconds(ours, arguments...); },
        [&] { return best_seconds(theirs, arguments...); });
    bench::print_ratio(name, ratio, of_what, limit);
}

}  // namespace

int main() {
    std::memset(text, 'a', kSize - 1);
    std::memset(other, 'a', kSize - 1);
    other[kSize - 2] = 'b';

    // These hand their work to the C run-time's function of the same name, so they take its time.
    bench::print_note("11 kvl functions",
                      "call the C run-time's memset, memcpy, memmove, strlen, "
                      "strcpy, strcat, strncpy, strncat or strstr: not timed");
    const char* const crt = "the C run-time's time";
    constexpr bench::Limit same = bench::at_most(1.2);
    compare("kvl_crt_memcmp", crt, same, kvl_crt_memcmp, memcmp, text, other, kSize);
    compare("kvl_memcmp, unaligned", crt, same, kvl_memcmp, memcmp, text + 1, other + 1, kSize - 1);
    compare("kvl_crt_strcmp", crt, same, kvl_crt_strcmp, strcmp, text, other);
    compare("kvl_crt_strcmp, unaligned", crt, same, kvl_crt_strcmp, strcmp, text + 1, other);
    compare("kvl_crt_strncmp", crt, same, kvl_crt_strncmp, strncmp, text, other, kSize);
    compare("kvl_strcasecmp", crt, same, kvl_strcasecmp, _stricmp, text, other);
    compare("kvl_strncasecmp", crt, same, kvl_strncasecmp, _strnicmp, text, other, kSize);
    // A copy onto the bytes just behind its source repeats them, as a forward copy of one byte at
    // a time would. The C run-time has no such copy; memmove moves as many bytes.
    compare("kvl_memcpy, 16 bytes behind", "the time of memmove", bench::at_most(2), kvl_memcpy,
            memmove, target + 16, target, kSize - 16);
    return bench::exit_status();
}
