#pragma once

#include <windows.h>

#include "runtime/files/file_time.h"
#include "runtime/files/files.h"

namespace kvl {

// From a WIN32_FIND_DATAW or a BY_HANDLE_FILE_INFORMATION, which name these members alike.
template <class Record>
kvl_stat_t file_status(const Record& record) {
    const auto seconds = [](FILETIME time) {
        return kvl_filetime_to_seconds(time.dwLowDateTime, time.dwHighDateTime);
    };
    const bool is_directory = (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return {.atime = seconds(record.ftLastAccessTime),
            .mtime = seconds(record.ftLastWriteTime),
            .size = join_halves(record.nFileSizeLow, record.nFileSizeHigh),
            .mode = is_directory ? kModeDirectory : kModeFile};
}

}  // namespace kvl
