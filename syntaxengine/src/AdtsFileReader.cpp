/*
 * Walks the ADTS frames of a buffer from its first byte and gathers status, frame count, duration
 * and, on request, the frames' bytes. The constructor runs the whole scan, so the getters report
 * its results or decode the first header again. Frames must follow each other without gaps, and
 * the first one sets the fixed header that the rest must repeat. The SBR question goes to
 * AacSbrChecker, which in turn uses readFirstFrame.
 */
#include "syntaxengine/AdtsFileReader.h"

#include <exception>

#include "syntaxengine/AacSbrChecker.h"

namespace kel::syntaxengine {

namespace {

bool startsWithSyncword(const BitReader& reader) {
    return reader.peekBits(12) == kAdtsSyncword;
}

}  // namespace

AdtsFileReader::AdtsFileReader(std::span<const std::uint8_t> data, KeepFrames keep) : m_data(data) {
    scan(keep);
}

// Only the first frame is checked for support: later ones must have an equal fixed header, so the
// answer holds for them too.
void AdtsFileReader::scan(KeepFrames keep) {
    const bool keepBytes = keep == KeepFrames::Yes;
    BitReader reader(m_data);
    AdtsFrame first;
    if (!readFrame(first, reader, keepBytes)) {
        m_status = AdtsStatus::NoFrame;
        return;
    }
    if (!isSupportedFrame(first)) return;
    m_totalMs = first.durationMs;
    // Copied, not moved, because first is compared with each later frame.
    if (keepBytes) m_frames.push_back(first);

    for (;;) {
        AdtsFrame next;
        if (!readFrame(next, reader, keepBytes)) {
            // A failed readFrame leaves the reader where it was. At the end of the data the stream
            // was whole; anywhere else, bytes are left that form no complete frame, such as a
            // truncated last one.
            if (reader.atEnd()) {
                m_endReached = true;
            } else {
                m_status = AdtsStatus::NoFrame;
            }
            return;
        }
        if (next.fixedHeader != first.fixedHeader) {
            m_status = AdtsStatus::HeaderChanged;
            return;
        }
        m_totalMs += next.durationMs;
        if (keepBytes) m_frames.push_back(std::move(next));
    }
}

int AdtsFileReader::getDuration() const {
    // A scan that stopped early reports 0, not the partial total.
    if (!m_endReached) return 0;
    return static_cast<int>(m_totalMs);
}

int AdtsFileReader::getSamplingFrequency() const {
    return getSamplingFrequency(m_data);
}

// Gives -1 without a syncword, and also for an index that has no rate in the table.
int AdtsFileReader::getSamplingFrequency(std::span<const std::uint8_t> data) {
    BitReader reader(data);
    if (!startsWithSyncword(reader)) return -1;
    return adtsSamplingFrequency(readAdtsFixedHeader(reader).samplingFrequencyIndex);
}

int AdtsFileReader::getChannelConfiguration() const {
    return getChannelConfiguration(m_data);
}

int AdtsFileReader::getChannelConfiguration(std::span<const std::uint8_t> data) {
    BitReader reader(data);
    if (!startsWithSyncword(reader)) return -1;
    const AdtsFixedHeader fixed = readAdtsFixedHeader(reader);
    readAdtsVariableHeader(reader);
    return fixed.channelConfiguration;
}

bool AdtsFileReader::hasSbrExtension() const {
    return hasSbrExtension(m_data, &m_sbrFailure);
}

// False means either no SBR or a frame that could not be parsed; failure tells them apart, being
// empty in the first case and holding the error text in the second.
bool AdtsFileReader::hasSbrExtension(std::span<const std::uint8_t> data, std::string* failure) {
    if (failure != nullptr) failure->clear();
    try {
        AdtsFrame first;
        AacSbrChecker checker;
        if (!readFirstFrame(data, first)) {
            // What the checker says of bytes that do not start with a whole frame.
            checker.init(nullptr, 0);
        }
        // Not reached when readFirstFrame failed, since init throws on null bytes and control
        // passes to the handler.
        checker.init(first.bytes.data(), first.bytes.size());
        return checker.findSbr();
    } catch (const std::exception& error) {
        // A frame the AAC syntax cannot parse is not taken for HE-AAC.
        if (failure != nullptr) *failure = error.what();
        return false;
    }
}

// Sets m_status at the first check that fails and leaves it alone on success. The frame has to be
// the first one of m_data, because hasSbrExtension looks there.
bool AdtsFileReader::isSupportedFrame(const AdtsFrame& frame) {
    const AdtsFixedHeader& header = frame.fixedHeader;
    // profile is the audio object type minus 1: 1 is LC, 3 is LTP (MPEG-4 only).
    const bool profileOk =
        header.id == 1 ? header.profile == 1 : (header.profile == 1 || header.profile == 3);
    if (!profileOk) {
        m_status = AdtsStatus::UnsupportedProfile;
        return false;
    }
    if (header.channelConfiguration != 1 && header.channelConfiguration != 2) {
        m_status = AdtsStatus::UnsupportedChannels;
        return false;
    }
    // With SBR the core runs at half the output rate, which must stay at 48000 Hz or below.
    // Only the core rates from 48000 to 32000 Hz (indexes 3 to 5) depend on it, and only
    // for them is the frame parsed for SBR data.
    const int index = header.samplingFrequencyIndex;
    // Index 3 (48000 Hz) passes without SBR and is refused with it; index 6 (24000 Hz) passes
    // without a parse. A frame that cannot be parsed counts as having no SBR.
    const bool tooHigh = index < 3 || (index < 6 && hasSbrExtension());
    if (tooHigh || index > 11) {
        m_status = AdtsStatus::UnsupportedFrequency;
        return false;
    }
    return true;
}

bool AdtsFileReader::readFrame(AdtsFrame& frame, BitReader& reader, bool keepBytes) {
    if (!parseFrame(frame, reader, keepBytes)) return false;
    ++m_frameCount;
    return true;
}

// Changes frame and reader only once all checks have passed; scan relies on this to tell the end
// of data from a bad frame.
bool AdtsFileReader::parseFrame(AdtsFrame& frame, BitReader& reader, bool keepBytes) {
    if (!startsWithSyncword(reader)) return false;
    const std::uint64_t start = reader.position();
    // The frame starts on a byte boundary whenever every earlier frame was whole.
    if (start % 8 != 0) return false;
    // Headers are read through a copy, so reader stays at the frame's start and the skip below can
    // cover the full frame length, header included.
    BitReader header = reader;
    const AdtsFixedHeader fixed = readAdtsFixedHeader(header);
    const AdtsVariableHeader variable = readAdtsVariableHeader(header);

    const std::uint64_t length = static_cast<std::uint64_t>(variable.frameLength);
    const std::uint64_t headerBytes = fixed.protectionAbsent ? kAdtsHeaderBytes : kAdtsHeaderBytesWithCrc;
    // This also stops a length of 0, which would leave the reader in place and keep scan looping
    // forever.
    if (length < headerBytes) return false;
    const std::uint64_t byteOffset = start / 8;
    // Testing the offset first keeps the subtraction from wrapping. With 100 bytes and a frame at
    // 93, 7 are left, so a length of 8 is refused.
    if (byteOffset > reader.data().size() || length > reader.data().size() - byteOffset) return false;

    frame.fixedHeader = fixed;
    frame.variableHeader = variable;
    frame.durationMs = adtsFrameDuration(fixed.samplingFrequencyIndex);
    if (keepBytes) {
        const auto bytes = reader.data().subspan(byteOffset, length);
        frame.bytes.assign(bytes.begin(), bytes.end());
    } else {
        frame.bytes.clear();
    }
    reader.skipBits(length * 8);
    return true;
}

bool AdtsFileReader::readFirstFrame(std::span<const std::uint8_t> data, AdtsFrame& frame) {
    BitReader reader(data);
    return parseFrame(frame, reader, true);
}

}  // namespace kel::syntaxengine
