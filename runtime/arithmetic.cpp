#include "runtime/arithmetic.h"

#include <cmath>

double kvl_rint(double value) {
    return std::rint(value);
}
