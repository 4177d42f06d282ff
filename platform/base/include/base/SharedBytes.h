#pragma once
// An immutable, reference-counted block of bytes: a buffer handed over, or a whole regular
// file read into one. Copies and slices share the bytes, which never change while any of them
// holds the block; the last one to go frees the buffer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace kel::base {

class SharedBytes {
public:
    SharedBytes() = default;
    // Takes the buffer over without copying it.
    explicit SharedBytes(std::vector<std::uint8_t> bytes);

    // The whole of a regular file of at most maxBytes, read into a buffer of the block's own
    // (an empty file gives an empty block). Throws InputFileError as readInputFile does. The
    // bytes are read, not mapped: a file that another program shortens or rewrites in place
    // while a workspace is open must not change or fault the bytes the workspace holds.
    static SharedBytes readFile(const std::filesystem::path& path, std::uint64_t maxBytes);

    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const std::uint8_t* begin() const { return m_data; }
    const std::uint8_t* end() const { return m_data + m_size; }
    std::span<const std::uint8_t> span() const { return {m_data, m_size}; }

    // count bytes from offset, sharing this block; throws std::out_of_range past its end.
    SharedBytes slice(std::size_t offset, std::size_t count) const;
    // True when bytes lie wholly inside this block.
    bool contains(std::span<const std::uint8_t> bytes) const;
    // How many blocks share the bytes (0 for an empty default block).
    long useCount() const { return m_owner.use_count(); }

private:
    std::shared_ptr<const void> m_owner;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace kel::base
