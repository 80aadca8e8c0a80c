#pragma once

// The bytes of cabinets and containers, for tests that need one that the build would not make.

#include <string>
#include <vector>

namespace test {

struct NamedBytes {
    std::string name;
    std::string bytes;
};

// Uncompressed, so a member's bytes can be found in it and damaged. Names are UTF-8, and may hold
// a path.
std::string cabinet_of(const std::vector<NamedBytes>& members);

// What goes behind a module. Nothing is checked; a name is cut to its 128 bytes.
std::string container_of(const std::vector<NamedBytes>& items);

}  // namespace test
