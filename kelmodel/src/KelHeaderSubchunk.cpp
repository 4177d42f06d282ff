/*
 * Reads header subchunks into typed objects and frames them again for writing. parse checks the
 * bounds and passes the subchunk's bytes to parseData, which picks the class by id and notes in
 * the shared context the values that describe the rest of the file. Wrong sizes are handled by id:
 * some throw, some keep the raw bytes, and some give a null pointer, which callers must expect.
 * getChunkData goes the other way, putting id and length before what getData yields.
 */
#include "kelmodel/KelHeaderSubchunk.h"

#include <cstdint>

#include "kelmodel/KelError.h"
#include "kelmodel/KelHeaderCharSet.h"
#include "kelmodel/KelHeaderCopyright.h"
#include "kelmodel/KelHeaderDate.h"
#include "kelmodel/KelHeaderInformational.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"
#include "kelmodel/KelHeaderWave.h"
#include "kelmodel/KelHeaderWexo.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrSubchunkShortData = 10000;
constexpr std::uint32_t kErrVersionSize = 10001;
constexpr std::uint32_t kErrVersionMajor = 10002;
constexpr std::uint32_t kErrVersionMinor = 10003;
constexpr std::uint32_t kErrNoteForm = 10005;
constexpr std::uint32_t kErrPicturePacketInfo = 10008;
// The same number as the polyphony size error, so both share one message text.
constexpr std::uint32_t kErrWexoSize = 10183;
constexpr std::uint32_t kErrSubchunkTooLong = 10195;

constexpr std::size_t kMaxFramedLength = 0xFFFF;

bool isStreamSpace(std::uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Gives the place in the context to write to, or null for an id that is not one of these five, so
// one branch of parseData serves them all.
std::uint16_t* extensionField(std::string_view id, KelParseContext& context) {
    if (id == "exst") return &context.exst;
    if (id == "exsn") return &context.exsn;
    if (id == "exsa") return &context.exsa;
    if (id == "exsb") return &context.exsb;
    if (id == "exsc") return &context.exsc;
    return nullptr;
}

}  // namespace

std::unique_ptr<KelHeaderSubchunk> KelHeaderSubchunk::parseData(std::string_view id, KelByteSpan data,
                                                                KelParseContext& context) {
    const auto informational = [&] { return std::make_unique<KelHeaderInformational>(id, data); };
    const auto text = [&](int kind) { return std::make_unique<KelHeaderString>(kind, data); };

    if (id == "vers") {
        if (data.size() != 4) throw KelRuntimeError(kErrVersionSize);
        // A negative part would compare above every real version, so it
        // counts as unreadable.
        const std::optional<int> major = readDecimal(data.first(2));
        // "02" gives 2 and "-1" is refused, while "-0" passes as 0.
        if (!major || *major < 0) throw KelRuntimeError(kErrVersionMajor);
        const std::optional<int> minor = readDecimal(data.subspan(2));
        if (!minor || *minor < 0) throw KelRuntimeError(kErrVersionMinor);
        // Stored only once both parts are read, so a bad minor part leaves the context's version
        // as it was.
        context.versionMajor = static_cast<unsigned>(*major);
        context.versionMinor = static_cast<unsigned>(*minor);
        return text(kTypeVersion);
    }
    if (id == "code") {
        // A wrong size is not an error here: the bytes are kept as they are and the context is not
        // touched.
        if (data.size() != 1) return informational();
        return KelHeaderCharSet::parse(data, context);
    }
    if (id == "titl") return text(kTypeTitle);
    if (id == "date") {
        if (data.size() != 8) return informational();
        return KelHeaderDate::parse(data);
    }
    // This id, not "copy", leads to KelHeaderCopyright; "copy" is free text.
    if (id == "sorc") {
        if (data.size() != 1) return informational();
        return KelHeaderCopyright::parse(data);
    }
    if (id == "copy") return text(kTypeCopyright);
    if (id == "note") {
        // A wrong size yields no object at all, and noteForm keeps its earlier value.
        if (data.size() != 2) return nullptr;
        const std::uint16_t value = kelbytes::readBe16(data, 0);
        if (value > 1) throw KelRuntimeError(kErrNoteForm);
        context.noteForm = value == 1;
        return informational();
    }
    if (std::uint16_t* field = extensionField(id, context)) {
        if (data.size() != 2) return nullptr;
        *field = kelbytes::readBe16(data, 0);
        return informational();
    }
    if (id == "pcpi") {
        if (data.size() != 1) return nullptr;
        if (data[0] > 1) throw KelRuntimeError(kErrPicturePacketInfo);
        context.picturePacketInfo = data[0] == 1;
        return informational();
    }
    if (id == "prot") return text(kTypeProtection);
    if (id == "wave") {
        if (data.size() != 1) return informational();
        // Parsed before the context is set, so an unknown format byte throws with waveFormat
        // unchanged.
        auto wave = KelHeaderWave::parse(data);
        context.waveFormat = wave->getFormat();
        return wave;
    }
    if (id == "poly") {
        if (data.size() != 1) return informational();
        return KelHeaderPoly::parse(data);
    }
    if (id == "tool") return text(kTypeTool);
    if (id == "wexo") {
        if (data.size() != 4) throw KelRuntimeError(kErrWexoSize);
        return KelHeaderWexo::parse(data);
    }
    // An unknown id is kept with its bytes, so it can be written back unchanged.
    return informational();
}

// Skips leading space, takes one optional sign and reads digits up to the first other character: "
// 7" gives 7 and "3x" gives 3. Without a digit after the sign there is no value.
std::optional<int> KelHeaderSubchunk::readDecimal(KelByteSpan text) {
    std::size_t i = 0;
    while (i < text.size() && isStreamSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    // Callers pass at most four characters, so the value cannot overflow.
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

void KelHeaderSubchunk::getChunkData(KelBytes& out) const {
    // Filled apart from out, because getData replaces what its buffer holds, and so that out stays
    // as it was when an error is thrown.
    KelBytes data;
    getData(data);
    // Must come before the narrowing below, where 65536 bytes would be written as length 0.
    if (data.size() > kMaxFramedLength) throw KelRuntimeError(kErrSubchunkTooLong);
    out.clear();
    out.reserve(6 + data.size());
    kelbytes::appendId(out, getId());
    kelbytes::appendBe16(out, static_cast<std::uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

std::unique_ptr<KelHeaderSubchunk> KelHeaderSubchunk::parse(std::string_view id, KelByteSpan file,
                                                            std::size_t pos, std::size_t length,
                                                            KelParseContext& context) {
    // Subtracting avoids the overflow that pos + length could have. With 100 bytes, pos 98 and
    // length 4, the 2 bytes left are too few and it throws.
    if (pos > file.size() || length > file.size() - pos) throw KelRuntimeError(kErrSubchunkShortData, pos);
    try {
        return parseData(id, file.subspan(pos, length), context);
    } catch (KelRuntimeError& error) {
        // parseData sees only the subchunk's bytes and throws without a position, so the start of
        // the data is added here; the bare throw passes on the same error object.
        error.setOffsetIfUnknown(pos);
        throw;
    }
}

}  // namespace kel::model
