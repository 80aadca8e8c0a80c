#include "tests/e2e/dll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>

#include "tests/support/files.h"
#include "tests/support/replace.h"
#include "tests/support/stand_ins.h"

namespace {

constexpr char kDllName[] = "quords_windows_x64.dll";

HMODULE loaded_dll = nullptr;

}  // namespace

#define EXPORTED(function) std::bit_cast<decltype(&function)>(GetProcAddress(loaded_dll, #function))

uint32_t quords_Install(uint32_t flags) {
    return EXPORTED(quords_Install)(flags);
}
uint32_t quords_UnInstall(uint32_t flags) {
    return EXPORTED(quords_UnInstall)(flags);
}
uint32_t quords_SetParameter(uint32_t value) {
    return EXPORTED(quords_SetParameter)(value);
}
uint32_t quords_SetUsbTimeout(int32_t reset, uint32_t timeout) {
    return EXPORTED(quords_SetUsbTimeout)(reset, timeout);
}
uint32_t quords_GetVersion() {
    return EXPORTED(quords_GetVersion)();
}
uint32_t quords_GetInfo(void* buffer, uint32_t* size) {
    return EXPORTED(quords_GetInfo)(buffer, size);
}
uint32_t quords_GetInfoEx(void* buffer, uint32_t* size) {
    return EXPORTED(quords_GetInfoEx)(buffer, size);
}
uint32_t quords_GetVendorInfo(void* buffer, uint32_t* size) {
    return EXPORTED(quords_GetVendorInfo)(buffer, size);
}
uint32_t quords_GetVendorInfoEx(void* buffer, uint32_t* size) {
    return EXPORTED(quords_GetVendorInfoEx)(buffer, size);
}
uint32_t quords_GetClientProcess(void* buffer, uint32_t* size) {
    return EXPORTED(quords_GetClientProcess)(buffer, size);
}
uint32_t quords_KillClientProcess(const void* records, const uint32_t* size) {
    return EXPORTED(quords_KillClientProcess)(records, size);
}
uint32_t quords_GetLockingProcessList(void* buffer, uint32_t* size) {
    return EXPORTED(quords_GetLockingProcessList)(buffer, size);
}
uint32_t quords_GetRazSessions(void* buffer, uint64_t* size) {
    return EXPORTED(quords_GetRazSessions)(buffer, size);
}
uint32_t quords_GetLastError() {
    return EXPORTED(quords_GetLastError)();
}
void quords_GetLastError_Ex(uint32_t* words) {
    EXPORTED(quords_GetLastError_Ex)(words);
}
uint32_t quords_GetLastErrorMessage(char* buffer, uint32_t* size) {
    return EXPORTED(quords_GetLastErrorMessage)(buffer, size);
}

namespace test {

std::string built_package(const std::string& name) {
    return built_file("packages\\" + name + "\\" + kDllName);
}

Payload::Payload() : members_{{"0pdc.txt", ""}, {"udt.txt", ""}} {
    for (const std::string& name : names_in(payload_file(""))) {
        (*this)[name] = read_file(payload_file(name));
    }
}

std::string& Payload::operator[](const std::string& name) {
    const auto found = std::ranges::find(members_, name, &NamedBytes::name);
    return found != members_.end() ? found->bytes : members_.emplace_back(name, "").bytes;
}

void Payload::remove(const std::string& name) {
    std::erase_if(members_, [&](const NamedBytes& member) { return member.name == name; });
}

std::string write_package(const std::string& appended) {
    static int packages = 0;
    const std::string path = "C:\\packages\\" + std::to_string(++packages) + "\\" + kDllName;
    write_file(path, read_file(built_package("bare")) + appended);
    return path;
}

std::string write_package(const Payload& payload) {
    return write_package(container_of({payload.cabinet()}));
}

void load_dll(const std::string& path) {
    unload_dll();
    loaded_dll = load_module(path);
    ASSERT_NE(loaded_dll, nullptr) << path << " does not load: " << GetLastError();
}

void unload_dll() {
    if (loaded_dll != nullptr) {
        FreeLibrary(std::exchange(loaded_dll, nullptr));
    }
}

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome) {
    return stream << "status " << outcome.status << " with error " << outcome.error;
}

Outcome outcome_of(uint32_t status) {
    return {status, quords_GetLastError()};
}

Outcome install(uint32_t flags) {
    return outcome_of(quords_Install(flags));
}

Outcome uninstall(uint32_t flags) {
    return outcome_of(quords_UnInstall(flags));
}

std::string last_message() {
    std::array<char, 1024> message{};
    uint32_t size = message.size();
    EXPECT_EQ(quords_GetLastErrorMessage(message.data(), &size), QUORDS_STATUS_SUCCESS);
    return message.data();
}

ErrorWords error_words() {
    ErrorWords words{};
    quords_GetLastError_Ex(words.data());
    return words;
}

}  // namespace test
