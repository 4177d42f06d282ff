// The field readers: bits, integers, strings and floating-point numbers from the source, and
// codewords through a codebook. Kept apart from the statement walk so that the fuzz build can
// keep comparison hooks here, where values read from the input are compared, and drop them
// from the walk.

#include <algorithm>
#include <vector>

#include "ParseContext.h"
#include "syntaxengine/SyntaxNames.h"

namespace kel::syntaxengine {

// A boundary of 0 means that none is set, and the end of the source takes its place. The position
// is compared first so that the subtraction can't wrap, and subtracting instead of adding keeps a
// huge count from overflowing. With boundary 100 and position 96, a count of 4 passes and 5 is an
// error.
bool ParseContext::withinBoundary(std::uint64_t count) {
    std::uint64_t boundary = getBoundary();
    if (boundary == 0) boundary = m_source.getSize();
    const std::uint64_t position = m_source.getPosition();
    if (position > boundary || count > boundary - position) {
        error("string exceeds data boundary");
        return false;
    }
    return true;
}

void ParseContext::readField(const SyntaxNode& field, ParseNode& node) {
    const int reader = field.code;
    if (reader == ReaderUe || reader == ReaderSe) return;
    const SyntaxNode* argument = field.spec->arguments.empty() ? nullptr : field.spec->arguments[0].get();
    // A codeword carries no size of its own: the bits are matched against the keys of the table,
    // and the value found becomes the node. The reference is resolved without creating anything,
    // so the table must already exist.
    if (reader == ReaderCw) {
        if (argument == nullptr || argument->kind != SyntaxKind::Reference) {
            error("table reference expected");
            return;
        }
        const ParseNode* table = resolveReference(*argument, false);
        if (failed()) return;
        if (table == nullptr || table->content() != ParseNode::Content::Table) {
            error("table reference expected");
            return;
        }
        const ValueTable& entries = *table->table();
        std::uint64_t boundary = getBoundary();
        if (boundary == 0) boundary = m_source.getSize();
        const std::uint64_t start = m_source.getPosition();
        // Every bit a code may take is read at once; bits past the source read as 0.
        const std::uint64_t span =
            boundary > start ? std::min<std::uint64_t>(entries.longestKey(), boundary - start) : 0;
        const std::uint64_t size = m_source.getSize();
        const std::uint64_t reading = start < size ? std::min(span, size - start) : 0;
        // Offset of the first bit inside its byte. The buffer is filled with the same offset, so
        // bit k of the code sits at phase + k.
        const auto phase =
            static_cast<std::uint64_t>((start + static_cast<std::uint64_t>(m_source.initialBitPhase())) % 8);
        std::uint8_t small[16] = {};
        std::vector<std::uint8_t> large;
        std::uint8_t* bits = small;
        // Sixteen bytes on the stack hold 128 bits, phase included; a longer span goes to the
        // heap.
        if ((phase + reading + 7) / 8 > sizeof small) {
            large.assign(static_cast<std::size_t>((phase + reading + 7) / 8), 0);
            bits = large.data();
        }
        const std::uint64_t delivered = m_source.read(bits, reading);
        const bool lsbFirst = m_lsbFirst;
        auto bitAt = [&](std::uint64_t k) -> std::uint32_t {
            if (k >= delivered) return 0;
            const std::uint64_t at = phase + k;
            return (bits[at / 8] >> (lsbFirst ? at % 8 : 7 - at % 8)) & 1u;
        };
        const bool plain = plainPaths();
        std::uint32_t code = 0;
        for (std::uint32_t i = 1; i <= span; ++i) {
            const std::uint32_t bit =
                plain ? static_cast<std::uint32_t>(readBits(start + i - 1, 1, m_lsbFirst).toInteger())
                      : bitAt(i - 1);
            // Bits 1, 1, 0 give 6 when the first bit is the highest, and 3 when it is the lowest.
            // Lengths are tried from 1 upwards, so the shortest matching key wins.
            code = m_lsbFirst ? (code | (bit << ((i - 1) % 32))) : (code << 1) | bit;
            if (!plain && !entries.mayHoldLength(i)) continue;
            // The code as a key of i bits: its integer is the 32-bit pattern.
            if (const ParseNode* hit = entries.find(i, static_cast<std::int32_t>(code))) {
                moveTo(start + i);
                node = *hit;
                return;
            }
        }
        // No key matched, so the position goes back to where the codeword began.
        moveTo(start);
        error("codebook match failure");
        return;
    }
    std::uint64_t n = 0;
    if (argument == nullptr) {
        error("expression expected");
        return;
    }
    if (!sizeArgument(argument, n, "field size")) return;
    std::uint64_t count = n;
    // The size counts characters for strings, 8 or 16 bits wide, and bits for the other readers.
    // As n is below 2^31, the product fits.
    if (reader == ReaderStr) count = n * 8;
    if (reader == ReaderUni) count = n * 16;
    if (reader == ReaderF && n != 32 && n != 64) {
        error("invalid size for floating point");
        return;
    }
    if (!withinBoundary(count)) return;
    const std::uint64_t position = m_source.getPosition();
    const int phase =
        static_cast<int>((position + static_cast<std::uint64_t>(m_source.initialBitPhase())) % 8);
    ScalarValue::Kind kind = ScalarValue::BitField;
    if (reader == ReaderStr) kind = ScalarValue::String;
    if (reader == ReaderUni) kind = ScalarValue::WideString;
    if (reader == ReaderF) kind = ScalarValue::Double;
    ScalarValue value;
    if (!value.readFrom(m_source, count, phase, kind, m_lsbFirst)) {
        moveTo(position);
        error("string exceeds data boundary");
        return;
    }
    // Sign extension by hand: the 4 bits 1101 are 13, the top bit is set, and filling the upper 28
    // bits gives -3. A width of 32 is treated separately because shifting a 32-bit value by 32 is
    // undefined, and a width of 0 has no sign bit. Values with a clear top bit stay as read.
    if (reader == ReaderS && n > 0 && n <= 32) {
        const std::uint32_t raw = static_cast<std::uint32_t>(value.toInteger());
        if ((raw >> (n - 1)) & 1u) {
            const std::uint32_t extended = n == 32 ? raw : raw | ~((1u << n) - 1);
            value.setInteger(static_cast<std::int32_t>(extended));
            value.setLength(static_cast<std::uint32_t>(n));
        }
    }
    node.setScalar(std::move(value));
}

}  // namespace kel::syntaxengine
