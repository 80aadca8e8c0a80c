#pragma once

#include <windows.h>

#include <set>

#include "tests/support/replace.h"

namespace test {

// Keeps count of the kvl heap, and can make it run out. For one thread.
class HeapWatch {
public:
    // Blocks that were allocated since the watch began and not freed.
    [[nodiscard]] std::size_t live_blocks() const { return blocks_.size(); }

    // Refuses one allocation, after granting this many.
    void fail_after(int granted) {
        countdown_ = granted;
        has_failed_ = false;
    }
    [[nodiscard]] bool has_failed() const { return has_failed_; }

private:
    bool grants() {
        const bool refused = countdown_-- == 0;
        has_failed_ |= refused;
        return !refused;
    }

    void* watched(void* block) {
        if (block != nullptr) {
            blocks_.insert(block);
        }
        return block;
    }

    int countdown_ = -1;
    bool has_failed_ = false;
    std::set<void*> blocks_;
    REPLACED(HeapAlloc) allocate_{[this](HANDLE heap, DWORD flags, SIZE_T size) {
        return watched(grants() ? HeapAlloc(heap, flags, size) : nullptr);
    }};
    REPLACED(HeapReAlloc) resize_{[this](HANDLE heap, DWORD flags, void* block, SIZE_T size) {
        void* resized = grants() ? HeapReAlloc(heap, flags, block, size) : nullptr;
        blocks_.erase(resized != nullptr ? block : nullptr);
        return watched(resized);
    }};
    REPLACED(HeapFree) free_{[this](HANDLE heap, DWORD flags, void* block) {
        blocks_.erase(block);
        return HeapFree(heap, flags, block);
    }};
};

}  // namespace test
