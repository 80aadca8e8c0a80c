#pragma once

// Programs that use the key driver, and the performance data that names them.

#include <windows.h>

#include <string>
#include <vector>

#include "runtime/unique_handle.h"
#include "tests/support/client_program.h"
#include "tests/support/replace.h"

namespace test {

// A running client_program.exe. Its handle stays open, as another program's might.
class Client {
public:
    explicit Client(ClientWindow window = ClientWindow::Hidden);
    ~Client();

    [[nodiscard]] DWORD id() const { return id_; }

    // STILL_ACTIVE while it runs.
    [[nodiscard]] DWORD exit_code() const;

private:
    kvl::Handle process_;
    DWORD id_ = 0;
};

struct NamedProcess {
    DWORD id;
    std::wstring name;
};

// The block that Windows gives for "740": some other object, and then the processes.
std::string performance_block(const std::vector<NamedProcess>& processes);

// Serves the performance data of these processes. Wine's own has no objects. As on Windows, the
// data may grow from one call to the next: after each, one more process has started.
class PerformanceData {
public:
    explicit PerformanceData(std::vector<NamedProcess> running);

    std::vector<NamedProcess> processes;
    LSTATUS failure = ERROR_SUCCESS;

private:
    REPLACED(RegQueryValueExA) query_;
    std::vector<NamedProcess> started_;
};

}  // namespace test
