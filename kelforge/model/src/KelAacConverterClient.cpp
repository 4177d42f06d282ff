/*
 * Turns AAC held in an MP4 or ADIF image into ADTS frames, each access unit behind a header of its
 * own. convertContainer picks the path by the first four bytes: ADIF goes to adifToAdts, anything
 * else is read as MP4 boxes until remuxTrack converts a track with an 'mp4a' entry. Both paths
 * derive one fixed header from the stream's configuration and collect frames in a local buffer,
 * which is moved to the caller's output only at the end, so a failure leaves that output as it
 * was. The helpers report damage by throwing, and convert passes it on as a runtime_error.
 */
#include "kelforge/KelAacConverterClient.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "syntaxengine/AacSbrChecker.h"
#include "syntaxengine/AdtsHeader.h"
#include "syntaxengine/CParseEngine.h"
#include "syntaxengine/MemoryBitSource.h"
#include "syntaxengine/Mp4BoxWalker.h"

namespace kel::forge {

namespace {

constexpr const char* kNoConverter = "Unable to create AAC converter instance";
// The ADTS frame length field has 13 bits and counts the header too, so a frame ends at 8191
// bytes.
constexpr std::size_t kMaxAdtsFrame = 0x1FFF;

[[noreturn]] void damaged(const std::string& what) {
    throw std::runtime_error("The MP4 file cannot be converted: " + what);
}

std::uint64_t bigEndian(std::span<const std::uint8_t> data, std::size_t at, int bytes) {
    // Testing at first keeps the subtraction from wrapping when at lies past the end.
    if (at > data.size() || data.size() - at < static_cast<std::size_t>(bytes))
        damaged("a field runs past its box");
    std::uint64_t value = 0;
    // The bytes 01 02 give 0x0102, which is 258. More than 8 bytes would shift the first ones out.
    for (int i = 0; i < bytes; ++i) value = value << 8 | data[at + static_cast<std::size_t>(i)];
    return value;
}

using Box = kel::syntaxengine::Mp4BoxView;

// The boxes that fill `data`; a box cut short ends the list with an error.
std::vector<Box> childBoxes(std::span<const std::uint8_t> data) {
    std::vector<Box> boxes;
    switch (kel::syntaxengine::mp4ChildBoxes(data, boxes)) {
        case kel::syntaxengine::Mp4BoxFault::None:
            return boxes;
        case kel::syntaxengine::Mp4BoxFault::HeaderCut:
            // damaged does not return, so these cases cannot fall into the next one.
            damaged("a box header is cut short");
        case kel::syntaxengine::Mp4BoxFault::LargeSizeCut:
            damaged("a field runs past its box");
        case kel::syntaxengine::Mp4BoxFault::Overrun:
            break;
    }
    damaged("a box runs past its container");
}

std::optional<Box> findBox(std::span<const std::uint8_t> data, std::string_view type) {
    // Looks at direct children only and takes the first match. The whole level is split before the
    // search, so a broken box behind the wanted one throws as well.
    for (const Box& box : childBoxes(data))
        if (box.type == type) return box;
    return std::nullopt;
}

// An MPEG-4 descriptor (ISO/IEC 14496-1 8.3.3): tag, then a length of up to four 7-bit groups.
bool readDescriptor(std::span<const std::uint8_t> data, std::size_t& at, int& tag,
                    std::span<const std::uint8_t>& body) {
    // A false return may leave at moved part of the way, so callers stop reading this data after
    // one.
    if (at >= data.size()) return false;
    tag = data[at++];
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= data.size()) return false;
        const std::uint8_t byte = data[at++];
        // The top bit says that another length byte follows: 81 05 gives 1 << 7 | 5, which is 133.
        length = length << 7 | (byte & 0x7F);
        if (!(byte & 0x80)) break;
    }
    // at is at most data.size() here, so the subtraction cannot wrap.
    if (length > data.size() - at) return false;
    body = data.subspan(at, length);
    at += length;
    return true;
}

// The AudioSpecificConfig inside an 'esds' box.
std::span<const std::uint8_t> audioSpecificConfig(std::span<const std::uint8_t> esds) {
    std::size_t at = 4;  // version and flags
    int tag = 0;
    std::span<const std::uint8_t> es;
    if (!readDescriptor(esds, at, tag, es) || tag != 3) damaged("no elementary stream descriptor");
    if (es.size() < 3) damaged("elementary stream descriptor cut short");
    const std::uint8_t flags = es[2];
    std::size_t pos = 3;
    // The optional fields must be passed in this order, since the URL's length byte can only be
    // found once the field before it is skipped.
    if (flags & 0x80) pos += 2;  // dependsOn_ES_ID
    if (flags & 0x40) {
        if (pos >= es.size()) damaged("elementary stream descriptor cut short");
        pos += 1 + es[pos];  // URL
    }
    if (flags & 0x20) pos += 2;  // OCR_ES_Id
    // If the skipped fields reach past the end, the loop does not run and the call ends in the
    // error below.
    while (pos < es.size()) {
        std::span<const std::uint8_t> config;
        if (!readDescriptor(es, pos, tag, config)) break;
        if (tag != 4) continue;
        if (config.size() < 13) damaged("decoder configuration cut short");
        const std::uint8_t objectType = config[0];
        // 0x40 is MPEG-4 audio and 0x66 to 0x68 are the MPEG-2 AAC profiles.
        if (objectType != 0x40 && (objectType < 0x66 || objectType > 0x68)) damaged("the track is not AAC");
        // The fixed fields take 13 bytes; the nested descriptors, among them the one with tag 5,
        // come after them.
        std::size_t inner = 13;
        std::span<const std::uint8_t> specific;
        while (readDescriptor(config, inner, tag, specific))
            if (tag == 5) return specific;
        // Only the first decoder configuration is searched; one without tag 5 ends in the error
        // below.
        break;
    }
    damaged("no AudioSpecificConfig");
}

using AdtsFixed = kel::syntaxengine::AdtsFixedHeader;

AdtsFixed adtsFixedFromConfig(std::span<const std::uint8_t> config) {
    using kel::syntaxengine::AdtsConfigFault;
    AdtsFixed fixed;
    switch (kel::syntaxengine::adtsFixedHeaderFromConfig(config, fixed)) {
        case AdtsConfigFault::None:
            return fixed;
        case AdtsConfigFault::CutShort:
            damaged("AudioSpecificConfig cut short");
        case AdtsConfigFault::NoFrequencyIndex:
            damaged("a sampling frequency ADTS cannot name");
        case AdtsConfigFault::ObjectType:
            damaged("an audio object type ADTS cannot carry");
        case AdtsConfigFault::ProgramConfig:
            break;
    }
    damaged("a channel layout given by a program config element");
}

void appendAdtsFrame(Bytes& out, const AdtsFixed& fixed, std::span<const std::uint8_t> unit) {
    const std::size_t length = unit.size() + kel::syntaxengine::kAdtsHeaderBytes;
    // Checked before the cast and before out grows, because a longer frame would not fit the
    // header's length field.
    if (length > kMaxAdtsFrame) damaged("an access unit too long for an ADTS frame");
    // Buffer fullness 0x7FF: variable rate.
    const auto header = kel::syntaxengine::adtsHeaderBytes(fixed, static_cast<int>(length));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), unit.begin(), unit.end());
}

// The 'esds' of an 'mp4a' sample entry (QuickTime sound description versions 0-2).
std::optional<Box> esdsOfEntry(std::span<const std::uint8_t> entry) {
    const auto version = bigEndian(entry, 8, 2);
    // The version decides where the child boxes begin: 28 bytes in, 16 more for version 1 or 36
    // more for version 2. Any other version is read with the layout of 0.
    const std::size_t fields = version == 1 ? 44 : version == 2 ? 64 : 28;
    if (entry.size() < fields) damaged("sample entry cut short");
    if (auto esds = findBox(entry.subspan(fields), "esds")) return esds;
    if (auto wave = findBox(entry.subspan(fields), "wave")) return findBox(wave->body, "esds");
    return std::nullopt;
}

// False means that the track has no 'mp4a' entry and the caller may go on to the next one. Damage
// throws instead, which ends the conversion without trying later tracks.
bool remuxTrack(std::span<const std::uint8_t> file, const Box& trak, Bytes& out) {
    const auto mdia = findBox(trak.body, "mdia");
    const auto minf = mdia ? findBox(mdia->body, "minf") : std::nullopt;
    const auto stbl = minf ? findBox(minf->body, "stbl") : std::nullopt;
    const auto stsd = stbl ? findBox(stbl->body, "stsd") : std::nullopt;
    if (!stsd || stsd->body.size() < 8) return false;
    // The entries follow 4 bytes of version and flags and a 4-byte entry count.
    const auto entry = findBox(stsd->body.subspan(8), "mp4a");
    if (!entry) return false;
    const auto esds = esdsOfEntry(entry->body);
    if (!esds) damaged("the AAC track has no decoder configuration");
    const AdtsFixed fixed = adtsFixedFromConfig(audioSpecificConfig(esds->body));

    const auto stsz = findBox(stbl->body, "stsz");
    const auto stsc = findBox(stbl->body, "stsc");
    auto chunkOffsets = findBox(stbl->body, "stco");
    // 'stco' holds 32-bit offsets and 'co64' 64-bit ones; with both present, 'stco' is used.
    const bool wide = !chunkOffsets;
    if (wide) chunkOffsets = findBox(stbl->body, "co64");
    if (!stsz || !stsc || !chunkOffsets) damaged("the AAC track has no sample table");

    const std::uint64_t fixedSize = bigEndian(stsz->body, 4, 4);
    const std::uint64_t sampleCount = bigEndian(stsz->body, 8, 4);
    // A nonzero fixed size covers all samples, so there is no table to check. The reads above have
    // shown that the box holds 12 bytes, so the subtraction cannot wrap, and dividing the room
    // avoids an overflow from multiplying a huge count. The two checks below work the same way.
    if (fixedSize == 0 && sampleCount > (stsz->body.size() - 12) / 4) damaged("sample sizes cut short");
    const std::uint64_t chunkCount = bigEndian(chunkOffsets->body, 4, 4);
    if (chunkCount > (chunkOffsets->body.size() - 8) / (wide ? 8 : 4)) damaged("chunk offsets cut short");
    const std::uint64_t runs = bigEndian(stsc->body, 4, 4);
    if (runs > (stsc->body.size() - 8) / 12) damaged("sample-to-chunk table cut short");

    Bytes result;
    std::uint64_t sample = 0;
    for (std::uint64_t run = 0; run < runs && sample < sampleCount; ++run) {
        const std::size_t at = 8 + static_cast<std::size_t>(run) * 12;
        const std::uint64_t firstChunk = bigEndian(stsc->body, at, 4);
        const std::uint64_t perChunk = bigEndian(stsc->body, at + 4, 4);
        // A run lasts until the chunk where the next one starts, and the last run reaches through
        // chunkCount. With runs starting at chunks 1 and 4, the first covers chunks 1 to 3.
        const std::uint64_t nextChunk = run + 1 < runs ? bigEndian(stsc->body, at + 12, 4) : chunkCount + 1;
        // Chunks are numbered from 1, and a 0 would wrap in the chunk - 1 below. Equal neighbours
        // pass as an empty run.
        if (firstChunk < 1 || nextChunk < firstChunk) damaged("sample-to-chunk table out of order");
        for (std::uint64_t chunk = firstChunk;
             chunk < nextChunk && chunk <= chunkCount && sample < sampleCount; ++chunk) {
            std::uint64_t offset =
                wide ? bigEndian(chunkOffsets->body, 8 + static_cast<std::size_t>(chunk - 1) * 8, 8)
                     : bigEndian(chunkOffsets->body, 8 + static_cast<std::size_t>(chunk - 1) * 4, 4);
            for (std::uint64_t i = 0; i < perChunk && sample < sampleCount; ++i, ++sample) {
                const std::uint64_t size =
                    fixedSize ? fixedSize
                              : bigEndian(stsz->body, 12 + static_cast<std::size_t>(sample) * 4, 4);
                // Compared in this order so that offset + size, which could overflow with 64-bit
                // offsets, is never formed.
                if (offset > file.size() || size > file.size() - offset)
                    damaged("a sample lies outside the file");
                appendAdtsFrame(
                    result, fixed,
                    file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
                // The samples of a chunk lie back to back, so only the first needs an offset from
                // the table.
                offset += size;
                // Frames are never much shorter than their header: a table that reads the
                // same bytes over and over is not a track.
                if (result.size() > 16 * file.size() + 65536) damaged("the sample table repeats bytes");
            }
        }
    }
    if (sample != sampleCount) damaged("the sample table names more samples than its chunks hold");
    out = std::move(result);
    return true;
}

[[noreturn]] void damagedAdif(const std::string& what) {
    throw std::runtime_error("The ADIF file cannot be converted: " + what);
}

// Reads fields of up to 32 bits; past the end every field reads 0 and `cut` is set.
struct AdifBits {
    kel::syntaxengine::BitReader reader;
    bool cut = false;
    std::uint32_t read(int bits) {
        // cut stays set once a read passes the end, so the header can be read straight through and
        // tested once.
        if (reader.position() + static_cast<std::uint64_t>(bits) > reader.sizeInBits()) cut = true;
        std::uint32_t value = 0;
        // A field wider than 16 bits is put together from parts: 23 bits are read as 16 and then
        // 7.
        for (; bits > 16; bits -= 16) value = value << 16 | reader.readBits(16);
        return value << bits | reader.readBits(bits);
    }
};

// The ADIF header (ISO/IEC 14496-3 1.A.2.1) up to its byte alignment: the fixed ADTS header that
// its one program config element (4.4.1.1) describes, for one or two channels.
AdtsFixed readAdifHeader(AdifBits& in) {
    in.read(32);                             // "ADIF"
    if (in.read(1)) in.reader.skipBits(72);  // copyright_id
    in.read(2);                              // original_copy, home
    const bool constantRate = in.read(1) == 0;
    in.read(23);  // bitrate
    // The stored count is one less than the number of elements, so 0 means exactly one.
    if (in.read(4) != 0) damagedAdif("more than one program config element");
    if (constantRate) in.read(20);  // adif_buffer_fullness
    in.read(4);                     // element_instance_tag
    const std::uint32_t objectType = in.read(2);
    const std::uint32_t frequencyIndex = in.read(4);
    const std::uint32_t front = in.read(4), side = in.read(4), back = in.read(4), lfe = in.read(2);
    const std::uint32_t assoc = in.read(3), cc = in.read(4);
    if (in.read(1)) in.read(4);  // mono mixdown
    if (in.read(1)) in.read(4);  // stereo mixdown
    if (in.read(1)) in.read(3);  // matrix mixdown
    std::uint32_t channels = lfe;
    for (std::uint32_t i = 0; i < front + side + back; ++i) {
        // A set bit marks a channel pair: one front pair gives 2 channels, and so do two single
        // front elements.
        channels += in.read(1) ? 2 : 1;
        in.read(4);
    }
    // One associated data element and two coupling elements skip 4 + 10 = 14 bits.
    in.reader.skipBits(4 * (lfe + assoc) + 5 * cc);
    // Moves to the next byte boundary: position 13 skips 3 bits, position 16 none.
    in.reader.skipBits((8 - in.reader.position() % 8) % 8);
    in.reader.skipBits(8 * in.read(8));  // comment field
    // The skips do not go through read and so do not set cut; the position is compared as well.
    if (in.cut || in.reader.position() > in.reader.sizeInBits()) damagedAdif("the header is cut short");
    if (channels < 1 || channels > 2 || lfe != 0 || side + back != 0)
        damagedAdif("a channel layout ADTS cannot name");
    if (kel::syntaxengine::adtsSamplingFrequency(static_cast<int>(frequencyIndex)) < 0)
        damagedAdif("an unknown sampling frequency");
    AdtsFixed fixed;
    fixed.syncword = kel::syntaxengine::kAdtsSyncword;
    fixed.protectionAbsent = 1;
    // Both formats code this two-bit value alike, so it is carried over unchanged.
    fixed.profile = static_cast<int>(objectType);
    fixed.samplingFrequencyIndex = static_cast<int>(frequencyIndex);
    fixed.channelConfiguration = static_cast<int>(channels);
    in.reader.skipBits((8 - in.reader.position() % 8) % 8);
    return fixed;
}

// ADIF into ADTS: the raw data blocks follow the header back to back without lengths, so each is
// parsed with the AAC syntax (as the one block of an ADTS frame) to find where it ends, and goes
// out behind a header of its own.
void adifToAdts(std::span<const std::uint8_t> in, Bytes& out) {
    AdifBits header;
    header.reader.attach(in);
    const AdtsFixed fixed = readAdifHeader(header);
    const kel::syntaxengine::DefinitionTable& syntax = kel::syntaxengine::AacSbrChecker::syntax();
    constexpr std::size_t kMostBlockBytes = kMaxAdtsFrame - kel::syntaxengine::kAdtsHeaderBytes;
    Bytes result;
    // The header reader stops at a byte boundary, so this division loses no bits.
    for (std::size_t at = static_cast<std::size_t>(header.reader.position() / 8); at < in.size();) {
        const std::span<const std::uint8_t> rest = in.subspan(at, std::min(in.size() - at, kMostBlockBytes));
        Bytes frame;
        // The block's length is not known yet, so this trial header claims all the bytes on hand,
        // capped to what the length field can hold. Only the parser's stopping point counts.
        const auto head = kel::syntaxengine::adtsHeaderBytes(
            fixed, static_cast<int>(kel::syntaxengine::kAdtsHeaderBytes + rest.size()));
        frame.insert(frame.end(), head.begin(), head.end());
        frame.insert(frame.end(), rest.begin(), rest.end());
        kel::syntaxengine::MemoryBitSource source(frame.data(), frame.size());
        std::unique_ptr<kel::syntaxengine::ParseNode> root;
        if (!kel::syntaxengine::parseBitstream(source, syntax, root, nullptr, "adts_frame", {}, nullptr,
                                               true))
            damagedAdif("a raw data block does not parse");
        const std::uint64_t end = source.getPosition();
        // A block without bytes would leave at where it is and the loop would not end; an end past
        // the frame would break rest.first.
        if (end % 8 != 0 || end / 8 <= kel::syntaxengine::kAdtsHeaderBytes || end / 8 > frame.size())
            damagedAdif("a raw data block does not parse");
        // With a 7-byte header, an end at bit 2456 is byte 307 and the block has 300 bytes.
        const std::size_t block = static_cast<std::size_t>(end / 8) - kel::syntaxengine::kAdtsHeaderBytes;
        appendAdtsFrame(result, fixed, rest.first(block));
        at += block;
    }
    if (result.empty()) damagedAdif("no raw data block");
    out = std::move(result);
}

}  // namespace

std::string KelAacConverterClient::errorDescriptionOf(const std::exception_ptr& failure) {
    constexpr const char* kNoInformation = "(no error information available)";
    try {
        // Rethrowing lets the catch clauses sort the failure by type. A null pointer, an empty
        // text or a type outside std::exception ends at the fallback text.
        if (failure) std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return kNoInformation;
    } catch (const std::exception& error) {
        if (error.what()[0] != '\0') return error.what();
    } catch (...) {
    }
    return kNoInformation;
}

void KelAacConverterClient::convert(std::span<const std::uint8_t> in, Bytes& out) {
    try {
        convertContainer(in, out);
    } catch (...) {
        throw std::runtime_error(errorDescriptionOf(std::current_exception()));
    }
}

void KelAacConverterClient::convertContainer(std::span<const std::uint8_t> in, Bytes& out) {
    if (in.size() >= 4 && std::string_view(reinterpret_cast<const char*>(in.data()), 4) == "ADIF") {
        adifToAdts(in, out);
        return;
    }
    std::vector<Box> top;
    try {
        // Data that does not split into boxes at the top level is taken for another format and
        // gets the general text. Damage found deeper, inside 'moov', keeps its own text.
        top = childBoxes(in);
    } catch (const std::runtime_error&) {
        throw std::runtime_error(kNoConverter);
    }
    for (const Box& box : top) {
        if (box.type != "moov") continue;
        for (const Box& trak : childBoxes(box.body))
            if (trak.type == "trak" && remuxTrack(in, trak, out)) return;
    }
    // Reached when no track had an 'mp4a' entry.
    throw std::runtime_error(kNoConverter);
}

}  // namespace kel::forge
