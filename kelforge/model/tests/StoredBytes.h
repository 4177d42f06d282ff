#pragma once
// Builds stored forms field by field for the model's tests, independently of the
// model's own writer: little-endian integers, bytes, strings and raw data.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kelforge/ModelError.h"

namespace kel::forge::test {

class StoredBytes {
public:
    StoredBytes& i32(std::int64_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
        return *this;
    }
    StoredBytes& u16(std::uint32_t v) {
        m_bytes.push_back(static_cast<std::uint8_t>(v));
        m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    StoredBytes& byte(std::uint8_t v) {
        m_bytes.push_back(v);
        return *this;
    }
    StoredBytes& str(const std::string& s) {
        i32(static_cast<std::int64_t>(s.size()));
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return *this;
    }
    StoredBytes& raw(const std::vector<std::uint8_t>& b) {
        i32(static_cast<std::int64_t>(b.size()));
        return bytes(b);
    }
    StoredBytes& bytes(const std::vector<std::uint8_t>& b) {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    const std::vector<std::uint8_t>& get() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// The first bytes of a PNG image of the given size: signature and IHDR chunk.
inline std::vector<std::uint8_t> pngHead(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                   0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (std::uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    b.insert(b.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});  // depth, colour type, methods, CRC
    return b;
}

// The message id of the model error that f raises; 0 when it raises none.
inline std::uint32_t errorId(const std::function<void()>& f) {
    try {
        f();
    } catch (const KelModelError& e) {
        return e.messageId();
    }
    return 0;
}

constexpr std::uint32_t v1(std::uint32_t minor) {
    return 1u << 16 | minor;
}

}  // namespace kel::forge::test
