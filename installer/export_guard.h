#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "cvwcommon/diagnostics/last_error.h"

namespace quords {

// What this DLL's operator new throws, so that the error can name the size.
struct OutOfMemory : std::bad_alloc {
    explicit OutOfMemory(std::size_t bytes) : size(bytes) {}

    std::size_t size;
};

// Runs work that answers a Status, and turns an exception into Failure with the error set. Every
// export that can throw runs under it.
template <class Work>
Status guarded(Work&& work) noexcept {
    try {
        return work();
    } catch (const OutOfMemory& failure) {
        return fail(Error::OutOfMemory, failure.size);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    } catch (...) {
        return fail(Error::Unknown);
    }
}

// As guarded, and tells whether the work ran to its end rather than breaking off with an exception.
template <class Work>
Status guarded(Work&& work, bool& finished) noexcept {
    finished = false;
    return guarded([&work, &finished] {
        const Status status = work();
        finished = true;
        return status;
    });
}

// Runs a step whose failure, or exception, must not change the answer: neither the status nor the
// record of its cause. What the step fails to do is in the log; the record is put back as it was.
// The step may answer nothing or a Status, which is dropped.
template <class Step>
void best_effort(Step&& step) noexcept {
    const auto kept = keep_last_error_record();
    failure_is_logged(guarded([&step] {
        static_cast<void>(step());
        return Status::Success;
    }));
}

// The body of an export whose own best-effort steps can fail on the way to a success, such as
// the parameter that ends an install. A success clears the record, so that no such error stands
// beside it.
template <class Work>
std::uint32_t run_clearing_export(Work&& work) noexcept {
    const Status status = guarded(work);
    if (status == Status::Success) {
        qzks_ClearLastError();
    }
    return static_cast<std::uint32_t>(status);
}

// The body of any other export: the record is left as the work leaves it, so that an error of an
// earlier call, or a notice beside a success, stays for the caller.
template <class Work>
std::uint32_t run_export(Work&& work) noexcept {
    return static_cast<std::uint32_t>(guarded(work));
}

}  // namespace quords
