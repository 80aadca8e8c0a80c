#include <cstdint>
#include <cstdlib>

#include "drivers/sessions/session_parser.h"
#include "drivers/sessions/session_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    quords::parse_session_page(page);

    std::size_t budget = 0;
    if (quords::ParseSessionObjects(page, budget) &&
        quords::NormalizeSessionList(page).value().size() > budget) {
        std::abort();
    }
    return 0;
}
