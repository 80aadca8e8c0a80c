#pragma once

// What Windows refuses when a file is written over, and Wine lets through. Each test program holds
// these for its whole run, so that the product meets them in every test and through the packaged
// DLL too:
// - CopyFile over an existing hidden file, and CreateFile with CREATE_ALWAYS over a hidden or
//   system file that the call does not ask to stay so, fail with ERROR_ACCESS_DENIED;
// - MoveFileEx with MOVEFILE_REPLACE_EXISTING over a read-only file fails with ERROR_ACCESS_DENIED.
// A copy or CreateFile over a read-only file is refused for real: scripts/wine-run never lets Wine
// run as root, to whom the kernel grants every write. But then Wine cannot make a read-only file
// hidden or system, as it keeps those in an extended attribute that only a writer may set; so
// SetFileAttributes sets them first.
// The rules hold for calls through the import tables that the doubles patch, so not for the writes
// that SetupAPI or the C run-time make inside themselves, such as a cabinet's extraction or fopen.

#include "tests/support/replace.h"

namespace test {

class FileRules {
public:
    FileRules();

private:
    REPLACED(CreateFileA) create_a_;
    REPLACED(CreateFileW) create_w_;
    REPLACED(CopyFileA) copy_a_;
    REPLACED(CopyFileW) copy_w_;
    REPLACED(MoveFileExA) move_a_;
    REPLACED(MoveFileExW) move_w_;
    REPLACED(SetFileAttributesA) set_a_;
    REPLACED(SetFileAttributesW) set_w_;
};

}  // namespace test
