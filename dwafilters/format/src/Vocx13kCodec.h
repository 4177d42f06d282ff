/*
 * Declares the codec object that holds a speech encoder, a decoder and the buffers between them.
 * One object serves both directions, and setMode prepares both at once. The private layout helpers
 * derive everything from m_mode, so no packet size is stored that could disagree with it.
 */
#pragma once
// The codec object around the 13K speech codec.

#include <cstdint>

#include "CodecObjectBase.h"
#include "vocx13k/Vocx13k.h"

namespace kel::dwaformat {

class Vocx13kCodec final : public CodecObjectBase {
public:
    explicit Vocx13kCodec(bool thriftmode) : CodecObjectBase(true), m_thriftmode(thriftmode) {}
    bool setMode(const GUID& mode, uint32_t modeNumber) override;
    void getFormats(CodecFormat* pcm, CodecFormat* coded) override;
    int getPayloadSize(int rateByte) override;
    std::string getName() override { return "Vocx 13K"; }
    int getVersion() override { return 2; }
    int getBitRate() override;
    int convert(void* output, size_t outputBytes, const void* input, size_t inputBytes, int count,
                bool encode, size_t* processed) override;
    int countPackets(const uint8_t* data, size_t length, size_t* leftover, int maxPackets) override;

private:
    // Variable packets have the length their rate byte implies; the fixed layouts have one size
    // per mode, with or without that byte.
    enum class Layout { None, Variable, FixedWithRate, FixedNoRate };
    Layout layout() const;
    int fixedRate() const;    // the rate of the fixed modes
    int packetBytes() const;  // the mode's largest (or only) packet
    int encode(uint8_t* out, size_t outBytes, const uint8_t* in, size_t inBytes, int count,
               size_t* processed);
    int decode(uint8_t* out, size_t outBytes, const uint8_t* in, size_t inBytes, int count,
               size_t* processed);

    bool m_thriftmode;
    GUID m_mode{};
    bool m_ready = false;  // a setMode succeeded and the coders are initialised
    vocx13k::Vocx13kConfig m_config;
    vocx13k::Vocx13kEncoderState m_encoder;
    vocx13k::Vocx13kDecoderState m_decoder;
    // Used by both directions; packet[0] is the rate byte and the payload follows.
    vocx13k::Vocx13kFrame m_frame;
    // 60 samples kept from the previous frame, then the 160 new ones.
    float m_window[vocx13k::kWindowSamples] = {};
    float m_output[vocx13k::kFrameSamples] = {};
    uint32_t m_frames = 0;
};

}  // namespace kel::dwaformat
