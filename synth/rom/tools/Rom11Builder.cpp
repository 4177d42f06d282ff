/*
 * Turns a sound font into the ROM image of the 1.1 engine, following the slots and program and
 * drum maps in m_plan. It first converts one sample per slot and writes the sample table, then
 * writes the instrument tables, whose entries refer to samples by slot index. The slot list
 * therefore has to be complete, and in plan order, before the first instrument is made. Where the
 * font has no zone to offer, a silent sample or instrument takes the place, so that the indices
 * still line up. RomBlobWriter receives the words in the order in which they are written here.
 */
#include "Rom11Builder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Articulation.h"
#include "KeyMap.h"
#include "RegionWriter.h"
#include "RomBlobWriter.h"
#include "synthengine11/Engine.h"

namespace kel::synth::rom {

using namespace kel::synth::engine;

namespace {

// A slot's converted sample and the key at which it plays at its own rate; rateWord() needs both.
struct SlotSample {
    ConvertedSample sample;
    double naturalKey = 60;
};

// The zone of a preset at `key`, or of the nearest key that has one.
const ResolvedZone* zoneNear(const SoundFont& font, const std::vector<ResolvedZone>& zones, int key) {
    // The search widens one key at a time and tries the lower key first, so for key 60 it looks at
    // 60, 59, 61, 58, 62. The result points into `zones`, which must outlive it.
    for (int distance = 0; distance < 128; ++distance) {
        for (int k : {key - distance, key + distance}) {
            if (k < 0 || k > 127) continue;
            const int index = KeyMap::zoneAt(font, zones, k);
            if (index >= 0) return &zones[static_cast<std::size_t>(index)];
        }
    }
    return nullptr;
}

// Rate word: 2^(k/12) in 16.16 for the key k at which the sample steps one sample per output
// sample.
std::uint32_t rateWord(double sampleRate, double naturalKey) {
    // A sample stored at half the output rate reaches one step per output sample an octave above
    // its natural key: 60 becomes 72, and the word is 2^6 x 65536 = 4194304.
    const double key = naturalKey + 12.0 * std::log2(engine11::kSampleRate / sampleRate);
    return static_cast<std::uint32_t>(
        std::clamp(std::llround(65536.0 * std::exp2(key / 12.0)), 1LL, 0xFFFFFFFFLL));
}

// Only the cutoff is set, to the 127 that instrument11() gives an unfiltered zone.
engine11::Instrument silentInstrument() {
    engine11::Instrument instrument;
    instrument.bytes[engine11::instrument::kCutoffNote] = 127;
    return instrument;
}

}  // namespace

std::vector<std::uint8_t> Rom11Builder::build(RomReport& report) {
    RomBlobWriter out;
    std::vector<SlotSample> slots;
    for (const Slot11& slot : m_plan.slots) {
        SlotSample s;
        const Sf2Preset* preset = m_font.findPreset(slot.fontBank, slot.fontProgram);
        const std::vector<ResolvedZone> zones =
            preset ? m_resolver.resolve(*preset) : std::vector<ResolvedZone>{};
        if (const ResolvedZone* zone = zoneNear(m_font, zones, slot.key)) {
            const bool drum = slot.fontBank == kPercussionBank;
            s.sample = SampleConverter::convert(m_font, ArticulationBuilder::sampleRequest(m_font, *zone),
                                                drum ? m_plan.drumLimits : m_plan.limits);
            // The sample plays at the slot key as the sound font plays it there.
            s.naturalKey = ArticulationBuilder::naturalKey(m_font, *zone, s.sample, slot.key);
        } else {
            // A sample the sound font lacks stays silent: two zero samples in a loop.
            s.sample.data.assign(2 + static_cast<std::size_t>(m_plan.limits.guardSamples), 0);
            s.sample.length = 2;
            s.sample.loopEnd = 2;
            // With naturalKey left at 60 and the rate equal to the output rate, the rate word
            // comes to 2^5 x 65536 = 2097152.
            s.sample.rate = engine11::kSampleRate;
            s.sample.gain = 0;
        }
        // Silent slots are pushed too, since a slot's position is its sample number.
        slots.push_back(std::move(s));
    }

    out.u32(static_cast<std::uint32_t>(slots.size()));
    for (const SlotSample& s : slots) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.sample.data.data());
        const std::uint32_t offset = out.addData({bytes, s.sample.data.size()}, 1);
        out.u32(offset);
        // The size takes in the guard samples; the loop ends before them.
        out.u32(static_cast<std::uint32_t>(s.sample.data.size()));
        // Loop points carry 12 fractional bits: sample 1000 is written as 4096000, and a signed
        // word holds positions up to 524287.
        out.i32(s.sample.loopStart << 12);
        out.i32(s.sample.loopEnd << 12);
        out.u32(rateWord(s.sample.rate, s.naturalKey));
        // This adds to the caller's figure, while the other totals are overwritten.
        report.sampleBytes += s.sample.data.size();
    }
    report.samples = static_cast<int>(slots.size());

    // Programs play their own articulation over their family's sample; banks 124 and 125 hold
    // the same set.
    std::vector<engine11::Instrument> melodic;
    for (int program = 0; program < 128; ++program) {
        // The slot indexes `slots` unchecked, so the plan must name an existing one.
        const int slot = m_plan.programSlot[static_cast<std::size_t>(program)];
        const Sf2Preset* preset = m_font.findPreset(0, program);
        const std::vector<ResolvedZone> zones =
            preset ? m_resolver.resolve(*preset) : std::vector<ResolvedZone>{};
        const ResolvedZone* zone = zoneNear(m_font, zones, 60);
        const ConvertedSample& sample = slots[static_cast<std::size_t>(slot)].sample;
        melodic.push_back(
            zone ? RegionWriter::instrument11(ArticulationBuilder::build(m_font, *zone, sample, 60), slot, 0,
                                              m_plan.level)
                 : silentInstrument());
    }
    const Sf2Preset* kit = m_font.findPreset(kPercussionBank, 0);
    const std::vector<ResolvedZone> kitZones = kit ? m_resolver.resolve(*kit) : std::vector<ResolvedZone>{};
    std::vector<engine11::Instrument> drums;
    for (int key = engine11::kLowestDrumKey; key <= engine11::kHighestDrumKey; ++key) {
        // The drum map counts from the lowest drum key, not from key 0.
        const int slot = m_plan.drumSlot[static_cast<std::size_t>(key - engine11::kLowestDrumKey)];
        const ResolvedZone* zone = zoneNear(m_font, kitZones, key);
        const ConvertedSample& sample = slots[static_cast<std::size_t>(slot)].sample;
        if (!zone) {
            drums.push_back(silentInstrument());
            continue;
        }
        Articulation a = ArticulationBuilder::build(m_font, *zone, sample, key);
        // Replaces the volume envelope that build() set, so it has to come after build() and
        // before instrument11() reads it.
        a.volume = ArticulationBuilder::fittedEnvelope(ArticulationBuilder::volumeEnvelope(*zone, key),
                                                       sample, std::numeric_limits<double>::infinity());
        drums.push_back(RegionWriter::instrument11(a, slot, 0, m_plan.level));
    }
    const auto writeInstruments = [&out](const std::vector<engine11::Instrument>& table, int copies) {
        // The count includes the copies: 128 programs written twice give 256.
        out.u32(static_cast<std::uint32_t>(table.size() * static_cast<std::size_t>(copies)));
        for (int c = 0; c < copies; ++c)
            for (const engine11::Instrument& instrument : table) out.bytes(instrument.bytes);
    };
    writeInstruments(melodic, 2);
    writeInstruments(drums, 1);
    report.instruments = static_cast<int>(melodic.size() * 2 + drums.size());

    const std::vector<std::uint8_t> image = out.finish(kRomKind11);
    report.imageBytes = image.size();
    return image;
}

}  // namespace kel::synth::rom
