#pragma once

// Unpacking the container that is appended to the module. Paths have the form that qzks_OpenFile
// takes. A result other than Error::None is the error that was set.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cvwcommon/status.h"

namespace quords {

enum class UnpackEvent : std::uint32_t {
    CVWUPACK_PRE_EXTRACT = 0,  // The only event whose answer counts.
    CVWUPACK_EXTRACTED = 1,
    ImageExtracted = 2,
};

// Any other answer fails the extraction.
enum class UnpackAnswer : std::uint32_t { Extract = 0, Skip = 1 };

// What the callback puts into `destination` is only logged: the folder decides where items go.
using UnpackCallback = UnpackAnswer (*)(const std::string& name, std::string& destination,
                                        UnpackEvent event, const void* context);

// The position just past the last magic of a stream that stands at its end; 0 when there is none.
std::uint32_t qzks_FindContainerEnd(std::FILE* stream);

// Names are compared exactly.
Error qzks_FindContainerItem(const std::string& container, std::string_view name, bool& found);

// Writes the items, from the last to the first, into the folder, or into the current one for null.
// With an image name, what precedes the items is written under that name too. The callback may be
// null. An unsound container is refused before anything is written; after a later failure, what has
// been written stays.
Error qzks_ExtractFiles(const std::string& container, UnpackCallback callback, const void* context,
                        const char* image_name, const char* folder);

// The bytes that the caller may still write to the temp folder's volume; 0 when that is unknown.
std::int64_t qzks_GetTempFreeSpace();

// Takes every item. The context is only logged. Like the next one, it needs a work folder.
UnpackAnswer qzks_UnpackAllCallback(const std::string& name, std::string& destination,
                                    UnpackEvent event, const void* context);

// Takes only the item whose name is the C string `wanted_name`.
UnpackAnswer qzks_UnpackOneCallback(const std::string& name, std::string& destination,
                                    UnpackEvent event, const void* wanted_name);

}  // namespace quords
