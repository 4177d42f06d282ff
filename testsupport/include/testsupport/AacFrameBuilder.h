#pragma once
// Builds AAC raw data blocks bit by bit for the SBR check tests, fuzz seeds and the audio
// library's tests: the smallest channel elements (no scale-factor bands), fill elements with
// extension payloads of any type, and ADTS frames around them. Written from the bitstream syntax,
// independently of the AAC syntax text.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "testsupport/AdtsBuilder.h"

namespace kel::testsupport {

class BitWriter {
public:
    void put(std::uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) putBit((value >> i) & 1u);
    }
    void putBit(unsigned bit) {
        if (m_bits % 8 == 0) m_bytes.push_back(0);
        if (bit) m_bytes.back() |= static_cast<std::uint8_t>(0x80u >> (m_bits % 8));
        ++m_bits;
    }
    // Copies bits [from, to) of bytes, most significant bit first.
    void copyBits(const std::vector<std::uint8_t>& bytes, std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t i = from; i < to; ++i) putBit((bytes[i / 8] >> (7 - i % 8)) & 1u);
    }
    void alignToByte() {
        while (m_bits % 8 != 0) putBit(0);
    }
    std::uint64_t bitCount() const { return m_bits; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_bits = 0;
};

namespace aac {

constexpr int kIdSce = 0;
constexpr int kIdCpe = 1;
constexpr int kIdDse = 4;
constexpr int kIdFil = 6;
constexpr int kIdEnd = 7;

constexpr int kExtFill = 0;
constexpr int kExtFillData = 1;
constexpr int kExtDataElement = 2;
constexpr int kExtDynamicRange = 11;
constexpr int kExtSbrData = 13;
constexpr int kExtSbrDataCrc = 14;

// A long window with no bands: nothing follows for sections, scale factors or spectra.
inline void emptyIcsInfo(BitWriter& w) {
    w.put(0, 1);  // ics_reserved_bit
    w.put(0, 2);  // window_sequence: ONLY_LONG_SEQUENCE
    w.put(0, 1);  // window_shape
    w.put(0, 6);  // max_sfb
    w.put(0, 1);  // predictor_data_present
}

inline void emptyChannelStream(BitWriter& w, bool commonWindow) {
    w.put(100, 8);  // global_gain
    if (!commonWindow) emptyIcsInfo(w);
    w.put(0, 1);  // pulse_data_present
    w.put(0, 1);  // tns_data_present
    w.put(0, 1);  // gain_control_data_present
}

inline void singleChannelElement(BitWriter& w) {
    w.put(kIdSce, 3);
    w.put(0, 4);  // element_instance_tag
    emptyChannelStream(w, false);
}

inline void channelPairElement(BitWriter& w) {
    w.put(kIdCpe, 3);
    w.put(0, 4);  // element_instance_tag
    w.put(1, 1);  // common_window
    emptyIcsInfo(w);
    w.put(0, 2);  // ms_mask_present
    emptyChannelStream(w, true);
    emptyChannelStream(w, true);
}

// The fill element's count of payload bytes (at most 269), with its escape from 15 on.
inline void fillHeader(BitWriter& w, int count) {
    w.put(kIdFil, 3);
    if (count < 15) {
        w.put(static_cast<std::uint32_t>(count), 4);
    } else {
        w.put(15, 4);
        w.put(static_cast<std::uint32_t>(count - 14), 8);
    }
}

// One extension payload of count bytes: the type and then 8 x count - 4 bits of made-up data.
inline void opaquePayload(BitWriter& w, int type, int count) {
    w.put(static_cast<std::uint32_t>(type), 4);
    w.put(0xA, 4);
    for (int i = 1; i < count; ++i) w.put(static_cast<std::uint32_t>(0x5A + 3 * i), 8);
}

// A dynamic range payload of 3 bytes: a program reference level and one band.
inline void dynamicRangePayload(BitWriter& w) {
    w.put(kExtDynamicRange, 4);
    w.put(0, 1);   // pce_tag_present
    w.put(0, 1);   // excluded_chns_present
    w.put(0, 1);   // drc_bands_present
    w.put(1, 1);   // prog_ref_level_present
    w.put(80, 7);  // prog_ref_level
    w.put(0, 1);   // prog_ref_level_reserved_bits
    w.put(1, 1);   // dyn_rng_sgn
    w.put(12, 7);  // dyn_rng_ctl
}

// An ancillary data payload of length + 2 bytes.
inline void ancillaryDataPayload(BitWriter& w, int length) {
    w.put(kExtDataElement, 4);
    w.put(0, 4);  // data_element_version: ANC_DATA
    w.put(static_cast<std::uint32_t>(length), 8);
    for (int i = 0; i < length; ++i) w.put(static_cast<std::uint32_t>(i), 8);
}

inline void fillElement(BitWriter& w, int type, int count) {
    fillHeader(w, count);
    opaquePayload(w, type, count);
}

// A data stream element of byte-aligned bytes.
inline void dataStreamElement(BitWriter& w, int bytes) {
    w.put(kIdDse, 3);
    w.put(0, 4);  // element_instance_tag
    w.put(1, 1);  // data_byte_align_flag
    w.put(static_cast<std::uint32_t>(bytes), 8);
    w.alignToByte();
    for (int i = 0; i < bytes; ++i) w.put(0xC3, 8);
}

inline void endElement(BitWriter& w) {
    w.put(kIdEnd, 3);
    w.alignToByte();
}

// An ADTS frame around a raw data block (byte-aligned) with a header from fields; frame_length
// follows the block, and with protection the CRC bytes are written as 0.
inline std::vector<std::uint8_t> adtsFrameAround(const std::vector<std::uint8_t>& block,
                                                 AdtsFields fields = {}) {
    const int header = fields.protectionAbsent ? 7 : 9;
    fields.frameLength = header + static_cast<int>(block.size());
    std::vector<std::uint8_t> frame = adtsFrame(fields);
    for (int i = 7; i < header; ++i) frame[static_cast<std::size_t>(i)] = 0;
    std::copy(block.begin(), block.end(), frame.begin() + header);
    return frame;
}

}  // namespace aac

}  // namespace kel::testsupport
