/*
 * Holds a run of bytes either as a shared block or as its own vector, and copies the shared bytes
 * only when they are about to change. Assigning, editing, appending and clearing all let go of the
 * shared block, after which the own vector counts.
 */
#include "kelforge/KelRawData.h"

#include <algorithm>
#include <functional>

namespace kel::forge {

KelRawData::KelRawData(kel::base::SharedBytes block) : m_shared(std::move(block)) {}

KelRawData& KelRawData::operator=(std::vector<std::uint8_t> bytes) {
    m_own = std::move(bytes);
    m_shared = {};
    return *this;
}

std::vector<std::uint8_t>& KelRawData::edit() {
    if (isShared()) {
        // The copy must precede the release of the block it reads from. Bytes already owned are
        // returned without copying.
        m_own.assign(m_shared.begin(), m_shared.end());
        m_shared = {};
    }
    return m_own;
}

void KelRawData::append(std::span<const std::uint8_t> bytes) {
    if (isShared()) {
        // bytes may lie in the shared block: it is let go only once they are copied.
        std::vector<std::uint8_t> joined;
        joined.reserve(m_shared.size() + bytes.size());
        joined.insert(joined.end(), m_shared.begin(), m_shared.end());
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        *this = std::move(joined);
        return;
    }
    // std::less orders pointers into unrelated buffers reliably, which the built-in comparison
    // does not promise.
    const std::less<const std::uint8_t*> before;
    const bool ownBytes = !bytes.empty() && !before(bytes.data(), m_own.data()) &&
                          before(bytes.data(), m_own.data() + m_own.size());
    if (ownBytes) {
        // A part of this buffer, which growing it may move: copied aside first.
        const std::vector<std::uint8_t> tail(bytes.begin(), bytes.end());
        m_own.insert(m_own.end(), tail.begin(), tail.end());
        return;
    }
    m_own.insert(m_own.end(), bytes.begin(), bytes.end());
}

void KelRawData::clear() {
    m_own.clear();
    m_shared = {};
}

bool operator==(const KelRawData& a, const KelRawData& b) {
    // Compares contents, so a shared and an owned buffer with the same bytes are equal.
    return std::ranges::equal(a.span(), b.span());
}

bool operator==(const KelRawData& a, const std::vector<std::uint8_t>& b) {
    return std::ranges::equal(a.span(), std::span<const std::uint8_t>(b));
}

}  // namespace kel::forge
