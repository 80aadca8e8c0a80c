#include "tests/support/file_rules.h"

#include <optional>

#include "runtime/unique_handle.h"

namespace test {
namespace {

constexpr DWORD kKeptOnlyWhenAsked = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// These ask a function that no test replaces, so that a test which counts or fails the product's
// calls of GetFileAttributes never meets them.
BOOL find_attributes(const char* path, WIN32_FILE_ATTRIBUTE_DATA& found) {
    return GetFileAttributesExA(path, GetFileExInfoStandard, &found);
}

BOOL find_attributes(const wchar_t* path, WIN32_FILE_ATTRIBUTE_DATA& found) {
    return GetFileAttributesExW(path, GetFileExInfoStandard, &found);
}

// The attributes of an existing file, a folder not included; 0 when there is none.
template <class Char>
DWORD file_attributes(const Char* path) {
    const auto kept = kvl::keep_last_error();
    WIN32_FILE_ATTRIBUTE_DATA found{};
    const bool is_file =
        find_attributes(path, found) && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return is_file ? found.dwFileAttributes : 0;
}

bool refused() {
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

// "If CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL are specified, CreateFile fails and sets the last
// error to ERROR_ACCESS_DENIED if the file exists and has the FILE_ATTRIBUTE_HIDDEN or
// FILE_ATTRIBUTE_SYSTEM attribute."
template <class Char>
bool refuses_create(const Char* path, DWORD disposition, DWORD flags) {
    return disposition == CREATE_ALWAYS &&
           (file_attributes(path) & kKeptOnlyWhenAsked & ~flags) != 0 && refused();
}

// "If the destination file already exists and has the FILE_ATTRIBUTE_HIDDEN or
// FILE_ATTRIBUTE_READONLY attribute set, this function fails with ERROR_ACCESS_DENIED." The kernel
// refuses the read-only one.
template <class Char>
bool refuses_copy(const Char* target, BOOL fail_if_exists) {
    return !fail_if_exists && (file_attributes(target) & FILE_ATTRIBUTE_HIDDEN) != 0 && refused();
}

// A read-only file may be renamed, but not replaced.
template <class Char>
bool refuses_move(const Char* target, DWORD flags) {
    return (flags & MOVEFILE_REPLACE_EXISTING) != 0 && target != nullptr &&
           (file_attributes(target) & FILE_ATTRIBUTE_READONLY) != 0 && refused();
}

// The attributes to set before these, or none.
std::optional<DWORD> first_of(DWORD attributes) {
    const bool both =
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & kKeptOnlyWhenAsked) != 0;
    return both ? std::optional(attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) : std::nullopt;
}

}  // namespace

FileRules::FileRules()
    : create_a_{[](const char* path, DWORD access, DWORD sharing, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE model) {
          return refuses_create(path, disposition, flags)
                     ? INVALID_HANDLE_VALUE
                     : CreateFileA(path, access, sharing, security, disposition, flags, model);
      }},
      create_w_{[](const wchar_t* path, DWORD access, DWORD sharing, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE model) {
          return refuses_create(path, disposition, flags)
                     ? INVALID_HANDLE_VALUE
                     : CreateFileW(path, access, sharing, security, disposition, flags, model);
      }},
      copy_a_{[](const char* source, const char* target, BOOL fail_if_exists) {
          return refuses_copy(target, fail_if_exists) ? FALSE
                                                      : CopyFileA(source, target, fail_if_exists);
      }},
      copy_w_{[](const wchar_t* source, const wchar_t* target, BOOL fail_if_exists) {
          return refuses_copy(target, fail_if_exists) ? FALSE
                                                      : CopyFileW(source, target, fail_if_exists);
      }},
      move_a_{[](const char* source, const char* target, DWORD flags) {
          return refuses_move(target, flags) ? FALSE : MoveFileExA(source, target, flags);
      }},
      move_w_{[](const wchar_t* source, const wchar_t* target, DWORD flags) {
          return refuses_move(target, flags) ? FALSE : MoveFileExW(source, target, flags);
      }},
      set_a_{[](const char* path, DWORD attributes) {
          const std::optional<DWORD> first = first_of(attributes);
          return first && !SetFileAttributesA(path, *first) ? FALSE
                                                            : SetFileAttributesA(path, attributes);
      }},
      set_w_{[](const wchar_t* path, DWORD attributes) {
          const std::optional<DWORD> first = first_of(attributes);
          return first && !SetFileAttributesW(path, *first) ? FALSE
                                                            : SetFileAttributesW(path, attributes);
      }} {}

}  // namespace test
