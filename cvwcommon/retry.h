#pragma once

#include <windows.h>

namespace quords {

struct Retries {
    int attempts;
    DWORD pause_ms;
};

// Tries until an attempt answers true, with a pause between two attempts. False when none did.
template <class Attempt>
bool retry(Retries retries, Attempt attempt) {
    for (int left = retries.attempts; !attempt(); Sleep(retries.pause_ms)) {
        if (--left <= 0) {
            return false;
        }
    }
    return true;
}

}  // namespace quords
