#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tests/support/replace.h"

namespace test {

// Devices that answer as a test says, for the replies that no stand-in driver gives. At its end it
// fails the test if one of them is still open.
class FakeDrivers {
public:
    struct Request {
        DWORD code;
        std::string input;
        DWORD output_size;
        DWORD sharing;  // With which the device was opened.
    };

    // The reply, or nothing to refuse the request.
    using Answer = std::function<std::optional<std::string>(const Request&)>;

    ~FakeDrivers() { EXPECT_EQ(open_.size(), 0U) << "devices were left open"; }

    [[nodiscard]] std::string path_of(HANDLE handle) const { return open_.at(handle).path; }

    std::map<std::string, Answer> devices;  // By their paths.

private:
    struct Opened {
        std::string path;
        DWORD sharing;
    };
    std::map<HANDLE, Opened> open_;

    REPLACED(CreateFileA)
    create_{[this](const char* path, DWORD access, DWORD sharing, auto... rest) {
        if (!devices.contains(path)) {
            return CreateFileA(path, access, sharing, rest...);
        }
        const HANDLE handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        open_[handle] = {path, sharing};
        return handle;
    }};

    REPLACED(CloseHandle)
    close_{[this](HANDLE handle) {
        open_.erase(handle);
        return CloseHandle(handle);
    }};

    REPLACED(DeviceIoControl)
    control_{[this](HANDLE handle, DWORD code, void* input, DWORD input_size, void* output,
                    DWORD output_size, DWORD* returned, OVERLAPPED*) {
        const Opened& opened = open_.at(handle);
        const std::string sent(static_cast<const char*>(input), input_size);
        const auto reply = devices.at(opened.path)({code, sent, output_size, opened.sharing});
        if (!reply) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        *returned = static_cast<DWORD>(reply->copy(static_cast<char*>(output), output_size));
        return TRUE;
    }};
};

}  // namespace test
