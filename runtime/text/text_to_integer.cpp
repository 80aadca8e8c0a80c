#include "runtime/text/text_to_integer.h"

#include "runtime/error_numbers.h"
#include "runtime/text/characters.h"

namespace {

constexpr int kLargestBase = 36;

struct Digits {
    std::uint32_t value = 0;  // wrapped to 32 bits
    bool any = false;
    bool overflow = false;
};

// Steps over white space and one sign. True for a minus.
bool take_sign(const char*& text) {
    while (kvl::has_class(*text, kvl::kWhiteSpace)) {
        ++text;
    }
    const char sign = *text;
    if (sign == '-' || sign == '+') {
        ++text;
    }
    return sign == '-';
}

// Steps over "0" and the letter, which is given in lower case and may stand in either.
bool take_prefix(const char*& text, unsigned char letter) {
    if (text[0] != '0' || kvl_casefold[static_cast<unsigned char>(text[1])] != letter) {
        return false;
    }
    text += 2;
    return true;
}

// The base after C's rules, stepping over a "0x".
int take_c_base(const char*& text, int base) {
    if ((base == 0 || base == 16) && take_prefix(text, 'x')) {
        return 16;
    }
    if (base == 0) {
        return *text == '0' ? 8 : 10;
    }
    return base;
}

Digits take_digits(const char*& text, int base) {
    Digits digits;
    for (;; ++text) {
        const std::uint8_t digit = kvl::digit_value(*text);
        if (digit == kvl::kNoDigit || digit >= base) {
            return digits;
        }
        const std::uint64_t next =
            std::uint64_t{digits.value} * static_cast<unsigned>(base) + digit;
        digits = {.value = static_cast<std::uint32_t>(next),
                  .any = true,
                  .overflow = digits.overflow || next > UINT32_MAX};
    }
}

std::uint32_t with_sign(std::uint32_t value, bool negative) {
    return negative ? 0U - value : value;
}

}  // namespace

int kvl_crt_strtou32(const char* text, int base, std::uint32_t* value) {
    const bool negative = take_sign(text);
    base = (base == 0 || base == 2) && take_prefix(text, 'b') ? 2 : take_c_base(text, base);
    if (base < 2 || base > kLargestBase) {
        return kvl::kInvalidArgument;
    }
    const Digits digits = take_digits(text, base);
    if (!digits.any) {
        return kvl::kInvalidArgument;
    }
    *value = with_sign(digits.value, negative);
    return digits.overflow ? kvl::kOutOfRange : 0;
}

std::uint32_t kvl_crt_strtoul(const char* text, const char** end, int base) {
    const char* rest = text;
    const bool negative = take_sign(rest);
    base = take_c_base(rest, base);
    const Digits digits = take_digits(rest, base);
    if (end != nullptr) {
        *end = digits.any ? rest : text;
    }
    return digits.overflow ? UINT32_MAX : with_sign(digits.value, negative);
}

std::int32_t kvl_crt_strtol(const char* text, const char** end, int base) {
    const char* number = text;
    const bool negative = take_sign(number);
    const char* rest = nullptr;
    const std::uint32_t value = kvl_crt_strtoul(number, &rest, base);
    if (end != nullptr) {
        *end = rest != number ? rest : text;
    }
    return static_cast<std::int32_t>(with_sign(value, negative));
}
