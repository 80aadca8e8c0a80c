#pragma once

#include <cstdint>

#include "quords.h"

namespace quords {

// What an export answers. Steps below the exports use it too, mostly as Success or Failure.
enum class [[nodiscard]] Status : std::uint32_t{
    Success = QUORDS_STATUS_SUCCESS,
    Failure = QUORDS_STATUS_FAILURE,
    RebootRequired = QUORDS_STATUS_REBOOT_REQUIRED,
    BufferTooSmall = QUORDS_STATUS_BUFFER_TOO_SMALL,
    ReplugKey = QUORDS_STATUS_REPLUG_KEY,
    PreviousInstallation = QUORDS_STATUS_PREVIOUS_INSTALLATION,
    PreviousDriversRemain = QUORDS_STATUS_PREVIOUS_DRIVERS_REMAIN,
    InsertKey = QUORDS_STATUS_INSERT_KEY,
    OutOfMemory = QUORDS_STATUS_OUT_OF_MEMORY,
    FilesLeft = QUORDS_STATUS_FILES_LEFT,
};

// The code of the last-error record. error_texts.cpp has the texts and their arguments.
enum class Error : std::uint32_t {
    None = QUORDS_ERROR_NONE,
    NotAdministrator = QUORDS_ERROR_NOT_ADMINISTRATOR,
    InvalidParameter = QUORDS_ERROR_INVALID_PARAMETER,
    UnsupportedOs = QUORDS_ERROR_UNSUPPORTED_OS,
    PackageMismatch = QUORDS_ERROR_PACKAGE_MISMATCH,
    LoadLibraryFailed = QUORDS_ERROR_LOAD_LIBRARY,
    MissingFunction = QUORDS_ERROR_MISSING_FUNCTION,
    Unknown = QUORDS_ERROR_UNKNOWN,
    OutOfMemory = QUORDS_ERROR_OUT_OF_MEMORY,
    PathTooLong = QUORDS_ERROR_PATH_TOO_LONG,
    EndOfFile = QUORDS_ERROR_END_OF_FILE,
    BadConfiguration = QUORDS_ERROR_BAD_CONFIGURATION,
    FileProcessing = QUORDS_ERROR_FILE_PROCESSING,
    DiskFull = QUORDS_ERROR_DISK_FULL,
    SetupApi = QUORDS_ERROR_SETUPAPI,
    ClientList = QUORDS_ERROR_CLIENT_LIST,
    Registry = QUORDS_ERROR_REGISTRY,
    ReplugKey = QUORDS_ERROR_REPLUG_KEY,
    BrenmothServerRunning = QUORDS_ERROR_BRENMOTH_SERVER_RUNNING,
    QuorServerRunning = QUORDS_ERROR_QUOR_SERVER_RUNNING,
    FilesInUse = QUORDS_ERROR_FILES_IN_USE,
    AlreadyRunning = QUORDS_ERROR_ALREADY_RUNNING,
    SetupPending = QUORDS_ERROR_SETUP_PENDING,
    InsertKey = QUORDS_ERROR_INSERT_KEY,
    PreviousInstallation = QUORDS_ERROR_PREVIOUS_INSTALLATION,
    PreviousDriversRemain = QUORDS_ERROR_PREVIOUS_DRIVERS_REMAIN,
    RebootRequired = QUORDS_ERROR_REBOOT_REQUIRED,
    DriverNotInstalled = QUORDS_ERROR_DRIVER_NOT_INSTALLED,
    UnknownParameter = QUORDS_ERROR_UNKNOWN_PARAMETER,
    InstallOmitted = QUORDS_ERROR_INSTALL_OMITTED,
    CannotStartService = QUORDS_ERROR_START_SERVICE,
    CannotStopService = QUORDS_ERROR_STOP_SERVICE,
    RebootToUninstall = QUORDS_ERROR_REBOOT_TO_UNINSTALL,
    CannotStartLicenceManager9x = QUORDS_ERROR_START_LICENCE_MANAGER_9X,
    Catalog = QUORDS_ERROR_CATALOG,
    AlreadyInstalled = QUORDS_ERROR_ALREADY_INSTALLED,
    NewerDriversInstalled = QUORDS_ERROR_NEWER_DRIVERS_INSTALLED,
    Reserved = QUORDS_ERROR_RESERVED,
    CannotOpenServiceManager = QUORDS_ERROR_OPEN_SERVICE_MANAGER,
    CannotOpenService = QUORDS_ERROR_OPEN_SERVICE,
    CannotQueryService = QUORDS_ERROR_QUERY_SERVICE,
    CannotDeleteService = QUORDS_ERROR_DELETE_SERVICE,
    CannotInstallInf = QUORDS_ERROR_INSTALL_INF,
    Firewall = QUORDS_ERROR_FIREWALL,
    RebootToComplete = QUORDS_ERROR_REBOOT_TO_COMPLETE,
    OnlyVendorLibraries = QUORDS_ERROR_ONLY_VENDOR_LIBRARIES,
    FoldersKept = QUORDS_ERROR_FOLDERS_KEPT,
    FolderRights = QUORDS_ERROR_FOLDER_RIGHTS,
    ServiceStartStep = QUORDS_ERROR_SERVICE_START_STEP,
    Purge = QUORDS_ERROR_PURGE,
    FileInUse = QUORDS_ERROR_FILE_IN_USE,
    UnpackCabinet = QUORDS_ERROR_UNPACK_CABINET,
    LicenceManagerInUse = QUORDS_ERROR_LICENCE_MANAGER_IN_USE,
    FilesLeft = QUORDS_ERROR_FILES_LEFT,
    Validation = QUORDS_ERROR_VALIDATION,
};

// These drop a status on purpose; the name says why nothing is lost. A status that is dropped
// without one of them, or best_effort(), does not compile.

// The step answers Success whatever happens: what it finds or fails to do shows elsewhere.
constexpr void always_success(Status /*status*/) noexcept {}

// The step has logged and recorded its own failure, and the caller goes on either way.
constexpr void failure_is_logged(Status /*status*/) noexcept {}

}  // namespace quords
