#include <array>
#include <span>

#include "tests/e2e/reliability/reliability.h"

namespace test {
namespace {

constexpr int kWarmUpRounds = 2;
constexpr int kRounds = 100;

// Of all heaps, so it also sees the memory behind service handles, device lists and streams.
int heap_blocks() {
    std::array<HANDLE, 64> heaps{};
    int count = 0;
    for (HANDLE heap : std::span(heaps).first(GetProcessHeaps(heaps.size(), heaps.data()))) {
        HeapLock(heap);
        for (PROCESS_HEAP_ENTRY entry{}; HeapWalk(heap, &entry);) {
            count += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 ? 1 : 0;
        }
        HeapUnlock(heap);
    }
    return count;
}

class Leaks : public Reliability {
protected:
    void run_rounds(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            ASSERT_EQ(stage.run(install), kSuccess) << "round " << round;
            ASSERT_EQ(stage.run(uninstall), kSuccess) << "round " << round;
        }
        settle_stand_ins();
    }
};

TEST_F(Leaks, AHundredRoundsKeepNoHandleAndNoMemory) {
    // The first rounds load the libraries, which stay.
    run_rounds(kWarmUpRounds);
    const int handles = open_handles();
    const int blocks = heap_blocks();

    run_rounds(kRounds);

    EXPECT_EQ(open_handles(), handles);
    EXPECT_EQ(heap_blocks(), blocks);
}

}  // namespace
}  // namespace test
