#include "runtime/crypto/math_descriptor.h"

#include "runtime/crypto/radix.h"

namespace kvl {
namespace {

// The descriptor's slots take the number untyped.
template <auto Convert, class... Arguments>
int as_slot(void* number, Arguments... arguments) {
    return Convert(static_cast<mp_int*>(number), arguments...);
}

}  // namespace

MathDescriptor math_descriptor() {
    MathDescriptor descriptor{ltm_desc};
    descriptor.read_radix = as_slot<mp_read_radix>;
    descriptor.write_radix = as_slot<mp_toradix>;
    descriptor.read_radix_alphabet = as_slot<mp_read_radix_alphabet>;
    descriptor.write_radix_alphabet = as_slot<mp_toradix_alphabet>;
    return descriptor;
}

}  // namespace kvl
