#include "drivers/vantry/vantry_trace.h"

#include <evntrace.h>

#include <array>
#include <cstddef>
#include <optional>

#include "cvwcommon/diagnostics/format.h"
#include "cvwcommon/diagnostics/log.h"
#include "cvwcommon/files/folder_chain.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/product.h"
#include "cvwcommon/registry/registry.h"
#include "cvwcommon/versions/file_version.h"

namespace quords {
namespace {

constexpr char kAutologgerKey[] = "SYSTEM\\CurrentControlSet\\Control\\WMI\\Autologger\\Cvwvantry";
constexpr char kAutologgerSubkey[] = "CurrentControlSet\\Control\\WMI\\Autologger\\Cvwvantry";
constexpr char kFileCounterValue[] = "FileCounter";
constexpr char kStatusValue[] = "Status";

constexpr char kLoggerName[] = "Cvwvantry";
constexpr GUID kSessionGuid{
    0xC430DC52, 0x3A17, 0x47C9, {0xA0, 0x99, 0xF4, 0xE2, 0x28, 0xF7, 0xE8, 0x76}};
constexpr GUID kProviderGuid{
    0xF0CC34B3, 0xA482, 0x4DC0, {0xB9, 0x78, 0xB5, 0xCF, 0x42, 0xAE, 0xC4, 0xFD}};

constexpr char kFolderBelowRoot[] = "Program Files (x86)\\Common Files\\Corvane Shared\\QUOR\\log";
constexpr std::size_t kRootLength = 3;
constexpr std::size_t kLongestWindowsFolder = 254;

constexpr std::uint32_t kFileCount = 16;
constexpr ULONG kFileMegabytes = 15;
constexpr ULONG kFlushSeconds = 30;
constexpr ULONG kPerformanceCounterClock = 1;
constexpr ULONG kEnableFlags = 3;
constexpr ULONG kEveryLevel = 255;

// Of the session that this process started.
TRACEHANDLE trace_handle = 0;

struct PropertiesBlock {
    EVENT_TRACE_PROPERTIES properties;
    std::array<char, sizeof(kLoggerName)> logger_name;  // Windows fills it in.
    std::array<char, 1024> file;
};
constexpr ULONG kBlockSize = offsetof(PropertiesBlock, file) + sizeof(PropertiesBlock::file);
static_assert(offsetof(PropertiesBlock, logger_name) == 120);
static_assert(offsetof(PropertiesBlock, file) == 130 && kBlockSize == 1154);

PropertiesBlock properties_for(const std::string& folder, const char* stem, std::uint32_t counter) {
    PropertiesBlock block{};
    block.properties.Wnode.BufferSize = kBlockSize;
    block.properties.Wnode.Guid = kSessionGuid;
    block.properties.Wnode.ClientContext = kPerformanceCounterClock;
    block.properties.Wnode.Flags = WNODE_FLAG_TRACED_GUID;
    block.properties.MaximumFileSize = kFileMegabytes;
    block.properties.LogFileMode = EVENT_TRACE_FILE_MODE_CIRCULAR;
    block.properties.FlushTimer = kFlushSeconds;
    block.properties.LoggerNameOffset = offsetof(PropertiesBlock, logger_name);
    block.properties.LogFileNameOffset = offsetof(PropertiesBlock, file);
    TextWriter(block.file).format("%s\\%s.etl.0%u%u", {folder, stem, counter / 10, counter % 10});
    return block;
}

kvl::RegKey open_autologger_key() {
    return open_key(HKEY_LOCAL_MACHINE, kAutologgerKey, KEY_READ | KEY_WRITE);
}

ULONG enable_provider(bool enable) {
    return EnableTrace(enable, kEnableFlags, kEveryLevel, &kProviderGuid, trace_handle);
}

ULONG start_session(PropertiesBlock block) {
    TRACEHANDLE handle = 0;
    if (const ULONG error = StartTraceA(&handle, kLoggerName, &block.properties); error != 0) {
        return error;
    }
    trace_handle = handle;
    return enable_provider(true);
}

// A session outlives the process that started it, and is found by its name.
bool session_runs() {
    PropertiesBlock block{};
    block.properties.Wnode.BufferSize = kBlockSize;
    block.properties.LoggerNameOffset = offsetof(PropertiesBlock, logger_name);
    block.properties.LogFileNameOffset = offsetof(PropertiesBlock, file);
    return ControlTraceA(0, kLoggerName, &block.properties, EVENT_TRACE_CONTROL_QUERY) ==
           ERROR_SUCCESS;
}

bool has_trace() {
    if (is_64_bit_xp_or_2003(qzks_GetOsClass())) {
        qzks_Log(Level::Verbose, "ETL Trace session not supported on Win XP/2k3 64 bit");
        return false;
    }
    return true;
}

}  // namespace

Status GetETLPathString(std::string& folder) {
    const std::string windows = windows_folder();
    if (windows.empty() || windows.size() > kLongestWindowsFolder) {
        return Status::Failure;
    }
    folder = windows.substr(0, kRootLength) + kFolderBelowRoot;
    return Status::Success;
}

ULONG StartTraceSession() {
    std::string folder;
    const kvl::RegKey key = open_autologger_key();
    if (!key || GetETLPathString(folder) != Status::Success) {
        return kTraceNotPrepared;
    }
    const std::uint32_t previous = read_dword(key.get(), kFileCounterValue).value_or(0);
    const std::uint32_t counter = previous < kFileCount ? previous + 1 : 1;
    if (!write_dword(key.get(), kFileCounterValue, counter)) {
        return kTraceNotPrepared;
    }
    const ULONG error = start_session(properties_for(folder, "cvw", counter));
    if (error != 0 && !write_dword(key.get(), kFileCounterValue, previous)) {
        qzks_LogWinError();
    }
    return error;
}

ULONG StopTraceSession() {
    std::string folder;
    const kvl::RegKey key = open_autologger_key();
    const auto counter = key ? read_dword(key.get(), kFileCounterValue) : std::nullopt;
    if (!counter || GetETLPathString(folder) != Status::Success) {
        return kTraceNotPrepared;
    }
    if (const ULONG error = trace_handle != 0 ? enable_provider(false) : 0; error != 0) {
        return error;
    }
    PropertiesBlock block = properties_for(folder, "TraceLog", *counter);
    return ControlTraceA(trace_handle, kLoggerName, &block.properties, EVENT_TRACE_CONTROL_STOP);
}

void start_trace_for(const std::string& service_name, TraceStart start) {
    if (!has_trace() || service_name != kVantryService) {
        return;
    }
    std::string folder;
    if (GetETLPathString(folder) != Status::Success) {
        qzks_Log(Level::Always, "GetETLPathString fails\n");
        return;
    }
    qzks_Log(Level::Always, "ETLPathString %s", folder);
    if (!qzks_CreatePathDirs(folder)) {
        qzks_Log(Level::Always, "failed to create ETL log path");
    } else if (start == TraceStart::UnlessRunning && session_runs()) {
        qzks_Log(Level::Always, "Trace session already running");
    } else if (const ULONG error = StartTraceSession(); error != 0) {
        qzks_Log(Level::Always, "StartTraceSession fails with error code =%d ", error);
    } else {
        qzks_Log(Level::Always, "StartTraceSession SUCCESS ");
    }
}

void stop_trace(const char* success_line) {
    if (!has_trace()) {
        return;
    }
    qzks_Log(Level::Verbose, "Stopping vantry ETL Trace session");
    if (const ULONG error = StopTraceSession(); error != 0) {
        qzks_Log(Level::Always, "StopTraceSession fails or session was not running =%d ", error);
    } else {
        qzks_Log(Level::Always, success_line);
    }
}

void BumpVantryAutologgerStatus(const std::string& service_name) {
    if (service_name != kVantryService) {
        return;
    }
    qzks_Log(Level::Verbose, "service stopped clean vantry");
    constexpr std::uint32_t kNoKey = 0xFFFF;
    std::uint32_t status = kNoKey;
    always_success(qzks_RegReadDword("SYSTEM", kAutologgerSubkey, kStatusValue, status));
    if (status == kNoKey) {
        qzks_Log(Level::Verbose, "failed to get  vantry ETL start");
    } else if (status != 0) {
        qzks_Log(Level::Verbose, "ETL Status value unchanged %d", status);
    } else if (qzks_RegCreateDword("SYSTEM", kAutologgerSubkey, kStatusValue, 1)) {
        qzks_Log(Level::Verbose, "ETL Status value succesfully chnaged");
    } else {
        qzks_Log(Level::Verbose, "failed to change vantry ETL Status value");
    }
}

bool qzks_GetVersionWord(std::uint32_t& version) {
    const DWORD packed = GetVersion();
    version = version_word(LOBYTE(packed), HIBYTE(packed));
    return true;
}

}  // namespace quords
