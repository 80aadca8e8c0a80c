#include "adminclient/text_builder.h"

#include <charconv>
#include <iterator>
#include <limits>
#include <utility>

#include "adminclient/xml.h"
#include "runtime/bytes.h"

namespace adminclient {
namespace {

// Enough for the small pieces that usually follow, so that most texts need one block.
constexpr size_t kSpareRoom = 1024;

}  // namespace

TextBuilder::~TextBuilder() {
    wipe();
}

TextBuilder& TextBuilder::operator<<(std::string_view piece) {
    out_of_memory_ = out_of_memory_ || !make_room(length_ + piece.size());
    if (!out_of_memory_) {
        kvl_memcpy(&text_[length_], piece.data(), piece.size());
        length_ += piece.size();
    }
    return *this;
}

TextBuilder& TextBuilder::operator<<(Escaped piece) {
    for (const char& c : piece.text) {
        *this << xml_form(c);
    }
    return *this;
}

TextBuilder& TextBuilder::operator<<(uint64_t number) {
    char digits[std::numeric_limits<uint64_t>::digits10 + 1];
    return *this << std::string_view(digits, std::to_chars(digits, std::end(digits), number).ptr);
}

char* TextBuilder::release() {
    if (out_of_memory_) {
        return nullptr;
    }
    length_ = 0;
    capacity_ = 0;
    return text_.release();
}

// Blocks come cleared and keep a byte to spare, so the text is always terminated.
bool TextBuilder::make_room(size_t length) {
    if (length < capacity_) {
        return true;
    }
    auto larger = kvl::allocate_array<char>(length + kSpareRoom);
    if (!larger) {
        return false;
    }
    kvl_memcpy(larger.get(), text_.get(), length_);
    wipe();
    text_ = std::move(larger);
    capacity_ = length + kSpareRoom;
    return true;
}

void TextBuilder::wipe() {
    kvl_crt_memzero(text_.get(), length_);
}

}  // namespace adminclient
