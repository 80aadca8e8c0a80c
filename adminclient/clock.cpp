#include "adminclient/clock.h"

#include <cstddef>

#include "runtime/clock.h"
#include "runtime/hash.h"

int mrdv_admin_now_seconds(uint64_t* seconds) {
    kvl_timeval now{};
    const int status = kvl_gettimeofday(&now);
    *seconds = status == 0 ? now.tv_sec : 0;
    return status;
}

uint32_t mrdv_admin_time_seed(uint32_t* seed) {
    constexpr size_t kSizeWithoutPadding = offsetof(kvl_timeval, tv_usec) + sizeof(uint32_t);
    kvl_timeval now{};
    const int status = kvl_gettimeofday(&now);
    *seed = status == 0 ? kvl_hash_bytes(&now, kSizeWithoutPadding, 0) : 0;
    return status == 0 ? *seed : static_cast<uint32_t>(status);
}

namespace adminclient {

uint64_t now_seconds() {
    uint64_t seconds = 0;
    mrdv_admin_now_seconds(&seconds);
    return seconds;
}

uint32_t Deadline::remaining_ms() const {
    const uint64_t elapsed = now_seconds() - start_;
    return elapsed > budget_ms_ / 1000 ? 0 : budget_ms_ - static_cast<uint32_t>(elapsed) * 1000;
}

}  // namespace adminclient
