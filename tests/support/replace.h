#pragma once

// Replaces a Windows or C run-time function for as long as an object lives:
//
//     REPLACED(DeleteFileA) denied{[](const char*) {
//         SetLastError(ERROR_ACCESS_DENIED);
//         return FALSE;
//     }};
//
// It holds for calls through the import table and through GetProcAddress, in the test program and
// in each DLL loaded with load_module(). A double that calls the function it replaces reaches the
// next older double, or Windows. REPLACED(...) is a type, so it can be a fixture's member too.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>

#define REPLACED(function) ::test::Replacement<#function, decltype(::function)>

namespace test {

// Loads a DLL whose calls the doubles can replace. The path is UTF-8.
HMODULE load_module(const std::string& path);

// While it lives, GetProcAddress does not find the function of this name, or LoadLibraryExA the
// library.
class Missing {
public:
    explicit Missing(const char* name);
    Missing(const Missing&) = delete;
    Missing& operator=(const Missing&) = delete;
    ~Missing();
};

namespace detail {

// Every function that the program can replace leads to its thunk from the start, so that a double
// also holds for an address that was looked up earlier.
struct Route {
    Route(const char* function_name, void* function_thunk);

    const char* name;
    void* thunk;
    void* real = nullptr;
    Route* next;
};

// Patches the module's imports. main() does this for the test program.
void route_imports(HMODULE module);

// Marks a double as running on this thread.
class Running {
public:
    explicit Running(const void* replacement);
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running();

    static bool includes(const void* replacement);

private:
    const void* replacement_;
    Running* outer_;
};

template <std::size_t Size>
struct Name {
    constexpr Name(const char (&name)[Size]) { std::copy_n(name, Size, text); }
    char text[Size]{};
};

}  // namespace detail

template <detail::Name name, class Function>
class Replacement;

template <detail::Name name, class Result, class... Args, bool kNoexcept>
class Replacement<name, Result(Args...) noexcept(kNoexcept)> {
public:
    template <class Double>
    explicit Replacement(Double body) : body_(std::move(body)), older_(newest_.load()) {
        static_cast<void>(route_);
        newest_ = this;
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    ~Replacement() {
        auto* link = &newest_;
        while (*link != this) {
            link = &link->load()->older_;
        }
        *link = older_.load();
    }

private:
    static Result thunk(Args... args) {
        for (Replacement* candidate = newest_; candidate; candidate = candidate->older_) {
            if (!detail::Running::includes(candidate)) {
                const detail::Running running(candidate);
                return candidate->body_(args...);
            }
        }
        return reinterpret_cast<Result (*)(Args...)>(route_.real)(args...);
    }

    static inline detail::Route route_{name.text, reinterpret_cast<void*>(&thunk)};
    static inline std::atomic<Replacement*> newest_ = nullptr;

    std::function<Result(Args...)> body_;
    std::atomic<Replacement*> older_;
};

// A double that fails with this result and this last error, whatever the arguments:
//     REPLACED(DeleteFileA) denied{failing(FALSE, ERROR_ACCESS_DENIED)};
template <class Result>
auto failing(Result result, DWORD error) {
    return [=](auto...) {
        SetLastError(error);
        return result;
    };
}

// A double that gives this result, whatever the arguments.
template <class Result>
auto returning(Result result) {
    return [=](auto...) { return result; };
}

}  // namespace test
