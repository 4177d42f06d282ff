#pragma once
// Scans a buffer holding an AAC ADTS stream: frames, duration and why a stream is not usable.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "syntaxengine/AdtsFrame.h"
#include "syntaxengine/BitReader.h"

namespace kel::syntaxengine {

enum class AdtsStatus : int {
    None = 0,
    NoFrame = 1,               // no whole frame where one was expected
    HeaderChanged = 2,         // the fixed header differs from the first frame's
    UnsupportedFrequency = 3,  // sampling frequency outside 8000-48000 Hz
    UnsupportedChannels = 4,   // neither mono nor stereo
    UnsupportedProfile = 5,    // MPEG-2 other than LC, MPEG-4 other than LC and LTP
};

enum class KeepFrames { No, Yes };

class AdtsFileReader {
public:
    // Scans the whole buffer; never throws. The buffer must outlive the reader.
    explicit AdtsFileReader(std::span<const std::uint8_t> data, KeepFrames keep = KeepFrames::No);

    // The end flag: every byte of the buffer belonged to a supported frame.
    bool isValid() const { return m_endReached; }
    AdtsStatus status() const { return m_status; }
    // Whole ms (truncated) of all frames when valid, else 0.
    int getDuration() const;
    double totalDurationMs() const { return m_totalMs; }
    int frameCount() const { return m_frameCount; }
    // Filled with KeepFrames::Yes.
    const std::vector<AdtsFrame>& frames() const { return m_frames; }

    // Of the frame at the start of the buffer; -1 without a syncword there. Bytes past the end
    // of the buffer read as 0.
    int getSamplingFrequency() const;
    static int getSamplingFrequency(std::span<const std::uint8_t> data);
    int getChannelConfiguration() const;
    static int getChannelConfiguration(std::span<const std::uint8_t> data);
    // Whether the first frame carries SBR (HE-AAC) extension data, found by parsing it with
    // the AAC syntax; false for a frame that does not parse.
    bool hasSbrExtension() const;
    // failure, when given, receives the reason the check could not answer (the engine's
    // error text) or is emptied when it could. Safe on several threads at once.
    static bool hasSbrExtension(std::span<const std::uint8_t> data, std::string* failure = nullptr);
    // Why the last hasSbrExtension() of this reader answered false without finding out;
    // empty when it ran to its answer.
    const std::string& sbrCheckFailure() const { return m_sbrFailure; }

    // True when the frame's profile, channels and rate can be used; otherwise sets the status.
    bool isSupportedFrame(const AdtsFrame& frame);
    // Reads the frame at the reader's position and moves past it. A frame needs the syncword,
    // a frame_length that covers its header and all of its bytes inside the buffer; otherwise
    // the reader does not move and the answer is false.
    bool readFrame(AdtsFrame& frame, BitReader& reader, bool keepBytes);
    // The frame at the start of data, its bytes always copied.
    static bool readFirstFrame(std::span<const std::uint8_t> data, AdtsFrame& frame);

private:
    void scan(KeepFrames keep);
    static bool parseFrame(AdtsFrame& frame, BitReader& reader, bool keepBytes);

    std::span<const std::uint8_t> m_data;
    bool m_endReached = false;
    AdtsStatus m_status = AdtsStatus::None;
    std::vector<AdtsFrame> m_frames;
    double m_totalMs = 0.0;
    int m_frameCount = 0;
    mutable std::string m_sbrFailure;
};

}  // namespace kel::syntaxengine
