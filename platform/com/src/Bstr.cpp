/*
 * Allocates, measures and frees BSTRs, and gives them an owner in Bstr. A block holds a 32-bit
 * byte count, the UTF-16 characters and a terminating zero, and the pointer handed out is that of
 * the characters. The length functions and SysFreeString step back over the count, so they must be
 * given null or a pointer made by these allocators.
 */
#include "com/Bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/TextConversion.h"

namespace kel::com {

namespace {

constexpr std::size_t kPrefixSize = sizeof(std::uint32_t);

std::uint32_t byteLength(BSTR text) noexcept {
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - kPrefixSize, sizeof bytes);
    return bytes;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) noexcept {
    const std::uint64_t bytes = std::uint64_t{length} * sizeof(OLECHAR);
    // The size is worked out in 64 bits, so it cannot wrap before this test. A length of 2 gives 4
    // bytes of text in a block of 10.
    if (bytes > UINT32_MAX - kPrefixSize - sizeof(OLECHAR)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefixSize + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    const auto prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto* characters = reinterpret_cast<OLECHAR*>(block + kPrefixSize);
    // Without a text the caller gets zeroed characters to fill in, and the prefix already states
    // the full length.
    if (text != nullptr)
        std::memcpy(characters, text, bytes);
    else
        std::memset(characters, 0, bytes);
    characters[length] = u'\0';
    return characters;
}

BSTR SysAllocString(const OLECHAR* text) noexcept {
    if (text == nullptr) return nullptr;
    std::size_t length = std::char_traits<OLECHAR>::length(text);
    if (length > UINT32_MAX) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) noexcept {
    if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - kPrefixSize);
}

UINT SysStringLen(BSTR text) noexcept {
    // The length comes from the prefix, so zeros inside the text are counted.
    return text == nullptr ? 0 : byteLength(text) / sizeof(OLECHAR);
}

UINT SysStringByteLen(BSTR text) noexcept {
    return text == nullptr ? 0 : byteLength(text);
}

std::u16string_view bstrView(BSTR text) noexcept {
    return text == nullptr ? std::u16string_view() : std::u16string_view(text, SysStringLen(text));
}

Bstr::Bstr(std::u16string_view text) {
    if (text.size() > UINT32_MAX) throw std::bad_alloc();
    m_text = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // An empty text still gets a block, so null here means only that the allocation failed.
    if (m_text == nullptr) throw std::bad_alloc();
}

Bstr Bstr::fromUtf8(std::string_view text) {
    return Bstr(kel::base::utf8ToUtf16(text));
}

Bstr Bstr::adopt(BSTR text) noexcept {
    Bstr result;
    result.m_text = text;
    return result;
}

Bstr::~Bstr() {
    SysFreeString(m_text);
}

Bstr::Bstr(Bstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
    if (this != &other) {
        SysFreeString(m_text);
        m_text = std::exchange(other.m_text, nullptr);
    }
    return *this;
}

BSTR* Bstr::put() noexcept {
    // Freed first, because the callee overwrites the pointer without looking at it.
    SysFreeString(std::exchange(m_text, nullptr));
    return &m_text;
}

BSTR Bstr::release() noexcept {
    return std::exchange(m_text, nullptr);
}

std::string Bstr::toUtf8() const {
    return kel::base::utf16ToUtf8(view());
}

}  // namespace kel::com
