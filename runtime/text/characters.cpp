#include "runtime/text/characters.h"

#include <cstddef>

namespace {

constexpr bool within(std::size_t c, std::size_t first, std::size_t last) {
    return c >= first && c <= last;
}

constexpr std::size_t class_of(std::size_t c) {
    constexpr std::size_t kDelete = 0x7F;
    if (within(c, 'A', 'Z')) {
        return c <= 'F' ? kvl::kUpperCase | kvl::kHexDigit : kvl::kUpperCase;
    }
    if (within(c, 'a', 'z')) {
        return c <= 'f' ? kvl::kLowerCase | kvl::kHexDigit : kvl::kLowerCase;
    }
    if (within(c, '0', '9')) {
        return kvl::kDecimalDigit | kvl::kHexDigit;
    }
    if (c == ' ') {
        return kvl::kWhiteSpace | kvl::kBlank;
    }
    if (c < ' ' || c == kDelete) {
        return within(c, '\t', '\r') ? kvl::kControl | kvl::kWhiteSpace : kvl::kControl;
    }
    return c < kDelete ? std::size_t{kvl::kPunctuation} : 0;
}

constexpr std::size_t fold(std::size_t c) {
    constexpr std::size_t kHighBit = 0x80;
    return within(c & ~kHighBit, 'A', 'Z') ? c - 'A' + 'a' : c;
}

constexpr std::size_t digit_at(std::size_t index) {
    const std::size_t c = fold(index + '0');
    if (within(c, 'a', 'z')) {
        return c - 'a' + 10;
    }
    return c <= '9' ? index : kvl::kNoDigit;
}

template <class Table>
constexpr Table tabulate(std::size_t (*entry)(std::size_t)) {
    std::remove_const_t<Table> table{};
    for (std::size_t index = 0; index < table.size(); ++index) {
        table[index] = static_cast<typename Table::value_type>(entry(index));
    }
    return table;
}

}  // namespace

constinit decltype(kvl_ctype) kvl_ctype = tabulate<decltype(kvl_ctype)>(class_of);
constinit decltype(kvl_casefold) kvl_casefold = tabulate<decltype(kvl_casefold)>(fold);
constinit decltype(kvl_digit_value) kvl_digit_value = tabulate<decltype(kvl_digit_value)>(digit_at);
