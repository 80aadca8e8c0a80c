#pragma once

// Giving Windows time to hand the plugged-in keys to their new drivers.

namespace quords {

// Waits for the keys' drivers to load. What it finds is only logged.
void wait_for_keys();

enum class Rescan { NotMade, FoundKeys, FoundNoKey };

// Has Windows look for plugged-in keys, and waits while it installs them.
Rescan rescan_for_keys();

}  // namespace quords
