#include "tests/support/clients.h"

#include <gtest/gtest.h>
#include <winperf.h>

#include <array>

#include "tests/support/files.h"

namespace test {
namespace {

template <class Record>
std::string bytes_of(const Record& record) {
    return {reinterpret_cast<const char*>(&record), sizeof(record)};
}

DWORD length_of(std::size_t header, const std::string& rest) {
    return static_cast<DWORD>(header + rest.size());
}

struct Counters {
    DWORD length = sizeof(Counters);
    DWORD other = 0;
    DWORD process_id;
};

std::string counter(DWORD name, DWORD offset) {
    return bytes_of(PERF_COUNTER_DEFINITION{.ByteLength = sizeof(PERF_COUNTER_DEFINITION),
                                            .CounterNameTitleIndex = name,
                                            .CounterOffset = offset});
}

std::string instance(const NamedProcess& process) {
    const std::string name(reinterpret_cast<const char*>(process.name.c_str()),
                           (process.name.size() + 1) * sizeof(wchar_t));
    const PERF_INSTANCE_DEFINITION header{.ByteLength = length_of(sizeof(header), name),
                                          .NameOffset = sizeof(header),
                                          .NameLength = length_of(0, name)};
    return bytes_of(header) + name + bytes_of(Counters{.process_id = process.id});
}

std::string object(DWORD name, const std::vector<NamedProcess>& processes) {
    const std::string counters =
        counter(6, offsetof(Counters, other)) + counter(784, offsetof(Counters, process_id));
    std::string body = counters;
    for (const NamedProcess& process : processes) {
        body += instance(process);
    }
    const PERF_OBJECT_TYPE header{.TotalByteLength = length_of(sizeof(header), body),
                                  .DefinitionLength = length_of(sizeof(header), counters),
                                  .HeaderLength = sizeof(header),
                                  .ObjectNameTitleIndex = name,
                                  .NumCounters = 2,
                                  .NumInstances = static_cast<LONG>(processes.size())};
    return bytes_of(header) + body;
}

}  // namespace

Client::Client(ClientWindow window) {
    const kvl::Handle ready(CreateEventA(nullptr, FALSE, FALSE, kClientReadyEvent));
    std::wstring command_line = std::wstring(L"client ") + static_cast<wchar_t>(window);
    STARTUPINFOW startup{.cb = sizeof(startup)};
    PROCESS_INFORMATION started{};
    EXPECT_TRUE(CreateProcessW(native(built_file("client_program.exe")).c_str(),
                               command_line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                               nullptr, nullptr, &startup, &started));
    const kvl::Handle thread(started.hThread);
    process_.reset(started.hProcess);
    id_ = started.dwProcessId;
    const std::array events{ready.get(), process_.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, events.data(), FALSE, INFINITE), WAIT_OBJECT_0);
}

Client::~Client() {
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), INFINITE);
}

DWORD Client::exit_code() const {
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process_.get(), &code));
    return code;
}

std::string performance_block(const std::vector<NamedProcess>& processes) {
    const std::string objects = object(238, {}) + object(786, processes);
    const PERF_DATA_BLOCK header{.Signature = {L'P', L'E', L'R', L'F'},
                                 .TotalByteLength = length_of(sizeof(header), objects),
                                 .HeaderLength = sizeof(header),
                                 .NumObjectTypes = 2};
    return bytes_of(header) + objects;
}

PerformanceData::PerformanceData(std::vector<NamedProcess> running)
    : processes(std::move(running)),
      query_([this](HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                    DWORD* size) -> LSTATUS {
          if (key != HKEY_PERFORMANCE_DATA || std::string_view(name) != "740") {
              return RegQueryValueExA(key, name, reserved, type, data, size);
          }
          if (failure != ERROR_SUCCESS) {
              return failure;
          }
          std::vector<NamedProcess> all = processes;
          all.insert(all.end(), started_.begin(), started_.end());
          const std::string block = performance_block(all);
          constexpr DWORD kFirstStarted = 0x7F000000;
          started_.push_back({kFirstStarted + 4 * static_cast<DWORD>(started_.size()), L"new"});
          if (*size < block.size()) {
              *size = 0;  // Documented as undefined, because the data can change between calls.
              return ERROR_MORE_DATA;
          }
          *size = static_cast<DWORD>(block.copy(reinterpret_cast<char*>(data), *size));
          return ERROR_SUCCESS;
      }) {}

}  // namespace test
