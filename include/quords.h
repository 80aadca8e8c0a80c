/*
 * quords_windows_x64.dll installs, updates, reports on and removes the QUOR run-time environment.
 *
 * The setup program. Installing and removing need an elevated process: the token of an
 * administrator that UAC filtered counts as a user's, and is refused with
 * QUORDS_ERROR_NOT_ADMINISTRATOR before anything changes. Windows tells a program whose manifest
 * names neither Windows 8.1 nor 10 that it runs on Windows 8 (6.2), and the DLL goes by that
 * answer. On Windows 10 such an install fails with QUORDS_ERROR_CATALOG where Windows refuses a
 * driver catalogue; told the true version, the DLL goes on without it. So the manifest asks for
 * requireAdministrator and names Windows 8.1 and 10 among its supportedOS, as
 * examples/setup.manifest does.
 *
 * Call it from one thread at a time. Installing, uninstalling and the four package reports also
 * exclude each other across the processes of one Windows session: the second caller fails with
 * QUORDS_ERROR_ALREADY_RUNNING. They append to cvwdrvsetup.log in the Windows folder. Do not rename
 * the DLL: it finds its own version by its name.
 *
 * The two-call convention. A function that fills a buffer takes the buffer's size in bytes through
 * a pointer. When the buffer is null or too small, the function writes the size that it needs and
 * answers QUORDS_STATUS_BUFFER_TOO_SMALL; allocate that much and call again. A null size pointer
 * is QUORDS_ERROR_INVALID_PARAMETER. Each function below says where it differs.
 */
#ifndef QUORDS_H
#define QUORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Statuses, flags and errors ---- */

/* What a function answers, unless it says otherwise. */
enum quords_status {
    QUORDS_STATUS_SUCCESS = 0,
    QUORDS_STATUS_FAILURE = 1,                 /* the last-error record says why */
    QUORDS_STATUS_REBOOT_REQUIRED = 2,         /* success; restart Windows to finish */
    QUORDS_STATUS_BUFFER_TOO_SMALL = 3,        /* the size now holds what is needed */
    QUORDS_STATUS_REPLUG_KEY = 4,              /* success; unplug the key and plug it in again */
    QUORDS_STATUS_PREVIOUS_INSTALLATION = 5,   /* refused: an older package is installed */
    QUORDS_STATUS_PREVIOUS_DRIVERS_REMAIN = 6, /* success; removed, but an older package's drivers
                                                  stay (only with QUORDS_FLAG_FORCE_REMOVE) */
    QUORDS_STATUS_INSERT_KEY = 7,              /* only on Windows 98 and Me: never here */
    QUORDS_STATUS_OUT_OF_MEMORY = 8,           /* never answered: see QUORDS_ERROR_OUT_OF_MEMORY */
    QUORDS_STATUS_FILES_LEFT = 9               /* success; the message names what stayed */
};

/* Flags of both quords_Install and quords_UnInstall. The last two hold until the DLL is unloaded,
 * and any call of quords_GetInfo turns QUORDS_FLAG_ALLOW_UNKNOWN_OS on. */
#define QUORDS_FLAG_END_CLIENTS 0x00000001u      /* end the processes that use the drivers */
#define QUORDS_FLAG_STOP_OLD_SERVERS 0x00000020u /* stop the old key servers; start them after */
#define QUORDS_FLAG_ALLOW_UNKNOWN_OS 0x20000000u /* accept a Windows newer than the known ones */
#define QUORDS_FLAG_VERBOSE_LOG 0x80000000u      /* log details too */

/* Flags of quords_Install. */
#define QUORDS_FLAG_IGNORE_PENDING_SETUP 0x00000004u /* go on while Windows installs devices */
#define QUORDS_FLAG_DO_NOT_COUNT 0x00000010u         /* leave the install count as it is */
#define QUORDS_FLAG_PUBLIC_FIREWALL 0x00000100u      /* open the public firewall profile too */
#define QUORDS_FLAG_NO_RESCAN 0x40000000u            /* do not look for keys afterwards */

/* Flags of quords_UnInstall. */
#define QUORDS_FLAG_FORCE_REMOVE 0x00000002u /* go on although an older package is installed */
#define QUORDS_FLAG_IGNORE_COUNT 0x00000008u /* remove whatever the install count is */
#define QUORDS_FLAG_KEEP_COMMON_FOLDER 0x00000080u /* keep the licence manager's folder */

/* Any of these bits is refused with QUORDS_ERROR_INVALID_PARAMETER. */
#define QUORDS_FLAGS_RESERVED 0x1FFFFE00u

/* The code in the last-error record. Some accompany a successful status and explain it. */
enum quords_error {
    QUORDS_ERROR_NONE = 0,                      /* no error */
    QUORDS_ERROR_NOT_ADMINISTRATOR = 1,         /* the caller lacks administrator rights */
    QUORDS_ERROR_INVALID_PARAMETER = 2,         /* a reserved flag or a missing argument */
    QUORDS_ERROR_UNSUPPORTED_OS = 3,            /* this Windows is not supported */
    QUORDS_ERROR_PACKAGE_MISMATCH = 4,          /* never reported */
    QUORDS_ERROR_LOAD_LIBRARY = 5,              /* a system library did not load */
    QUORDS_ERROR_MISSING_FUNCTION = 6,          /* a system library lacks a function */
    QUORDS_ERROR_UNKNOWN = 7,                   /* as a rule, the Windows folder is unknown */
    QUORDS_ERROR_OUT_OF_MEMORY = 8,             /* an allocation failed */
    QUORDS_ERROR_PATH_TOO_LONG = 9,             /* a path is too long or not convertible */
    QUORDS_ERROR_END_OF_FILE = 10,              /* a configuration file has ended */
    QUORDS_ERROR_BAD_CONFIGURATION = 11,        /* a bad install or uninstall line */
    QUORDS_ERROR_FILE_PROCESSING = 12,          /* a file was not opened, read or copied */
    QUORDS_ERROR_DISK_FULL = 13,                /* no room to unpack the package */
    QUORDS_ERROR_SETUPAPI = 14,                 /* a SetupAPI call failed */
    QUORDS_ERROR_CLIENT_LIST = 15,              /* the clients could not be listed or ended */
    QUORDS_ERROR_REGISTRY = 16,                 /* a registry key or value is inaccessible */
    QUORDS_ERROR_REPLUG_KEY = 17,               /* the key must be plugged in again */
    QUORDS_ERROR_BRENMOTH_SERVER_RUNNING = 18,  /* the old key server "VERazezi" runs */
    QUORDS_ERROR_QUOR_SERVER_RUNNING = 19,      /* the old key server "QUOR Loader" runs */
    QUORDS_ERROR_FILES_IN_USE = 20,             /* the drivers or their files are in use */
    QUORDS_ERROR_ALREADY_RUNNING = 21,          /* another call of this DLL is running */
    QUORDS_ERROR_SETUP_PENDING = 22,            /* Windows is still installing devices */
    QUORDS_ERROR_INSERT_KEY = 23,               /* a key must be inserted */
    QUORDS_ERROR_PREVIOUS_INSTALLATION = 24,    /* an older package's installation exists */
    QUORDS_ERROR_PREVIOUS_DRIVERS_REMAIN = 25,  /* an older package's drivers remain */
    QUORDS_ERROR_REBOOT_REQUIRED = 26,          /* Windows must be restarted */
    QUORDS_ERROR_DRIVER_NOT_INSTALLED = 27,     /* a driver's service is missing */
    QUORDS_ERROR_UNKNOWN_PARAMETER = 28,        /* a bad value for quords_SetParameter */
    QUORDS_ERROR_INSTALL_OMITTED = 29,          /* never reported */
    QUORDS_ERROR_START_SERVICE = 30,            /* a service did not start */
    QUORDS_ERROR_STOP_SERVICE = 31,             /* a service did not stop */
    QUORDS_ERROR_REBOOT_TO_UNINSTALL = 32,      /* only on Windows 98 and Me: never here */
    QUORDS_ERROR_START_LICENCE_MANAGER_9X = 33, /* only on Windows 98 and Me: never here */
    QUORDS_ERROR_CATALOG = 34,                  /* a driver catalogue was not added */
    QUORDS_ERROR_ALREADY_INSTALLED = 35,        /* never reported */
    QUORDS_ERROR_NEWER_DRIVERS_INSTALLED = 36,  /* never reported */
    QUORDS_ERROR_RESERVED = 37,                 /* never reported */
    QUORDS_ERROR_OPEN_SERVICE_MANAGER = 38,     /* the service manager did not open */
    QUORDS_ERROR_OPEN_SERVICE = 39,             /* a service did not open */
    QUORDS_ERROR_QUERY_SERVICE = 40,            /* a service's state is unreadable */
    QUORDS_ERROR_DELETE_SERVICE = 41,           /* a service was not deleted */
    QUORDS_ERROR_INSTALL_INF = 42,              /* a driver package was not staged, or Windows
                                                   refused the driver update of a key */
    QUORDS_ERROR_FIREWALL = 43,                 /* the firewall tool did not start */
    QUORDS_ERROR_REBOOT_TO_COMPLETE = 44,       /* never reported */
    QUORDS_ERROR_ONLY_VENDOR_LIBRARIES = 45,    /* never reported */
    QUORDS_ERROR_FOLDERS_KEPT = 46,             /* never reported */
    QUORDS_ERROR_FOLDER_RIGHTS = 47,            /* the staging folder is inaccessible */
    QUORDS_ERROR_SERVICE_START_STEP = 48,       /* a service was not created or started */
    QUORDS_ERROR_PURGE = 49,                    /* never reported */
    QUORDS_ERROR_FILE_IN_USE = 50,              /* a file could not be replaced */
    QUORDS_ERROR_UNPACK_CABINET = 51,           /* a cabinet could not be unpacked */
    QUORDS_ERROR_LICENCE_MANAGER_IN_USE = 52,   /* quorlms.exe could not be replaced */
    QUORDS_ERROR_FILES_LEFT = 53,               /* the message names what was left */
    QUORDS_ERROR_VALIDATION = 54                /* never reported */
};

/* ---- Records ----
 *
 * A version word is major << 8 | minor, and a package version is major << 16 | minor: 7.103 is
 * 0x0767 and 0x70067. 0 means "none". A report ends with `count` records, however its array is
 * declared. Nothing is padded.
 */
#pragma pack(push, 1)

typedef struct quords_component {
    char name[14];
    uint32_t installed_version; /* version word; from the running driver, else from its file */
    uint32_t package_version;   /* version word of the file in this package */
} quords_component;

typedef struct quords_info {
    uint32_t count;
    quords_component components[1];
} quords_info;

typedef struct quords_info_ex {
    uint32_t installed_version; /* package version of what is installed */
    uint32_t package_version;   /* package version of this DLL's drivers */
    quords_info info;
} quords_info_ex;

typedef struct quords_vendor_file {
    char name[128];   /* UTF-8 */
    uint32_t version; /* version word of a DLL; 0 for any other file */
} quords_vendor_file;

typedef struct quords_vendor_info {
    uint32_t count;
    quords_vendor_file files[1];
} quords_vendor_info;

typedef struct quords_vendor_file_ex {
    char name[128];   /* UTF-8 */
    uint64_t version; /* major << 48 | minor << 32 | build << 16 | revision */
} quords_vendor_file_ex;

typedef struct quords_vendor_info_ex {
    uint32_t count;
    quords_vendor_file_ex files[1];
} quords_vendor_info_ex;

typedef struct quords_process {
    uint32_t application_type; /* 1 for a client; an RM_APP_TYPE for a locking process */
    uint32_t process_id;
    char name[128];      /* ANSI code page */
    uint8_t reserved[8]; /* never written */
} quords_process;

/* A text that fills its field has no terminating NUL. */
typedef struct quords_session {
    uint32_t pid;
    char mch[20];
    char cli[10];
} quords_session;

typedef struct quords_session_list {
    uint32_t count;
    quords_session sessions[1];
} quords_session_list;

#pragma pack(pop)

/* The words that quords_GetLastError_Ex writes. */
enum quords_error_word {
    QUORDS_ERROR_WORD_CODE,   /* a quords_error */
    QUORDS_ERROR_WORD_SOURCE, /* 1 to 7: the part of the DLL that set it */
    QUORDS_ERROR_WORD_LINE,
    QUORDS_ERROR_WORD_WINDOWS, /* GetLastError() at that moment */
    QUORDS_ERROR_WORD_COUNT
};

/* The values of quords_SetParameter. */
enum quords_parameter { QUORDS_PARAMETER_SET = 1, QUORDS_PARAMETER_CLEAR = 2 };

/* ---- Installing and removing; for administrators only ---- */

/* Installs the package, in place of an installation of the same or an older version, and adds one
 * to the install count. A newer installation is only counted. */
uint32_t quords_Install(uint32_t flags);

/* Takes one from the install count, and removes the installation with the last. */
uint32_t quords_UnInstall(uint32_t flags);

/* Sets or clears the Brenmoth driver's "ZidoSpecial" parameter and restarts that driver. */
uint32_t quords_SetParameter(uint32_t value);

/* Stores the USB key driver's time-out, or with `reset` removes the stored one. Either way the
 * running driver is handed `timeout`, in milliseconds. When it refuses, the answer is a failure
 * with QUORDS_ERROR_REPLUG_KEY, and the registry has been changed all the same. */
uint32_t quords_SetUsbTimeout(int32_t reset, uint32_t timeout);

/* ---- Reports on the package ---- */

/* This DLL's version word; not a status. */
uint32_t quords_GetVersion(void);

/* Fills a quords_info or a quords_info_ex with the versioned components that the package has for
 * this Windows. On success the size is what the report occupies. */
uint32_t quords_GetInfo(void* buffer, uint32_t* size);
uint32_t quords_GetInfoEx(void* buffer, uint32_t* size);

/* Fills a quords_vendor_info or a quords_vendor_info_ex with the members of the vendor cabinet. On
 * success the size stays as given, except that a package without such a cabinet makes it 0. */
uint32_t quords_GetVendorInfo(void* buffer, uint32_t* size);
uint32_t quords_GetVendorInfoEx(void* buffer, uint32_t* size);

/* ---- Who uses the installation ---- */

/* Fills quords_process records with the processes that use the drivers. On success the size is
 * what the records occupy. */
uint32_t quords_GetClientProcess(void* buffer, uint32_t* size);

/* Ends the processes of `*size` bytes of quords_process records. Their windows are asked to close
 * first. When one of them lives on, the answer is a failure and no error is set. */
uint32_t quords_KillClientProcess(const void* records, const uint32_t* size);

/* Fills quords_process records with the processes that hold the licence manager's program. On
 * success the size stays as given and unused records are untouched, so clear the buffer first. It
 * needs the Restart Manager of Vista or later: where that is missing or refuses, the answer is a
 * failure with no error set. */
uint32_t quords_GetLockingProcessList(void* buffer, uint32_t* size);

/* Clears the buffer and fills a quords_session_list from the running licence manager. On success
 * the size stays as given. Without sessions it succeeds with any buffer, null too, and without an
 * installation it does not even clear it. QUORDS_STATUS_BUFFER_TOO_SMALL is also the answer to a
 * null size pointer and, with the size unchanged, to a buffer that cannot be written and to a
 * licence manager that does not answer. */
uint32_t quords_GetRazSessions(void* buffer, uint64_t* size);

/* ---- The last-error record ----
 *
 * Installing, uninstalling and the four package reports begin with a clean record. Installing,
 * uninstalling and quords_SetParameter leave it blank when they answer QUORDS_STATUS_SUCCESS; a
 * report may keep a notice beside that status. After any other function it may still tell of an
 * earlier call.
 */

/* Its quords_error; not a status. */
uint32_t quords_GetLastError(void);

/* Writes its QUORDS_ERROR_WORD_COUNT words. */
void quords_GetLastError_Ex(uint32_t* words);

/* Writes its message. To ask for the size, pass any buffer and a size of 0: a null buffer is
 * QUORDS_ERROR_INVALID_PARAMETER here, and replaces the record that was to be read. On success the
 * size is what was asked for, which leaves room to spare: the text ends at its NUL. */
uint32_t quords_GetLastErrorMessage(char* buffer, uint32_t* size);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && __cplusplus >= 201703L
static_assert(sizeof(quords_component) == 22 && offsetof(quords_component, package_version) == 18);
static_assert(offsetof(quords_info, components) == 4 && offsetof(quords_info_ex, info) == 8);
static_assert(sizeof(quords_vendor_file) == 132 && offsetof(quords_vendor_info, files) == 4);
static_assert(sizeof(quords_vendor_file_ex) == 136 && offsetof(quords_vendor_info_ex, files) == 4);
static_assert(sizeof(quords_process) == 144 && offsetof(quords_process, name) == 8);
static_assert(sizeof(quords_session) == 34 && offsetof(quords_session, cli) == 24);
static_assert(offsetof(quords_session_list, sessions) == 4);
#endif

#endif
