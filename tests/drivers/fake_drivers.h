#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
    DWORD refusal = ERROR_INVALID_FUNCTION;

private:
    struct Opened {
        std::string path;
        DWORD sharing;
    };
    std::map<HANDLE, Opened> open_;

    REPLACED(CreateFileA) create_{
        [this](const char* path, DWORD access, DWORD sharing, auto... rest) {
            if (!devices.contains(path)) {
                return CreateFileA(path, access, sharing, rest...);
            }
            const HANDLE handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            open_[handle] = {path, sharing};
            return handle;
        }};

    REPLACED(CloseHandle) close_{[this](HANDLE handle) {
        open_.erase(handle);
        return CloseHandle(handle);
    }};

    REPLACED(DeviceIoControl) control_{[this](HANDLE handle, DWORD code, void* input,
                                              DWORD input_size, void* output, DWORD output_size,
                                              DWORD* returned, OVERLAPPED*) {
        const auto opened = open_.find(handle);
        if (opened == open_.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        const auto& [path, sharing] = opened->second;
        const std::string sent(static_cast<const char*>(input), input_size);
        const auto reply = devices.at(path)({code, sent, output_size, sharing});
        // After a refusal nothing in the output can be relied on.
        const std::string written = reply.value_or(std::string(output_size, '\x01'));
        *returned = static_cast<DWORD>(written.copy(static_cast<char*>(output), output_size));
        if (!reply) {
            SetLastError(refusal);
        }
        return reply ? TRUE : FALSE;
    }};
};

constexpr char kClientListDevice[] = R"(\\.\Tolvanix)";

// The Brenmoth driver's reply to the request for its clients. The count need not match the ids.
inline std::string client_list_reply(std::uint32_t count, const std::vector<std::uint64_t>& ids) {
    std::string reply(256, '\0');
    std::memcpy(reply.data(), &count, sizeof(count));
    std::copy_n(reinterpret_cast<const char*>(ids.data()), ids.size() * sizeof(ids[0]), &reply[16]);
    return reply;
}

// A sound one, with this process among the others.
inline std::string client_list_of(std::vector<std::uint64_t> others) {
    others.insert(others.begin() + std::ssize(others) / 2, GetCurrentProcessId());
    return client_list_reply(static_cast<std::uint32_t>(others.size()), others);
}

}  // namespace test
