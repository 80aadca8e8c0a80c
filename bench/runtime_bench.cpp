// Times the kvl memory and string functions against the C run-time's, on 4 KiB inputs.

#include <algorithm>
#include <cstring>

#include "bench/measure.h"
#include "runtime/bytes.h"
#include "runtime/text/text.h"

namespace {

constexpr std::size_t kSize = 4096;
// Each round times all four copies of the calling loop.
constexpr int kRounds = 50;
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
void compare(const char* name, Ours* ours, Theirs* theirs, Arguments... arguments) {
    const double ratio = bench::best_ratio(
        kRounds, [&] { return best_seconds(ours, arguments...); },
        [&] { return best_seconds(theirs, arguments...); });
    bench::print_ratio(name, ratio, "the C run-time's time", bench::at_most(1.2));
}

}  // namespace

int main() {
    std::memset(text, 'a', kSize - 1);
    std::memset(other, 'a', kSize - 1);
    other[kSize - 2] = 'b';

    compare("kvl_crt_memset", kvl_crt_memset, memset, target, 1, kSize);
    compare("kvl_crt_memcpy", kvl_crt_memcpy, memcpy, target, text, kSize);
    compare("kvl_crt_memcmp", kvl_crt_memcmp, memcmp, text, other, kSize);
    compare("kvl_memset", kvl_memset, memset, target, 1, kSize);
    compare("kvl_memcpy", kvl_memcpy, memcpy, target, text, kSize);
    compare("kvl_memmove", kvl_memmove, memmove, target + 1, target, kSize - 1);
    compare("kvl_memcmp, unaligned", kvl_memcmp, memcmp, text + 1, other + 1, kSize - 1);
    compare("kvl_crt_strlen", kvl_crt_strlen, strlen, text);
    compare("kvl_crt_strcpy", kvl_crt_strcpy, strcpy, target, text);
    compare("kvl_crt_strcat", kvl_crt_strcat, strcat, target, text);
    compare("kvl_crt_strncpy", kvl_crt_strncpy, strncpy, target, text, kSize);
    compare("kvl_crt_strncat", kvl_crt_strncat, strncat, target, text, kSize - 1);
    compare("kvl_crt_strcmp", kvl_crt_strcmp, strcmp, text, other);
    compare("kvl_crt_strcmp, unaligned", kvl_crt_strcmp, strcmp, text + 1, other);
    compare("kvl_crt_strncmp", kvl_crt_strncmp, strncmp, text, other, kSize);
    compare("kvl_strcasecmp", kvl_strcasecmp, _stricmp, text, other);
    compare("kvl_strncasecmp", kvl_strncasecmp, _strnicmp, text, other, kSize);
    compare("kvl_strstr", kvl_strstr, strstr, other, "b");
    return bench::exit_status();
}
