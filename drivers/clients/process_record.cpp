#include "drivers/clients/process_record.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace quords {

bool write_process_name(quords_process& record, std::wstring_view name) {
    // A conversion that runs out of room leaves part of the text behind, so it gets a copy.
    std::array<char, sizeof(record.name)> text{};
    const int length =
        WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), text.data(),
                            static_cast<int>(text.size() - 1), nullptr, nullptr);
    if (length == 0 && !name.empty()) {
        return false;
    }
    std::copy_n(text.begin(), length + 1, record.name);
    return true;
}

}  // namespace quords
