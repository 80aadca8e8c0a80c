#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/temp_folder.h"
#include "installer/container/container.h"

namespace quords {
namespace {

void log_extracted(const std::string& name, const std::string& destination, const void* context) {
    qzks_Log(Level::Always, "Called qzks_ExtractFiles  CVWUPACK_EXTRACTED Params: %s %s %d %d",
             name, destination, UnpackEvent::CVWUPACK_EXTRACTED,
             reinterpret_cast<std::uintptr_t>(context));
}

}  // namespace

UnpackAnswer qzks_UnpackAllCallback(const std::string& name, std::string& destination,
                                    UnpackEvent event, const void* context) {
    if (event == UnpackEvent::CVWUPACK_PRE_EXTRACT) {
        qzks_Log(Level::Verbose,
                 "Called qzks_ExtractFiles  CVWUPACK_PRE_EXTRACT Params: %s %s %d %d", name,
                 destination, event, reinterpret_cast<std::uintptr_t>(context));
        destination = work_path(name);
        return destination.empty() ? UnpackAnswer::Skip : UnpackAnswer::Extract;
    }
    if (event == UnpackEvent::CVWUPACK_EXTRACTED) {
        log_extracted(name, destination, context);
    }
    return UnpackAnswer::Extract;
}

UnpackAnswer qzks_UnpackOneCallback(const std::string& name, std::string& destination,
                                    UnpackEvent event, const void* wanted_name) {
    if (event == UnpackEvent::CVWUPACK_EXTRACTED) {
        log_extracted(name, destination, wanted_name);
    }
    if (event != UnpackEvent::CVWUPACK_PRE_EXTRACT) {
        return UnpackAnswer::Skip;
    }
    const auto* const wanted = static_cast<const char*>(wanted_name);
    qzks_Log(Level::Always, "Called qzks_Unpackfile  CVWUPACK_PRE_EXTRACT Params: %s %s %d %s",
             name, destination, event, wanted);
    destination = name == wanted ? work_path(name) : std::string();
    if (destination.empty()) {
        return UnpackAnswer::Skip;
    }
    qzks_Log(Level::Always, "unpackfile to Params: %s", destination);
    return UnpackAnswer::Extract;
}

}  // namespace quords
