#include "cvwcommon/config_file.h"

#include <array>

#include "cvwcommon/diagnostics/last_error.h"

namespace quords {
namespace {

template <class Line>
Error read_line(std::FILE* stream, Line& line) {
    std::array<char, kConfigLineSize> text{};
    // A read error must not pass for the end, or half of the lines would count as all of them.
    if (std::fgets(text.data(), text.size(), stream) == nullptr && std::feof(stream) != 0) {
        qzks_SetLastError(Error::EndOfFile);
        return Error::EndOfFile;
    }
    const auto columns = split_columns(text.data());
    if (!columns || std::ferror(stream) != 0) {
        qzks_SetLastError(Error::BadConfiguration);
        return Error::BadConfiguration;
    }
    line = Line::from(*columns);
    return Error::None;
}

}  // namespace

Error qzks_ReadConfigLine(std::FILE* stream, InstallLine& line) {
    return read_line(stream, line);
}

Error qzks_ReadConfigLine(std::FILE* stream, UninstallLine& line) {
    return read_line(stream, line);
}

}  // namespace quords
