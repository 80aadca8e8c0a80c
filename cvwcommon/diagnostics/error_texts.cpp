#include "cvwcommon/diagnostics/error_texts.h"

#include <array>

// The two addresses are build settings.
#define HERE(address) "<A HREF=\"" address "\"> here </A>"

namespace quords {
namespace {

constexpr bool kInternal = true;
constexpr bool kPlain = false;

constexpr auto kErrorTexts = std::to_array<ErrorText>({
    {Error::None, kPlain, "Operation successfully completed."},
    {Error::NotAdministrator, kPlain, "Current user does not have administrator rights."},
    {Error::InvalidParameter, kPlain, "Invalid parameter."},
    {Error::UnsupportedOs, kPlain, "Operating system not supported."},
    {Error::PackageMismatch, kInternal, "Driver package does not match configuration file."},
    {Error::LoadLibraryFailed, kInternal, "Could not load %s OS dynamic library."},
    {Error::MissingFunction, kInternal, "Function %s not part of the %s OS dynamic library."},
    {Error::Unknown, kInternal, "Unknown Windows error."},
    {Error::OutOfMemory, kInternal, "Unable to allocate %d bytes of memory."},
    {Error::PathTooLong, kInternal, "Path %s\\%s\\%s\\%s is greater than 256 bytes."},
    {Error::EndOfFile, kInternal, "Reached end of %s file."},
    {Error::BadConfiguration, kInternal, "Invalid %s configuration file for %s."},
    {Error::FileProcessing, kInternal, "%s file %s processing error."},
    {Error::DiskFull, kInternal, "Insufficient free space on disk."},
    {Error::SetupApi, kInternal, "Setupapi function %s call failed unexpectedly.Windows error %d."},
    {Error::ClientList, kInternal, "Getting the list of proccesses using the driver failed."},
    {Error::Registry, kInternal, "Accessing the %s registry Key generated the %d Windows error"},
    {Error::ReplugKey, kPlain,
     "Operation successfully completed.\n To activate new driver, remove and reconnect the Mardoven key."},
    {Error::BrenmothServerRunning, kPlain,
     "Brenmoth server running. First, stop VERazezi by running %s from a command prompt."},
    {Error::QuorServerRunning, kPlain,
     "QUOR LM Server running. First, stop QUOR LM server by running %s from a command prompt."},
    {Error::FilesInUse, kPlain,
     "Files are currently in use and cannot be updated. Restart the computer and try again OR click " HERE(
         FILES_IN_USE_URL) " for other solutions."},
    {Error::AlreadyRunning, kPlain, "Another instance of installer already running."},
    {Error::SetupPending, kPlain,
     "Another Windows Setup in progress. Close all Windows setup applications or wait until they terminate."},
    {Error::InsertKey, kPlain, "Insert Mardoven key to complete installation process."},
    {Error::PreviousInstallation, kPlain,
     "Previous installations detected. Uninstall drivers using -fremove switch."},
    {Error::PreviousDriversRemain, kPlain,
     "Drivers from previous installations remain. Use previous installer to completely remove drivers."},
    {Error::RebootRequired, kPlain,
     "Operation successfully completed.\n Reboot system to activate the new run-time environment"},
    {Error::DriverNotInstalled, kPlain, "Mardoven  %s Device Driver not installed."},
    {Error::UnknownParameter, kInternal, "Requested registry parameter unknown."},
    {Error::InstallOmitted, kPlain,
     "Mardoven Run-time Environment installation omitted. Newer version already installed."},
    {Error::CannotStartService, kInternal, "Unable to start %s service."},
    {Error::CannotStopService, kInternal, "Unable to stop %s service."},
    {Error::RebootToUninstall, kPlain,
     "Operation completed.\n Reboot system to completely uninstall the run-time environment."},
    {Error::CannotStartLicenceManager9x, kInternal, "Unable to start quorlm9x.exe service"},
    {Error::Catalog, kInternal, "Failed to install %s signature"},
    {Error::AlreadyInstalled, kPlain, "Drivers already installed."},
    {Error::NewerDriversInstalled, kPlain,
     "Newer drivers already installed. Before installing an earlier version, uninstall currently installed drivers."},
    {Error::Reserved, kInternal, ""},
    {Error::CannotOpenServiceManager, kInternal,
     "Unable to open Service Manager. Windows Error %d."},
    {Error::CannotOpenService, kInternal, "Unable to open service %s. Windows Error %d."},
    {Error::CannotQueryService, kInternal,
     "Unable to query status for service %s. Windows Error %d."},
    {Error::CannotDeleteService, kInternal, "Unable to uninstall service %s. Windows Error: %d."},
    {Error::CannotInstallInf, kInternal, "Unable to install %s file. Windows Error: %d."},
    {Error::Firewall, kPlain,
     "Could not open ports for the RAZ Monitor Web Interface. Please enable it manually by running %s from a command prompt."},
    {Error::RebootToComplete, kPlain,
     "Operation completed.\n Reboot system to completely uninstall the run-time environment."},
    {Error::OnlyVendorLibraries, kPlain,
     "Newer version of the Mardoven Run-time Environment already installed.\n Only Vendor Libraries and Provisional Products will be installed."},
    {Error::FoldersKept, kPlain,
     "Mardoven Run-time Environment uninstallation successful.\n Certain Mardoven License Manager Service-generated directories under \n Program Files\\Common Files\\Brightmoor Mardoven\\Mardoven VQD were not deleted."},
    {Error::FolderRights, kInternal,
     "Mardoven Run-time Environment installer failed.\n Directory %s not accessible. Administrator requires Write access for in this directory."},
    {Error::ServiceStartStep, kInternal,
     "Error when starting the  %s service with parameters %d %d %d."},
    {Error::Purge, kInternal, "Purging RAZ directories failed.\n"},
    {Error::FileInUse, kInternal,
     "File %s is in use. Please close all applications that use the file and try again."},
    {Error::UnpackCabinet, kInternal,
     "An error occurred when the RTE installer attempted to unpack the file %s. %s ."},
    {Error::LicenceManagerInUse, kPlain,
     "The installation process cannot replace quorlms.exe because this file is in use. Stop all active applications and then rerun the installation process. If the problem occurs again, contact technical support or see " HERE(
         SUPPORT_URL) " for other solutions."},
    // Its first argument is kFilesLeftHeading, or kLeftoversHeading when a service or key stayed.
    {Error::FilesLeft, kPlain, "Operation completed successfully.\n\n%s\n\n %s"},
    {Error::Validation, kPlain, "%s %s failed."},
});

consteval bool is_indexed_by_code() {
    std::uint32_t code = 0;
    for (const ErrorText& text : kErrorTexts) {
        if (text.code != Error{code++}) {
            return false;
        }
    }
    return kErrorTexts.back().code == Error::Validation;
}
static_assert(is_indexed_by_code());

}  // namespace

const ErrorText& error_text(Error code) {
    return kErrorTexts[static_cast<std::size_t>(code)];
}

}  // namespace quords
