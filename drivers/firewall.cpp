#include "drivers/firewall.h"

#include <windows.h>

#include <optional>
#include <string>

#include "cvwcommon/child_process.h"
#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/paths.h"
#include "cvwcommon/os_class.h"
#include "cvwcommon/product.h"
#include "drivers/services/service_files.h"

namespace quords {
namespace {

constexpr char kRuleName[] = R"("Mardoven License Manager")";
constexpr char kAddByHand[] = R"(netsh firewall add portopening ALL 1947 "QUOR XNR " ENABLE ALL)";
constexpr char kDeleteByHand[] = "netsh firewall delete portopening ALL 1947 ";

constexpr std::uint32_t kFirstServicePackWithFirewall = 2;

// netsh was given up to 1023 characters. A command holds at most two folders, each shorter than
// kPathSize, and fixed text shorter than that, so that each of them fits.
constexpr std::size_t kCommandSize = 1024;
static_assert(3 * kPathSize < kCommandSize);

enum class Dialect { Xp, Vista };

// Nothing for a Windows without a firewall.
std::optional<Dialect> firewall_dialect() {
    std::uint32_t service_pack = 0;
    const OsClass os = qzks_GetOsClassSp(service_pack);
    if (is_any_of(os, OsClass::VistaAndLater)) {
        return Dialect::Vista;
    }
    if (is_64_bit_xp_or_2003(os) || (is_any_of(os, OsClass::Xp | OsClass::Server2003) &&
                                     service_pack >= kFirstServicePackWithFirewall)) {
        return Dialect::Xp;
    }
    qzks_Log(Level::Verbose, "ret no sp2 but OsVer %x Sp %x", os, service_pack);
    return std::nullopt;
}

// What the commands are made of.
struct Firewall {
    Dialect dialect;
    std::string system32;  // With a final backslash.
    std::string quoted_program;
};

// Gives the result of `change`, which runs only where there is a firewall and a safe command.
template <class Change>
Status with_firewall(Change change) {
    const std::optional<Dialect> dialect = firewall_dialect();
    if (!dialect) {
        return Status::Success;
    }
    const std::string system32 = windows_path("system32\\");
    const std::string program = shared_file_path(kLicenceManagerProgram, PathRoom::Any);
    // Without the Common Files folder the rule would admit a path that any user can create.
    if (system32.empty() || program.empty()) {
        return Status::Failure;
    }
    return change(Firewall{*dialect, system32, '"' + program + '"'});
}

std::string add_command(const Firewall& firewall, bool public_profile) {
    if (firewall.dialect == Dialect::Xp) {
        return firewall.system32 +
               "netsh.exe firewall add allowedprogram program=" + firewall.quoted_program + ' ' +
               kRuleName + " ENABLE ALL";
    }
    const char* profiles = public_profile ? "public,private,domain" : "private,domain";
    return firewall.system32 + "netsh advfirewall firewall add rule name=" + kRuleName +
           " dir=in action=allow profile=" + profiles + " program=" + firewall.quoted_program +
           " description=" + kRuleName;
}

std::string delete_command(const Firewall& firewall, const std::string& program) {
    if (firewall.dialect == Dialect::Xp) {
        return firewall.system32 + "netsh.exe firewall delete allowedprogram " + program + " ALL";
    }
    return firewall.system32 + "netsh advfirewall firewall delete rule name=" + kRuleName +
           " program=" + program;
}

kvl::Handle start_netsh(const Firewall& firewall, const std::string& command,
                        DWORD creation_flags) {
    return start_process(firewall.system32 + "netsh.exe", command,
                         {.hidden = true, .creation_flags = creation_flags});
}

Status add_rule(const Firewall& firewall, bool public_profile) {
    const std::string command = add_command(firewall, public_profile);
    qzks_Log(Level::Verbose, "%s", command);
    const kvl::Handle netsh = start_netsh(firewall, command, 0);
    if (!netsh) {
        return fail(Error::Firewall, kAddByHand);
    }
    if (const std::optional<DWORD> exit_code = wait_for_exit(netsh)) {
        qzks_Log(Level::Always, "Process terminated with %d", *exit_code);
    }
    return Status::Success;
}

Status delete_rules(const Firewall& firewall) {
    const std::string commands[] = {
        delete_command(firewall, firewall.quoted_program),
        delete_command(firewall, firewall.system32 + kLicenceManagerProgram),
    };
    qzks_Log(Level::Verbose, "%s", commands[0]);
    for (const std::string& command : commands) {
        const kvl::Handle netsh = start_netsh(firewall, command, DETACHED_PROCESS);
        if (!netsh) {
            return fail(Error::Firewall, kDeleteByHand);
        }
        wait_for_exit(netsh);
    }
    return Status::Success;
}

}  // namespace

Status qzks_AddFirewallRule(bool public_profile) {
    return with_firewall(
        [&](const Firewall& firewall) { return add_rule(firewall, public_profile); });
}

Status qzks_DeleteFirewallRules() {
    return with_firewall(delete_rules);
}

}  // namespace quords
