#include "runtime/crypto/radix.h"

#include <algorithm>
#include <string_view>

#include "runtime/error_numbers.h"
#include "runtime/scope_guard.h"
#include "runtime/text/characters.h"

namespace {

constexpr const char* kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr const char* kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* kPlainAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

constexpr int kSmallestRadix = 2;
constexpr int kFirstRadixWithCase = 36;

enum class Case { Matters, Ignored };

const char* alphabet_for(int radix) {
    switch (radix) {
    case 32:
        return kBase32Alphabet;
    case 64:
        return kBase64Alphabet;
    default:
        return kPlainAlphabet;
    }
}

// Empty when the alphabet cannot serve the radix.
std::string_view digits_of(int radix, std::string_view alphabet) {
    const auto count = static_cast<size_t>(radix);
    return radix >= kSmallestRadix && count <= alphabet.size() ? alphabet.substr(0, count) : "";
}

// With a valid radix, lack of memory is the only way in which the arithmetic fails.
int read_number(mp_int* number, std::string_view text, std::string_view digits, Case letter_case) {
    mp_zero(number);
    if (digits.empty()) {
        return kvl::kInvalidArgument;
    }
    const bool negative = text.starts_with('-');
    for (const char c : text.substr(negative ? 1 : 0)) {
        const size_t value = digits.find(letter_case == Case::Ignored ? kvl::to_upper(c) : c);
        if (value == std::string_view::npos) {
            break;
        }
        if (mp_mul_d(number, digits.size(), number) != MP_OKAY ||
            mp_add_d(number, value, number) != MP_OKAY) {
            return kvl::kNoMemory;
        }
    }
    if (negative && !mp_iszero(number)) {
        number->sign = MP_NEG;
    }
    return 0;
}

// Uses up `rest`, which is positive.
int write_digits(mp_int* rest, char* text, std::string_view digits) {
    char* end = text;
    while (!mp_iszero(rest)) {
        mp_digit value = 0;
        if (mp_div_d(rest, digits.size(), rest, &value) != MP_OKAY) {
            return kvl::kNoMemory;
        }
        *end++ = digits[value];
    }
    std::reverse(text, end);
    *end = '\0';
    return 0;
}

int write_number(const mp_int* number, char* text, std::string_view digits) {
    if (digits.empty()) {
        return kvl::kInvalidArgument;
    }
    if (mp_iszero(number)) {
        text[0] = digits.front();
        text[1] = '\0';
        return 0;
    }
    mp_int rest;
    if (mp_init_copy(&rest, number) != MP_OKAY) {
        return kvl::kNoMemory;
    }
    const kvl::ScopeGuard clear_rest([&] { mp_clear(&rest); });
    if (rest.sign == MP_NEG) {
        *text++ = '-';
        rest.sign = MP_ZPOS;
    }
    return write_digits(&rest, text, digits);
}

}  // namespace

int mp_read_radix(mp_int* a, const char* str, int radix) {
    return read_number(a, str, digits_of(radix, alphabet_for(radix)),
                       radix < kFirstRadixWithCase ? Case::Ignored : Case::Matters);
}

int mp_toradix(const mp_int* number, char* text, int radix) {
    return mp_toradix_alphabet(number, text, radix, alphabet_for(radix));
}

int mp_read_radix_alphabet(mp_int* number, const char* text, int radix, const char* alphabet) {
    return read_number(number, text, digits_of(radix, alphabet), Case::Matters);
}

int mp_toradix_alphabet(const mp_int* number, char* text, int radix, const char* alphabet) {
    return write_number(number, text, digits_of(radix, alphabet));
}
