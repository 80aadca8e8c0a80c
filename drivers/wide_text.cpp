#include "drivers/wide_text.h"

#include <windows.h>

#include <algorithm>

namespace quords {

std::size_t WidenAnsiString(std::string_view text, std::span<wchar_t> buffer) {
    text = text.substr(0, buffer.size());
    const auto end = std::transform(text.begin(), text.end(), buffer.begin(),
                                    [](unsigned char byte) { return wchar_t{byte}; });
    std::fill(end, buffer.end(), L'\0');
    return text.size();
}

bool qzks_AnsiToWide(const char* text, std::span<wchar_t> buffer) {
    constexpr int kUpToItsNul = -1;
    return qzks_AnsiToWideN(text, kUpToItsNul, buffer);
}

bool qzks_AnsiToWideN(const char* text, int length, std::span<wchar_t> buffer) {
    if (buffer.empty()) {
        return false;
    }
    const auto written = static_cast<std::size_t>(MultiByteToWideChar(
        CP_ACP, 0, text, length, buffer.data(), static_cast<int>(buffer.size())));
    if (written < buffer.size()) {
        buffer[written] = L'\0';
    } else if (buffer.back() != L'\0') {
        buffer.front() = L'\0';
    }
    return true;
}

}  // namespace quords
