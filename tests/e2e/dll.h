#pragma once

// The DLL under test. The functions of quords.h lead to whichever package is loaded.

#include <array>
#include <string>
#include <vector>

#include "quords.h"
#include "tests/support/packages.h"

namespace test {

// The path of a DLL that the build packed: "sample"; "older", whose files are each one minor
// version lower; "vendor", the sample with a vendor cabinet; "signed", the sample signed.
std::string built_package(const std::string& name);

// The members of the sample payload, to be changed and packed again.
class Payload {
public:
    Payload();

    // A member's bytes; a new name adds a member.
    std::string& operator[](const std::string& name);
    void remove(const std::string& name);

    [[nodiscard]] NamedBytes cabinet() const { return {"qzk01.cab", cabinet_of(members_)}; }

private:
    std::vector<NamedBytes> members_;
};

// Writes the bare module with these bytes behind it into a new folder, and gives the DLL's path.
std::string write_package(const std::string& appended);
std::string write_package(const Payload& payload);

// Unloads the DLL that was loaded before, so its flags and its last error start afresh.
void load_dll(const std::string& path);
void unload_dll();

// What a call answered, and the last error that it left.
struct Outcome {
    uint32_t status;
    uint32_t error;

    bool operator==(const Outcome&) const = default;
    friend std::ostream& operator<<(std::ostream& stream, const Outcome& outcome);
};

constexpr Outcome kSuccess{QUORDS_STATUS_SUCCESS, QUORDS_ERROR_NONE};

constexpr Outcome failure(quords_error error) {
    return {QUORDS_STATUS_FAILURE, error};
}

Outcome outcome_of(uint32_t status);
Outcome install(uint32_t flags = 0);
Outcome uninstall(uint32_t flags = 0);

std::string last_message();

// The words of the last-error record; all 0 when it is blank.
using ErrorWords = std::array<uint32_t, QUORDS_ERROR_WORD_COUNT>;
ErrorWords error_words();

}  // namespace test
