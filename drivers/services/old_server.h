#pragma once

// The key server "quor_svr" of an earlier product generation. Where it is not installed, both
// operations are true.

namespace quords {

// Stops it and waits for its client processes to end.
bool qzks_StopOldServer();
bool qzks_StartOldServer();

}  // namespace quords
