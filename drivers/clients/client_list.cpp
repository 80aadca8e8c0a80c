#include "drivers/clients/client_list.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

#include "cvwcommon/product.h"
#include "drivers/clients/performance_data.h"
#include "drivers/device_io.h"
#include "runtime/unique_handle.h"

namespace quords {
namespace {

constexpr DWORD kListClients = 0x9C4024C0;
constexpr std::uint32_t kUnanswered = 0xFFFFFFFF;

struct ClientListReply {
    std::uint32_t count = kUnanswered;
    std::array<std::uint32_t, 3> unused{};
    std::array<std::uint64_t, kMaxClients> process_ids{};
};
static_assert(sizeof(ClientListReply) == 256 && offsetof(ClientListReply, process_ids) == 16);

constexpr char kProcessCounters[] = "740";
constexpr DWORD kFirstBlockSize = 64 * 1024;
constexpr DWORD kBlockGrowth = 32 * 1024;
constexpr wchar_t kUnknownName[] = L"<could not determine name>";

// The caller is left out by its id: from a full reply it may be missing already.
std::vector<std::uint32_t> ask_driver(ClientError& error) {
    const kvl::Handle device = open_device(kBrenmothDevice);
    if (!device) {
        error = ClientError::DeviceNotOpen;
        return {};
    }
    ClientListReply reply;
    const std::uint32_t returned = exchange_record(device.get(), kListClients, reply).value_or(0);
    if (returned < sizeof(reply.count) || reply.count == kUnanswered) {
        error = ClientError::NoAnswer;
        return {};
    }
    error = ClientError::None;
    const auto listed =
        std::span(reply.process_ids).first(std::min<size_t>(reply.count, kMaxClients));
    std::vector<std::uint32_t> ids(listed.begin(), listed.end());
    std::erase(ids, GetCurrentProcessId());
    return ids;
}

// Windows does not say how large the performance data is, so the block grows until it fits.
ClientError look_up_names(std::span<ClientPid> clients) {
    const kvl::ScopeGuard unload_providers([] { RegCloseKey(HKEY_PERFORMANCE_DATA); });
    for (DWORD capacity = kFirstBlockSize;; capacity += kBlockGrowth) {
        const kvl::LocalBlock<BYTE> block(static_cast<BYTE*>(LocalAlloc(LPTR, capacity)));
        if (!block) {
            return ClientError::NoMemory;
        }
        DWORD size = capacity;
        const LSTATUS status = RegQueryValueExA(HKEY_PERFORMANCE_DATA, kProcessCounters, nullptr,
                                                nullptr, block.get(), &size);
        if (status == ERROR_SUCCESS) {
            const std::span data(block.get(), std::min(size, capacity));
            return name_from_performance_data(std::as_bytes(data), clients);
        }
        if (status != ERROR_MORE_DATA) {
            return ClientError::NoPerformanceData;
        }
    }
}

}  // namespace

std::uint32_t Cvw_GetClientProcessCount(ClientError& error) {
    return static_cast<std::uint32_t>(ask_driver(error).size());
}

std::uint32_t Cvw_GetClientPids(bool with_names, std::span<ClientPid> entries, ClientError& error) {
    if (entries.empty()) {
        error = ClientError::NoRoom;
        return 0;
    }
    const std::vector<std::uint32_t> ids = ask_driver(error);
    if (ids.size() > entries.size()) {
        error = ClientError::NoRoom;
        return 0;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        entries[i] = {.process_id = ids[i], .name = with_names ? kUnknownName : L""};
    }
    if (with_names && !ids.empty()) {
        error = look_up_names(entries.first(ids.size()));
    }
    return static_cast<std::uint32_t>(ids.size());
}

}  // namespace quords
