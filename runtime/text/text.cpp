#include "runtime/text/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/text/characters.h"

namespace {

using Word [[gnu::may_alias]] = std::uint64_t;

constexpr Word kLowBits = 0x0101010101010101;
constexpr Word kHighBits = 0x8080808080808080;

bool holds_nul(Word word) {
    return ((word - kLowBits) & ~word & kHighBits) != 0;
}

constexpr std::uintptr_t kPageSize = 4096;

// Whether a word read at text stays within one page. The page that holds a text's NUL is readable
// to its end, so such a read cannot fault even where it passes the NUL.
bool within_one_page(const char* text) {
    return reinterpret_cast<std::uintptr_t>(text) % kPageSize <= kPageSize - sizeof(Word);
}

// The index in [at, end) of the first byte where the texts differ or both end, or end.
size_t first_stop(const char* a, const char* b, size_t at, size_t end) {
    while (at < end && a[at] == b[at] && a[at] != '\0') {
        ++at;
    }
    return at;
}

// The length of the equal bytes without a NUL that both texts start with, found a word at a time
// once a is aligned; the byte loop finds where the last word differs. Reads of a stay within the
// aligned word that holds its NUL, reads of b within one page.
[[gnu::no_sanitize_address]] size_t equal_words(const char* a, const char* b, size_t limit) {
    const size_t head = std::min(limit, -reinterpret_cast<std::uintptr_t>(a) % sizeof(Word));
    size_t at = first_stop(a, b, 0, head);
    if (at != head) {
        return at;
    }
    while (limit - at >= sizeof(Word)) {
        if (!within_one_page(b + at)) {
            const size_t end = at + sizeof(Word);
            at = first_stop(a, b, at, end);
            if (at != end) {
                return at;
            }
            continue;
        }
        const Word word = *reinterpret_cast<const Word*>(a + at);
        Word other = 0;
        __builtin_memcpy(&other, b + at, sizeof(other));
        if (word != other || holds_nul(word)) {
            break;
        }
        at += sizeof(Word);
    }
    return at;
}

unsigned char unchanged(char c) {
    return static_cast<unsigned char>(c);
}

unsigned char folded(char c) {
    return kvl_casefold[static_cast<unsigned char>(c)];
}

unsigned char raised(char c) {
    return static_cast<unsigned char>(kvl::to_upper(c));
}

template <unsigned char (*Map)(char)>
int compare_bytes(const char* a, const char* b, size_t limit) {
    for (size_t at = 0; at < limit; ++at) {
        const int left = Map(a[at]);
        const int right = Map(b[at]);
        if (left != right || left == 0) {
            return left - right;
        }
    }
    return 0;
}

}  // namespace

size_t kvl_crt_strlen(const char* text) {
    return std::strlen(text);
}

char* kvl_crt_strcpy(char* target, const char* source) {
    return std::strcpy(target, source);
}

char* kvl_crt_strcat(char* target, const char* source) {
    return std::strcat(target, source);
}

char* kvl_crt_strncpy(char* target, const char* source, size_t limit) {
    return std::strncpy(target, source, limit);
}

char* kvl_crt_strncat(char* target, const char* source, size_t limit) {
    return std::strncat(target, source, limit);
}

int kvl_crt_strcmp(const char* a, const char* b) {
    return kvl_crt_strncmp(a, b, SIZE_MAX);
}

// The C library's strncmp promises only the sign of its result.
int kvl_crt_strncmp(const char* a, const char* b, size_t limit) {
    if (a == b) {
        return 0;
    }
    const size_t equal = equal_words(a, b, limit);
    return compare_bytes<unchanged>(a + equal, b + equal, limit - equal);
}

int kvl_strcasecmp(const char* a, const char* b) {
    return kvl_strncasecmp(a, b, SIZE_MAX);
}

int kvl_strncasecmp(const char* a, const char* b, size_t limit) {
    return a == b ? 0 : compare_bytes<folded>(a, b, limit);
}

const char* kvl_strstr(const char* hay, const char* needle) {
    return std::strstr(hay, needle);
}

const char* kvl_strcasestr(const char* hay, const char* needle) {
    const size_t length = std::strlen(needle);
    while (compare_bytes<raised>(hay, needle, length) != 0) {
        if (*hay++ == '\0') {
            return nullptr;
        }
    }
    return hay;
}
