#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/heap.h"

namespace adminclient {

// Text that is to be written with XML entities.
struct Escaped {
    std::string_view text;
};

// A text that grows on the kvl heap. Once memory has run out it takes nothing more and says so at
// the end. A request holds the password, so every block that it gives up is wiped.
class TextBuilder {
public:
    TextBuilder() = default;
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;
    ~TextBuilder();

    TextBuilder& operator<<(std::string_view piece);
    TextBuilder& operator<<(Escaped piece);
    TextBuilder& operator<<(uint64_t number);

    [[nodiscard]] bool complete() const { return !out_of_memory_; }
    [[nodiscard]] std::string_view view() const { return {text_.get(), length_}; }

    // Hands the terminated text over, to be freed with kvl_crt_free. Null unless it is complete.
    [[nodiscard]] char* release();

private:
    bool make_room(size_t length);
    void wipe();

    kvl::HeapBlock<char[]> text_;
    size_t length_ = 0;
    size_t capacity_ = 0;
    bool out_of_memory_ = false;
};

}  // namespace adminclient
