#include <array>
#include <cstdint>
#include <cstdlib>

#include "drivers/clients/performance_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<quords::ClientPid, 2> clients{{{.process_id = 0}, {.process_id = 7}}};
    const auto error =
        quords::name_from_performance_data(std::as_bytes(std::span(data, size)), clients);
    for (const quords::ClientPid& client : clients) {
        const std::size_t longest = error == quords::ClientError::None ? size / 2 : 0;
        if (client.name.size() > longest) {
            std::abort();
        }
    }
    return 0;
}
