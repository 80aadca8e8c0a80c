#include <windows.h>

#include "cvwcommon/files/paths.h"
#include "cvwcommon/files/temp_folder.h"
#include "cvwcommon/system_api.h"
#include "installer/container/container.h"

namespace quords {
namespace {

// "C:\" or "\\server\share\". Empty when a network path ends before that.
std::string_view volume_root(std::string_view path) {
    constexpr std::string_view kNetworkPrefix = "\\\\";
    constexpr std::size_t kDriveRootLength = 3;
    if (!path.starts_with(kNetworkPrefix)) {
        return path.substr(0, kDriveRootLength);
    }
    const std::size_t server_end = path.find('\\', kNetworkPrefix.size());
    const std::size_t share_end =
        server_end == std::string_view::npos ? server_end : path.find('\\', server_end + 1);
    return path.substr(0, share_end == std::string_view::npos ? 0 : share_end + 1);
}

}  // namespace

std::int64_t qzks_GetTempFreeSpace() {
    static SystemLibrary kernel32("kernel32.dll");
    PathBuffer temp{};
    if (qzks_GetTempPath(temp) == 0) {
        return 0;
    }
    const std::string root(volume_root(temp.data()));
    KVL_ENTRY_POINT(GetDiskFreeSpaceExA);
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (root.empty() || !GetDiskFreeSpaceExA.bind(kernel32.load()) ||
        GetDiskFreeSpaceExA(root.c_str(), &available, &total, nullptr) == FALSE) {
        return 0;
    }
    return static_cast<std::int64_t>(available.QuadPart);
}

}  // namespace quords
