#include "kelmodel/KelHeaderCopyright.h"

#include <array>
#include <cstdint>
#include <utility>

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrCopyrightSize = 10047;
constexpr std::uint32_t kErrCopyrightUnknownByte = 10048;
constexpr std::uint32_t kErrCopyrightNoKind = 10049;

// The data byte of each kind; every even byte reads as kind 0.
constexpr std::array<std::uint8_t, 4> kKindBytes = {0, 1, 3, 5};

}  // namespace

std::unique_ptr<KelHeaderCopyright> KelHeaderCopyright::parse(KelByteSpan data) {
    if (data.size() != 1) throw KelRuntimeError(kErrCopyrightSize);
    const std::uint8_t byte = data[0];
    auto copyright = std::make_unique<KelHeaderCopyright>();
    // Even bytes keep the kind a new object starts with, so the search can begin at index 1.
    if (byte % 2 == 0) return copyright;
    for (std::size_t kind = 1; kind < kKindBytes.size(); ++kind) {
        if (kKindBytes[kind] == byte) {
            copyright->m_kind = static_cast<int>(kind);
            return copyright;
        }
    }
    // Reached by odd bytes outside the table, such as 7.
    throw KelRuntimeError(kErrCopyrightUnknownByte);
}

std::unique_ptr<KelHeaderSubchunk> KelHeaderCopyright::clone() const {
    return std::make_unique<KelHeaderCopyright>(*this);
}

void KelHeaderCopyright::getData(KelBytes& out) const {
    // setKind takes any int, so the index is checked here before the table is read.
    if (m_kind < 0 || m_kind >= static_cast<int>(kKindBytes.size()))
        throw KelRuntimeError(kErrCopyrightNoKind);
    out.assign(1, kKindBytes[static_cast<std::size_t>(m_kind)]);
}

int KelHeaderCopyright::setKind(int kind) {
    return std::exchange(m_kind, kind);
}

}  // namespace kel::model
