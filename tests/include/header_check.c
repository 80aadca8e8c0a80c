/* A caller's file that includes only quords.h. The build compiles it as each C and C++ standard
 * that a caller may use, so that the header stays clean for all of them. */
#include "quords.h"

uint32_t header_check(void);

uint32_t header_check(void) {
    return quords_GetVersion();
}
