#include "drivers/clients/performance_data.h"

#include <cstring>
#include <optional>

namespace quords {
namespace {

using Bytes = std::span<const std::byte>;

// Where the fields lie in the records of winperf.h. All but the block start with their own length.
constexpr std::size_t kBlockHeaderLength = 24;
constexpr std::size_t kBlockObjectCount = 28;
constexpr std::size_t kObjectDefinitionLength = 4;
constexpr std::size_t kObjectHeaderLength = 8;
constexpr std::size_t kObjectNameIndex = 12;
constexpr std::size_t kObjectCounterCount = 32;
constexpr std::size_t kObjectInstanceCount = 40;
constexpr std::size_t kCounterNameIndex = 4;
constexpr std::size_t kCounterOffset = 36;
constexpr std::size_t kInstanceNameOffset = 16;

constexpr char16_t kSignature[] = {u'P', u'E', u'R', u'F'};
constexpr std::uint32_t kProcessObject = 786;
constexpr std::uint32_t kProcessIdCounter = 784;
constexpr std::uint32_t kNoOffset = 0xFFFFFFFF;

template <class Field = std::uint32_t>
std::optional<Field> field(Bytes record, std::size_t offset) {
    if (offset > record.size() || record.size() - offset < sizeof(Field)) {
        return std::nullopt;
    }
    Field value{};
    std::memcpy(&value, record.data() + offset, sizeof(value));
    return value;
}

// The part of the record that one of its fields points to. Empty when that lies outside.
Bytes follow(Bytes record, std::size_t offset_field) {
    const std::uint32_t offset = field(record, offset_field).value_or(kNoOffset);
    return offset <= record.size() ? record.subspan(offset) : Bytes{};
}

// Takes the first record off `rest`. Empty when its length is impossible.
Bytes take_record(Bytes& rest) {
    const std::uint32_t length = field(rest, 0).value_or(0);
    if (length > rest.size()) {
        return {};
    }
    const Bytes record = rest.first(length);
    rest = rest.subspan(length);
    return record;
}

// The first of `count` records that has this name index. Empty when none has.
Bytes find_record(Bytes records, std::uint32_t count, std::size_t name_field, std::uint32_t name) {
    for (; count > 0; --count) {
        const Bytes record = take_record(records);
        if (record.empty() || field(record, name_field) == name) {
            return record;
        }
    }
    return {};
}

std::basic_string<kvl::Utf16> instance_name(Bytes instance) {
    const Bytes text = follow(instance, kInstanceNameOffset);
    std::basic_string<kvl::Utf16> name;
    while (const auto unit =
               field<kvl::Utf16>(text, name.size() * sizeof(kvl::Utf16)).value_or(0)) {
        name.push_back(unit);
    }
    return name;
}

// The first instance whose counter at `id_offset` is the id. Empty when there is none.
Bytes find_instance(Bytes object, std::uint32_t id_offset, std::uint32_t process_id) {
    Bytes rest = follow(object, kObjectDefinitionLength);
    for (auto left = field<std::int32_t>(object, kObjectInstanceCount).value_or(0); left > 0;
         --left) {
        const Bytes instance = take_record(rest);
        const Bytes counters = take_record(rest);
        if (instance.empty() || field(counters, id_offset) == process_id) {
            return instance;
        }
    }
    return {};
}

bool has_signature(Bytes block) {
    return block.size() >= sizeof(kSignature) &&
           std::memcmp(block.data(), kSignature, sizeof(kSignature)) == 0;
}

}  // namespace

ClientError name_from_performance_data(Bytes block, std::span<ClientPid> clients) {
    if (!has_signature(block)) {
        return ClientError::NoPerformanceData;
    }
    const Bytes object =
        find_record(follow(block, kBlockHeaderLength), field(block, kBlockObjectCount).value_or(0),
                    kObjectNameIndex, kProcessObject);
    if (object.empty()) {
        return ClientError::NoProcessObject;
    }
    const Bytes counter = find_record(follow(object, kObjectHeaderLength),
                                      field(object, kObjectCounterCount).value_or(0),
                                      kCounterNameIndex, kProcessIdCounter);
    const std::uint32_t id_offset = field(counter, kCounterOffset).value_or(kNoOffset);
    if (id_offset == kNoOffset) {
        return ClientError::NoProcessIdCounter;
    }
    for (ClientPid& client : clients) {
        auto name = instance_name(find_instance(object, id_offset, client.process_id));
        if (!name.empty()) {
            client.name = std::move(name);
        }
    }
    return ClientError::None;
}

}  // namespace quords
