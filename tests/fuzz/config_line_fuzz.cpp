// The columns of any line are, with commas between them, the start of that line, and both kinds of
// line can be made from them.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "cvwcommon/config_line.h"

namespace {

bool spell_out(const quords::Columns& columns, std::string_view line) {
    std::string joined;
    for (const std::string_view column : columns) {
        joined.append(column).push_back(',');
    }
    line.remove_suffix(1);
    return (std::string(line) + std::string(columns.size(), ',')).starts_with(joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto columns = quords::split_columns(line);
    if (columns.has_value() != line.ends_with('\n') || (columns && !spell_out(*columns, line))) {
        std::abort();
    }
    if (columns) {
        quords::InstallLine::from(*columns);
        quords::UninstallLine::from(*columns);
    }
    return 0;
}
