#pragma once

#include <cstdint>

// What the admin client's operations give. A request also passes on the number in the licence
// manager's reply, which may be none of these.
enum mrdv_admin_status : uint32_t {
    MRDV_ADMIN_STATUS_OK = 0,
    MRDV_ADMIN_INSUF_MEM = 3,
    MRDV_ADMIN_INVALID_CONTEXT = 6001,
    MRDV_ADMIN_LM_NOT_FOUND = 6002,  // no connection, or no whole reply in time
    MRDV_ADMIN_LM_TOO_OLD = 6003,    // older than 12.60, or an unexpected HTTP status
    MRDV_ADMIN_BAD_PARAMETERS = 6004,
    MRDV_ADMIN_LOCAL_NETWORK_ERR = 6005,
    MRDV_ADMIN_CANNOT_READ_FILE = 6006,
    MRDV_ADMIN_BAD_SCOPE = 6007,
    MRDV_ADMIN_PASSWORD_REQUIRED = 6008,
    MRDV_ADMIN_ACCESS_DENIED = 6011,
    MRDV_ADMIN_INVALID_POINTER = 6015,
    MRDV_ADMIN_NO_INTEGRATED_LM = 6016,
    MRDV_ADMIN_REPLY_TOO_LARGE = 6017,
    MRDV_ADMIN_RNG_SEED_FAILED = 6035,
    MRDV_ADMIN_BAD_CERTIFICATE = 6036,
    MRDV_ADMIN_CERT_VERIFY_FAILED = 6037,
};
