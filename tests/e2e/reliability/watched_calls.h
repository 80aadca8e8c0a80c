#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

namespace test {

enum class CallKind { File, Registry, Service, Memory, PlugAndPlay };

// Decides whether the call that is about to be made fails. It is given the function's name.
using FailsNow = std::function<bool(const char* function)>;

// While it lives, each call of one kind first asks `fails_now`, and fails as Windows would when it
// is out of resources. Calls that only release something are left alone.
class WatchedCalls {
public:
    WatchedCalls(CallKind kind, FailsNow fails_now);

private:
    template <class Replacement, class Function, class Result>
    void watch(const char* name, Function real, Result failure);

    void watch_files();
    void watch_registry();
    void watch_services();
    void watch_memory();
    void watch_plug_and_play();

    FailsNow fails_now_;
    std::vector<std::shared_ptr<void>> doubles_;
};

}  // namespace test
