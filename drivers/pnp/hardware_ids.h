#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string_view>

#include "cvwcommon/status.h"
#include "drivers/pnp/device_list.h"
#include "runtime/unique_handle.h"

namespace quords {

enum class LetterCase { Ignore, Match };

// The hardware ids of one device. A device without any has been read successfully.
class HardwareIds {
public:
    HardwareIds(const DeviceList& list, Device& device);

    // False when they could not be read.
    explicit operator bool() const { return error_ == ERROR_SUCCESS; }

    // The first id that begins with the prefix. An empty prefix matches nothing.
    [[nodiscard]] std::optional<std::string_view> find(std::string_view prefix,
                                                       LetterCase letters) const;

    // Why they could not be read: no memory for size() bytes, or else Windows' error().
    [[nodiscard]] bool ran_out_of_memory() const { return size_ != 0 && !data_; }
    [[nodiscard]] DWORD size() const { return size_; }
    [[nodiscard]] DWORD error() const { return error_; }

    // Puts that reason into the last-error record.
    [[nodiscard]] Status report_failure() const;

private:
    DWORD read(const DeviceList& list, Device& device);

    kvl::LocalBlock<char> data_;
    DWORD size_ = 0;
    DWORD error_;
};

enum class Walk { Continue, Stop };

// Visits the devices, present or not, that have an id beginning with `hardware_id` in either case.
// Failure, with the error set, when the list or a device's ids cannot be read; the devices before
// have been visited. The SetupAPI table must be bound.
Status for_each_matching_device(std::string_view hardware_id,
                                const std::function<Walk(const DeviceList&, Device&)>& visit);

}  // namespace quords
