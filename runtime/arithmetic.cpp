#include "runtime/arithmetic.h"

#include <emmintrin.h>

#include <cmath>

// Not std::rint: GCC expands that to round the magnitude, which is wrong for negative values when
// the mode is upward or downward.
double kvl_rint(double value) {
    constexpr double kLargestExactInteger = 0x1p53 - 1;
    if (!(std::fabs(value) < kLargestExactInteger)) {
        return value;
    }
    return std::copysign(static_cast<double>(_mm_cvtsd_si64(_mm_set_sd(value))), value);
}
