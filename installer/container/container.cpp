#include "installer/container/container.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "cvwcommon/diagnostics/last_error.h"
#include "cvwcommon/files/files.h"
#include "installer/container/container_trailer.h"

namespace quords {
namespace {

constexpr std::uint32_t kChunkSize = 4096;
constexpr std::size_t kStreamBufferSize = 256 * 1024;
constexpr std::size_t kDestinationSize = 256;  // With the terminating NUL.

// A virus scanner may hold the file that is being replaced.
constexpr unsigned kMostDenials = 3;
constexpr DWORD kDenialPauseMs = 1000;

constexpr struct {
    ContainerFault fault;
    const char* word;
} kFaultWords[] = {
    {ContainerFault::Seek, "kvl_crt_fseek"}, {ContainerFault::Read, "READ"},
    {ContainerFault::Write, "WRITE"},        {ContainerFault::NoMagic, "ORIGEOF"},
    {ContainerFault::Malformed, "PACKSIGN"}, {ContainerFault::CallbackAnswer, "CBSTATUS"},
};

Error report(const Located<ContainerFault>& fault) {
    for (const auto& row : kFaultWords) {
        if (row.fault == fault.value) {
            qzks_SetLastError({Error::FileProcessing, fault.where}, row.word);
            return Error::FileProcessing;
        }
    }
    return Error::None;
}

Error report_unopened(const std::string& path,
                      const std::source_location& where = std::source_location::current()) {
    qzks_SetLastError({Error::FileProcessing, where}, "OPEN", path);
    return Error::FileProcessing;
}

// With the C run-time's own buffer, each chunk would cost a system call.
kvl::Stream open_buffered(const std::string& path, const char* mode) {
    kvl::Stream stream = qzks_OpenFile(path, mode);
    if (stream) {
        std::setvbuf(stream.get(), nullptr, _IOFBF, kStreamBufferSize);
    }
    return stream;
}

class StreamSource final : public ContainerSource {
public:
    explicit StreamSource(std::FILE* stream) : stream_(stream) {}

    bool seek(std::uint32_t position) override {
        return kvl_crt_fseek(stream_, static_cast<long>(position), SEEK_SET) == 0;
    }

    bool read(std::span<std::byte> buffer) override {
        return buffer.empty() ||
               kvl_crt_fread(buffer.data(), 1, buffer.size(), stream_) == buffer.size();
    }

private:
    std::FILE* stream_;
};

struct OpenContainer {
    kvl::Stream stream;
    ContainerTrailer trailer;
};

Error open_container(const std::string& path, OpenContainer& container) {
    qzks_Log(Level::Verbose, "Unpack Container = %s\n", path);
    trace("Unpack Container = %s\n", {path});
    container.stream = open_buffered(path, "rb");
    std::FILE* const stream = container.stream.get();
    if (stream == nullptr) {
        qzks_Log(Level::Always, "Failed to open  %s\n", path);
        return report_unopened(path);
    }
    if (kvl_crt_fseek(stream, 0, SEEK_END) != 0) {
        qzks_Log(Level::Always, "kvl_crt_fseek error for  %s\n", path);
        return report(ContainerFault::Seek);
    }
    StreamSource source(stream);
    const ContainerFault fault =
        read_trailer(source, qzks_FindContainerEnd(stream), container.trailer);
    if (const auto count = container.trailer.stated_count) {
        qzks_Log(Level::Verbose, "Container %s contains %d items\n", path, *count);
    }
    return report(fault);
}

bool has_room_for(const std::vector<ContainerItem>& items) {
    std::int64_t total = 0;
    for (const ContainerItem& item : items) {
        total += item.size;
    }
    return total <= qzks_GetTempFreeSpace();
}

ContainerFault copy_and_close(ContainerSource& source, std::uint32_t size, kvl::Stream target) {
    std::array<std::byte, kChunkSize> buffer;
    for (std::uint32_t left = size; left > 0;) {
        const std::uint32_t chunk = std::min(left, kChunkSize);
        if (!source.read({buffer.data(), chunk})) {
            return ContainerFault::Read;
        }
        if (kvl_crt_fwrite(buffer.data(), 1, chunk, target.get()) != chunk) {
            return ContainerFault::Write;
        }
        left -= chunk;
    }
    // The last chunks reach the disk only now.
    return kvl_crt_fclose(target.release()) == 0 ? ContainerFault::None : ContainerFault::Write;
}

kvl::Stream create_file(const std::string& path) {
    if (path.size() >= kDestinationSize) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    return open_buffered(path, "wb");
}

class Extraction {
public:
    Extraction(std::FILE* container, UnpackCallback callback, const void* context,
               const char* folder)
        : source_(container), callback_(callback), context_(context), folder_(folder) {}

    Error write_item(const ContainerItem& item) {
        if (!source_.seek(item.position)) {
            return report(ContainerFault::Seek);
        }
        std::string destination;
        const UnpackAnswer answer = ask(item.name, destination);
        if (answer != UnpackAnswer::Extract) {
            return answer == UnpackAnswer::Skip ? Error::None
                                                : report(ContainerFault::CallbackAnswer);
        }
        destination = path_of(item.name);
        kvl::Stream target =
            folder_ != nullptr ? create_in_folder(destination) : create_here(destination);
        return fill(std::move(target), item, destination, UnpackEvent::CVWUPACK_EXTRACTED);
    }

    Error write_image(const ContainerItem& image) {
        std::string destination = path_of(image.name);
        if (folder_ != nullptr) {
            qzks_Log(Level::Verbose, "destination =  %s, binary %s\n", folder_, image.name);
        }
        qzks_Log(Level::Verbose, "extracting original %s\n", destination);
        if (!source_.seek(image.position)) {
            return report(ContainerFault::Seek);
        }
        return fill(create_file(destination), image, destination, UnpackEvent::ImageExtracted);
    }

private:
    UnpackAnswer ask(const std::string& name, std::string& destination) {
        if (callback_ == nullptr) {
            return UnpackAnswer::Extract;
        }
        qzks_Log(Level::Verbose, "extract file %s\n", name);
        const UnpackAnswer answer =
            callback_(name, destination, UnpackEvent::CVWUPACK_PRE_EXTRACT, context_);
        if (answer == UnpackAnswer::Skip) {
            qzks_Log(Level::Verbose, "!!! skip extract file %s\n", name);
        } else {
            qzks_Log(Level::Verbose, "!!! extract file %s to %s\n", name, destination);
        }
        return answer;
    }

    [[nodiscard]] std::string path_of(const std::string& name) const {
        if (folder_ == nullptr) {
            return name;
        }
        const std::string folder = folder_;
        return folder + (folder.ends_with('\\') ? "" : "\\") + name;
    }

    kvl::Stream create_in_folder(const std::string& path) {
        qzks_Log(Level::Verbose, "destination %s File = %s\n", folder_, path);
        qzks_Log(Level::Verbose, "Create File = %s\n", path);
        for (;;) {
            kvl::Stream stream = create_file(path);
            if (stream || GetLastError() != ERROR_ACCESS_DENIED) {
                return stream;
            }
            qzks_Log(Level::Always, "access denied -> retry\n");
            if (++denials_ >= kMostDenials) {
                return {};
            }
            Sleep(kDenialPauseMs);
        }
    }

    static kvl::Stream create_here(const std::string& name) {
        qzks_Log(Level::Verbose, "create file %s\n", name);
        kvl::Stream stream = create_file(name);
        if (!stream) {
            qzks_Log(Level::Always, "create file %s failed %d\n", name, GetLastError());
        }
        return stream;
    }

    Error fill(kvl::Stream target, const ContainerItem& item, std::string& path, UnpackEvent done) {
        if (!target) {
            return report_unopened(path);
        }
        const ContainerFault fault = copy_and_close(source_, item.size, std::move(target));
        if (fault == ContainerFault::None && callback_ != nullptr) {
            callback_(item.name, path, done, context_);
        }
        return report(fault);
    }

    StreamSource source_;
    UnpackCallback callback_;
    const void* context_;
    const char* folder_;
    unsigned denials_ = 0;  // Of all items together.
};

}  // namespace

std::uint32_t qzks_FindContainerEnd(std::FILE* stream) {
    const long length = kvl_crt_ftell(stream);
    StreamSource source(stream);
    return length > 0 ? find_container_end(source, static_cast<std::uint32_t>(length)) : 0;
}

Error qzks_FindContainerItem(const std::string& container, std::string_view name, bool& found) {
    found = false;
    OpenContainer opened;
    const Error error = open_container(container, opened);
    const std::vector<ContainerItem>& items = opened.trailer.items;
    found = std::any_of(items.rbegin(), items.rend(), [name](const ContainerItem& item) {
        qzks_Log(Level::Verbose, "check against  %s \n", item.name);
        return item.name == name;
    });
    return error;
}

Error qzks_ExtractFiles(const std::string& container, UnpackCallback callback, const void* context,
                        const char* image_name, const char* folder) {
    OpenContainer opened;
    if (const Error error = open_container(container, opened); error != Error::None) {
        return error;
    }
    const auto& items = opened.trailer.items;
    if (!has_room_for(items)) {
        qzks_SetLastError(Error::DiskFull);
        return Error::DiskFull;
    }
    Extraction extraction(opened.stream.get(), callback, context, folder);
    for (std::size_t i = items.size(); i-- > 0;) {
        qzks_Log(Level::Verbose, "extract item %d\n", i);
        if (const Error error = extraction.write_item(items[i]); error != Error::None) {
            return error;
        }
    }
    return image_name != nullptr
               ? extraction.write_image({image_name, 0, opened.trailer.image_size})
               : Error::None;
}

}  // namespace quords
