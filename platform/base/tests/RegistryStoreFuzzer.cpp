// Registry store files from outside: parsing must end in a tree or a Corrupt error, and
// a tree must write a store that reads back and writes the same bytes again.
//
// Each input is parsed as it is, then once more with the checksum and the payload length
// of its header made to match its payload, so that the key and value records behind the
// checksum are what gets fuzzed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/Crc32.h"
#include "base/RegistryTree.h"

namespace {

constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kChecksumAt = 12;
constexpr std::size_t kLengthAt = 16;

void putLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void parseAndRewrite(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> once;
    try {
        once = kel::base::RegistryTree::parse(bytes).serialize();
    } catch (const kel::base::RegistryError& error) {
        if (error.kind() != kel::base::RegistryError::Kind::Corrupt) __builtin_trap();
        return;
    }
    // What the store writes, it must read; and the second writing must not differ.
    if (kel::base::RegistryTree::parse(once).serialize() != once) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    parseAndRewrite({data, size});
    if (size < kHeaderSize) return 0;
    std::vector<std::uint8_t> fixed(data, data + size);
    const std::span<const std::uint8_t> payload = std::span(fixed).subspan(kHeaderSize);
    putLittleEndian(fixed, kChecksumAt, kel::base::crc32(payload), 4);
    putLittleEndian(fixed, kLengthAt, payload.size(), 8);
    parseAndRewrite(fixed);
    return 0;
}
