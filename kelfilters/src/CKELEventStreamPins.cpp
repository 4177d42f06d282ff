/*
 * Builds the output pins that feed events to the audio mixer, the synth and the LED and vibration
 * output. Each pin gives its base class a scheduler made over the parser's file, and overrides
 * BuildMediaType to describe its stream to a peer. The pin classes are local here, so
 * createEventStreamPin is the way in and picks one by kind. The parser's file should be loaded
 * first, because the schedulers and media types are drawn from it.
 */
#include "CKELStreamPinKinds.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "CKELFileParser.h"
#include "KelFormatBlocks.h"
#include "StreamPinSupport.h"
#include "graph/Guids.h"
#include "kelfilters/KelMixRate.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelConstants.h"
#include "kelschedule/CKELAudioMixerScheduler.h"
#include "kelschedule/CKELLedVibScheduler.h"
#include "kelschedule/CKELSynthScheduler.h"
#include "kelsynthfilter/KelSynthFormatBlock.h"
#include "syntaxengine/AdtsFileReader.h"

namespace kel::filters {

using kel::schedule::CKELAudioMixerScheduler;
using kel::schedule::CKELLedVibScheduler;
using kel::schedule::CKELSynthScheduler;

using namespace kel::base;
using namespace kel::graph;
using namespace kel::model;
using kel::com::ComPtr;

namespace {

class CKELAudioMixerStreamPin final : public CKELStreamPin {
public:
    explicit CKELAudioMixerStreamPin(CKELFileParser& parser)
        : CKELStreamPin(parser, KEL_PIN_AUDIO_MIXER, u"Audio Mixer", 4095,
                        std::make_unique<CKELAudioMixerScheduler>(parser.file())) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        const std::uint32_t maxRate = highestWavePacketRate(m_parser.file());
        Bytes block;
        // Writes the rate low byte first, whatever the machine's byte order: 16000 is 0x3E80 and
        // becomes 80 3E 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            block.push_back(static_cast<std::uint8_t>(maxRate >> shift));
        type = variableType(MEDIATYPE_KelMix, MEDIASUBTYPE_KelAudioMix, FORMAT_KelAudioMix, block);
        return true;
    }
};

class CKELSynthStreamPin final : public CKELStreamPin {
public:
    explicit CKELSynthStreamPin(CKELFileParser& parser)
        : CKELStreamPin(parser, KEL_PIN_SYNTH, u"Synth", 4095,
                        std::make_unique<CKELSynthScheduler>(parser.file())) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        int major = 0, minor = 0;
        m_scheduler->GetVersion(major, minor);
        // The scheduler's version and polyphony mode together decide the format type that is
        // announced.
        const SynthChoice choice = chooseSynth(major, minor, m_scheduler->GetPolyphonyMode());
        std::vector<Bytes> banks;
        // For other format types the chunks are not searched and an empty bank list is passed on.
        if (choice.formatType == FORMAT_KelSynthDls) {
            for (const auto& chunk : m_parser.file().chunks) {
                if (chunk->getType() != KelChunk::kTypeDLS) continue;
                // Each DLS chunk gets its own entry, in file order. The type check above is what
                // makes the cast valid.
                banks.emplace_back();
                static_cast<const KelChunkDLS&>(*chunk).getBankData(banks.back());
            }
        }
        // A copy that cannot be made throws and fails the pin: the banks are never dropped.
        type = variableType(MEDIATYPE_KelSynth, GUID_NULL, choice.formatType, kelSynthFormat(choice, banks));
        return true;
    }
};

class CKELLedVibStreamPin final : public CKELStreamPin {
public:
    explicit CKELLedVibStreamPin(CKELFileParser& parser)
        : CKELStreamPin(parser, KEL_PIN_LEDVIB, u"LEDVIB", 255,
                        std::make_unique<CKELLedVibScheduler>(parser.file())) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        type = variableType(MEDIATYPE_KelLedVib, GUID_NULL, GUID_NULL, {});
        return true;
    }
};

}  // namespace

// The caller owns the pin and must test it: a kind not listed here gives null, while a failing
// constructor throws.
std::unique_ptr<CKELStreamPin> createEventStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind) {
    switch (kind) {
        case KEL_PIN_AUDIO_MIXER:
            return std::make_unique<CKELAudioMixerStreamPin>(parser);
        case KEL_PIN_SYNTH:
            return std::make_unique<CKELSynthStreamPin>(parser);
        case KEL_PIN_LEDVIB:
            return std::make_unique<CKELLedVibStreamPin>(parser);
        default:
            return nullptr;
    }
}

}  // namespace kel::filters
