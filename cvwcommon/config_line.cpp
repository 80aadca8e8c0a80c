#include "cvwcommon/config_line.h"

#include <algorithm>

#include "cvwcommon/text.h"

namespace quords {

std::optional<Columns> split_columns(std::string_view line) {
    if (!line.ends_with('\n')) {
        return std::nullopt;
    }
    line.remove_suffix(1);
    const auto pieces = split(line, ',');
    Columns columns;
    std::copy_n(pieces.begin(), std::min(pieces.size(), columns.size()), columns.begin());
    return columns;
}

InstallLine InstallLine::from(const Columns& columns) {
    return {.os_mask = OsClass{leading_number(columns[0])},
            .version = leading_number(columns[1]),
            .version_text = std::string(columns[1]),
            .member_name = std::string(columns[2]),
            .target_name = std::string(columns[3]),
            .folder = std::string(columns[4]),
            .second_folder = std::string(columns[5]),
            .action = InstallAction{leading_number(columns[6])},
            .hardware_id = std::string(columns[7]),
            .service_name = std::string(columns[8]),
            .second_service = std::string(columns[9]),
            .description = std::string(columns[10]),
            .mode_mask = leading_number(columns[11]),
            .dependencies = std::string(columns[12])};
}

UninstallLine UninstallLine::from(const Columns& columns) {
    return {.os_mask = OsClass{leading_number(columns[0])},
            .path = std::string(columns[1]),
            .action_bits = leading_number(columns[2]),
            .hardware_id = std::string(columns[3]),
            .service_name = std::string(columns[4])};
}

}  // namespace quords
