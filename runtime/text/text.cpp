#include "runtime/text/text.h"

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

bool is_aligned(const char* text) {
    return reinterpret_cast<std::uintptr_t>(text) % sizeof(Word) == 0;
}

// The length of the whole words that both texts start with and that hold no NUL. An aligned word
// never spans two pages, so reading the rest of the one that ends a text is safe.
[[gnu::no_sanitize_address]] size_t equal_words(const char* a, const char* b, size_t limit) {
    size_t at = 0;
    if (is_aligned(a) && is_aligned(b)) {
        for (; limit - at >= sizeof(Word); at += sizeof(Word)) {
            const Word word = *reinterpret_cast<const Word*>(a + at);
            if (word != *reinterpret_cast<const Word*>(b + at) || holds_nul(word)) {
                break;
            }
        }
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
