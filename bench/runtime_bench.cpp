// Times the kvl memory and string functions against the C run-time's, on 4 KiB inputs.

#include <cstring>

#include "bench/measure.h"
#include "runtime/bytes.h"
#include "runtime/text/text.h"

namespace {

constexpr std::size_t kSize = 4096;
constexpr int kRounds = 200;
constexpr int kCallsPerRound = 200;

// The two texts differ in their last character only: the slowest case for an exact difference.
alignas(16) char text[kSize];
alignas(16) char other[kSize];
alignas(16) char target[kSize];

template <class Function, class... Arguments>
auto round_of(Function* function, Arguments... arguments) {
    return [=] {
        for (int count = 0; count < kCallsPerRound; ++count) {
            target[0] = '\0';
            bench::opaque(bench::opaque(function)(arguments...));
        }
    };
}

template <class Ours, class Theirs, class... Arguments>
void compare(const char* name, Ours* ours, Theirs* theirs, Arguments... arguments) {
    const double ratio =
        bench::time_ratio(kRounds, round_of(ours, arguments...), round_of(theirs, arguments...));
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
