#pragma once

#include <utility>

namespace kvl {

// Runs an action when the scope is left, by whatever road. The action must not throw, which also
// means that it must not allocate.
template <class Action>
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(Action action) : action_(std::move(action)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    ~ScopeGuard() {
        if (armed_) {
            action_();
        }
    }

    // For an undo that is no longer wanted because the work succeeded.
    void dismiss() { armed_ = false; }

private:
    Action action_;
    bool armed_ = true;
};

}  // namespace kvl
