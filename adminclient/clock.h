#pragma once

#include <cstdint>

// Stores the whole seconds since 1970, or 0 when the clock fails, and gives the clock's status.
int mrdv_admin_now_seconds(uint64_t* seconds);

// Stores and gives a hash of the present time. When the clock fails it stores 0, and gives the
// clock's status.
uint32_t mrdv_admin_time_seed(uint32_t* seed);

namespace adminclient {

// What mrdv_admin_now_seconds stores.
uint64_t now_seconds();

// A budget of time that runs down, in steps of whole seconds, from the moment it is made.
class Deadline {
public:
    explicit Deadline(uint32_t budget_ms) : budget_ms_(budget_ms) {}

    // 0 when the budget is used up, or the clock has gone backwards.
    [[nodiscard]] uint32_t remaining_ms() const;

private:
    uint32_t budget_ms_;
    uint64_t start_ = now_seconds();
};

}  // namespace adminclient
