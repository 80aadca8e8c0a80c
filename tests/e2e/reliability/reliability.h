#pragma once

#include <string>
#include <vector>

#include "tests/e2e/reliability/stage.h"

namespace test {

class Reliability : public EndToEnd {
protected:
    // The sample's files are in place, its services run, and the installation is on record.
    static void expect_installed();
    static void expect_removed();

    // Each file, service and key of the sample that is still there is named in the message.
    static void expect_named_what_stayed(const std::string& message);

    // No mutex and no work folder.
    static void expect_nothing_held();

    Stage stage;
};

// Which of a run's calls, counted from 1, get a fault: a few that are evenly spread. FAULT_SWEEP=1
// takes every one, and FAULT_SWEEP=STEP,FIRST each STEP-th from the FIRST on.
std::vector<int> calls_to_try(int calls);

}  // namespace test
