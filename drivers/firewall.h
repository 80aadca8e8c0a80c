#pragma once

// The Windows firewall's rule for the licence manager, set through netsh. Success means that netsh
// ran, whatever it answered, or that this Windows has no firewall. When netsh cannot be started,
// Error::Firewall tells the user what to run; when no safe command can be built, nothing runs and
// no error is set.

#include "cvwcommon/status.h"

namespace quords {

Status qzks_AddFirewallRule(bool public_profile);

// Also deletes the rule of older installations, which kept the program in the system folder.
Status qzks_DeleteFirewallRules();

}  // namespace quords
