#include "PoolRomBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Articulation.h"
#include "KeyMap.h"
#include "RegionWriter.h"

namespace kel::synth::rom {

using namespace kel::synth::engine;

namespace {

// Drum notes in bank 120 of pool A ignore note off (but keys 71 and 72), so their regions fall
// silent by themselves as a short hit of the drum does.
constexpr int kOneShotDrumBank = 120;
constexpr double kDrumHitSeconds = 0.1;

constexpr int kCompassLow = 24;
constexpr int kCompassHigh = 108;

// A zone whose pitch follows the key by other than a semitone a key (sound effects, percussion)
// is split into pieces of a few keys, each played in tune at its centre by pool B, which steps a
// semitone a key; below and above the compass one piece each.
constexpr double kLargestScaleError = 0.1;
constexpr int kTunedPieceKeys = 6;

// A region plays one zone's sample for every key of its range. Where the range's keys play
// other zones in the sound font, louder or softer samples, the region's gain moves by the mean
// difference over the range's keys (in dB, up to this far), so that the range as a whole keeps
// the sound font's level.
constexpr double kLargestLevelCorrectionDb = 9.0;
constexpr double kCentralKey = 60;
constexpr double kCentralSpread = 18;

std::vector<KeyRange> tunedPieces(const KeyRange& range, double scale) {
    if (std::abs(scale - 1.0) < kLargestScaleError) return {range};
    std::vector<KeyRange> pieces;
    int low = range.low;
    while (low <= range.high) {
        int high = low < kCompassLow ? kCompassLow - 1 : low + kTunedPieceKeys - 1;
        if (high >= kCompassHigh) high = range.high;
        high = std::min(high, range.high);
        pieces.push_back({low, high, range.zone});
        low = high + 1;
    }
    return pieces;
}

bool ignoresNoteOff(int romBank, int key) {
    return romBank == kOneShotDrumBank && key != 71 && key != 72;
}

std::string label(const char* format, int a, int b) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

PoolRomBuilder::PoolRomBuilder(const SoundFont& font, const PoolVersionPlan& plan)
    : m_font(font), m_plan(plan), m_resolver(font) {}

const PoolRomBuilder::Converted& PoolRomBuilder::convert(const SampleRequest& request,
                                                         const ConversionLimits& limits) {
    const auto key = std::make_pair(request, &limits);
    auto it = m_converted.find(key);
    if (it == m_converted.end()) {
        Converted c;
        c.sample = SampleConverter::convert(m_font, request, limits);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.sample.data.data());
        c.offset = m_out.addData({bytes, c.sample.data.size()});
        it = m_converted.emplace(key, std::move(c)).first;
    }
    return it->second;
}

int PoolRomBuilder::addRegion(const Articulation& a, const Converted& converted, int highestKey,
                              int centreKey, const std::string& name, const Articulation* poolA,
                              std::optional<double> naturalKeyB) {
    Descriptor d;
    d.dataOffset = converted.offset;
    d.sample = &converted.sample;
    if (m_plan.clockA.tables)
        d.rootRateA =
            RegionWriter::rootRate(converted.sample.rate, a.naturalKey, m_plan.clockA.rootRateReference);
    d.rootRateB = RegionWriter::rootRate(converted.sample.rate, naturalKeyB.value_or(a.naturalKey),
                                         m_plan.clockB.rootRateReference);
    d.name = name;
    m_descriptors.push_back(d);

    Region r;
    r.descriptor = static_cast<int>(m_descriptors.size()) - 1;
    if (m_plan.clockA.tables)
        r.bytesA = RegionWriter::regionA(poolA ? *poolA : a, m_plan.clockA, *m_plan.layoutA, highestKey);
    r.bytesB = RegionWriter::regionB(a, m_plan.clockB, highestKey, centreKey);
    m_regions.push_back(r);
    return static_cast<int>(m_regions.size()) - 1;
}

double PoolRomBuilder::levelCorrectionDb(const std::vector<ResolvedZone>& zones, const KeyRange& range) {
    std::map<int, std::vector<double>> curves;
    auto levelOf = [&](int zone, int key) {
        const ResolvedZone& z = zones[static_cast<std::size_t>(zone)];
        auto it = curves.find(zone);
        if (it == curves.end())
            it = curves
                     .emplace(zone, SampleConverter::powerCurve(m_font,
                                                                ArticulationBuilder::sampleRequest(m_font, z),
                                                                ArticulationBuilder::kLevelStepSeconds,
                                                                ArticulationBuilder::kLevelCurveSeconds))
                     .first;
        return ArticulationBuilder::levelDb(m_font, z, it->second, key);
    };
    const int low = std::max(range.low, kCompassLow), high = std::min(range.high, kCompassHigh);
    double sum = 0, weights = 0;
    for (int key = low; key <= high; ++key) {
        const int zone = KeyMap::zoneAt(m_font, zones, key);
        if (zone < 0) continue;
        const double w = std::exp(-0.5 * std::pow((key - kCentralKey) / kCentralSpread, 2));
        sum += w * (levelOf(zone, key) - levelOf(range.zone, key));
        weights += w;
    }
    return weights > 0 ? std::clamp(sum / weights, -kLargestLevelCorrectionDb, kLargestLevelCorrectionDb)
                       : 0.0;
}

int PoolRomBuilder::melodicInstrument(const Sf2Preset& preset, int program) {
    const std::vector<ResolvedZone> zones = m_resolver.resolve(preset);
    const std::vector<KeyRange> ranges = KeyMap::ranges(m_font, zones, m_plan.maxRegions);
    if (ranges.empty()) return -1;
    Instrument instrument{static_cast<int>(m_regions.size()), 0};
    for (const KeyRange& whole : ranges) {
        const ResolvedZone& zone = zones[static_cast<std::size_t>(whole.zone)];
        const SampleRequest request = ArticulationBuilder::sampleRequest(m_font, zone);
        const Converted& converted = convert(request, m_plan.limits);
        for (const KeyRange& range : tunedPieces(whole, zone[kScaleTuning] / 100.0)) {
            // The key that the region's filter tracking centres on: the middle of the keys it
            // plays within the keyboard's usual compass.
            const int low = std::max(range.low, kCompassLow), high = std::min(range.high, kCompassHigh);
            const int centre = std::clamp(low <= high ? low + (high - low) / 2 : (range.low + range.high) / 2,
                                          range.low, range.high);
            Articulation a = ArticulationBuilder::build(m_font, zone, converted.sample, centre);
            a.gain *= std::pow(10.0, levelCorrectionDb(zones, range) / 20.0);
            // Pool B steps a semitone a key: it plays the region in tune at its centre.
            addRegion(a, converted, range.high, centre, label("b%d p%03d", preset.bank, program), nullptr,
                      ArticulationBuilder::naturalKey(m_font, zone, converted.sample, centre));
            ++instrument.regionCount;
        }
    }
    m_instruments.push_back(instrument);
    return static_cast<int>(m_instruments.size()) - 1;
}

int PoolRomBuilder::drumInstrument(const std::vector<ResolvedZone>& zones, int key, int kit, int romBank) {
    const int index = KeyMap::zoneAt(m_font, zones, key);
    if (index < 0) return -1;
    const ResolvedZone& zone = zones[static_cast<std::size_t>(index)];
    const SampleRequest request = ArticulationBuilder::sampleRequest(m_font, zone);
    const Converted& converted = convert(request, m_plan.drumLimits);
    Articulation a = ArticulationBuilder::build(m_font, zone, converted.sample, key);
    // Each key is its own instrument: its pitch is fixed at this key.
    a.naturalKey = ArticulationBuilder::naturalKey(m_font, zone, converted.sample, key);
    a.rootKey = key;
    a.scale = 1;
    // The zone's own envelope with the decay that the cut lost, falling silent in a held note.
    const Envelope envelope = ArticulationBuilder::volumeEnvelope(zone, key);
    const ConvertedSample timed = ArticulationBuilder::timedAtKey(m_font, zone, converted.sample, key);
    a.volume = ArticulationBuilder::fittedEnvelope(envelope, timed, std::numeric_limits<double>::infinity());
    Articulation hit = a;
    if (ignoresNoteOff(romBank, key))
        hit.volume = ArticulationBuilder::fittedEnvelope(envelope, timed, kDrumHitSeconds);
    const Instrument instrument{static_cast<int>(m_regions.size()), 1};
    addRegion(a, converted, 127, key, label("k%d-%03d", kit, key), &hit);
    m_instruments.push_back(instrument);
    return static_cast<int>(m_instruments.size()) - 1;
}

std::vector<std::uint8_t> PoolRomBuilder::build(RomReport& report) {
    for (const BankSource& source : m_plan.banks) {
        Bank bank;
        bank.number = source.romBank;
        bank.poolA = source.poolA && m_plan.clockA.tables;
        bank.poolB = source.poolB;
        bank.instrument.fill(-1);
        if (source.fontBank == kPercussionBank) {
            // A kit the sound font lacks leaves its bank empty: the engine plays bank 120 instead.
            const Sf2Preset* kit = m_font.findPreset(kPercussionBank, source.fontProgram);
            const std::vector<ResolvedZone> zones =
                kit ? m_resolver.resolve(*kit) : std::vector<ResolvedZone>{};
            for (int key = 0; key < 128; ++key)
                bank.instrument[static_cast<std::size_t>(key)] =
                    drumInstrument(zones, key, source.fontProgram, source.romBank);
        } else {
            for (int program = 0; program < 128; ++program)
                if (const Sf2Preset* preset = m_font.findPreset(source.fontBank, program))
                    bank.instrument[static_cast<std::size_t>(program)] = melodicInstrument(*preset, program);
        }
        m_banks.push_back(bank);
    }
    write(report);
    const std::vector<std::uint8_t> image = m_out.finish(m_plan.kind);
    report.imageBytes = image.size();
    return image;
}

void PoolRomBuilder::write(RomReport& report) {
    const int guard = m_plan.limits.guardSamples;
    m_out.u8(static_cast<std::uint32_t>(guard));

    const bool poolA = m_plan.clockA.tables != nullptr;
    const auto writeBanks = [this](bool wantA) {
        int count = 0;
        for (const Bank& bank : m_banks) count += (wantA ? bank.poolA : bank.poolB) ? 1 : 0;
        m_out.u32(static_cast<std::uint32_t>(count));
        for (const Bank& bank : m_banks) {
            if (!(wantA ? bank.poolA : bank.poolB)) continue;
            m_out.u8(bank.number);
            for (int index : bank.instrument) {
                m_out.u16(static_cast<std::uint32_t>(index + 1));
                if (wantA) m_out.u16(0);  // no second layer
            }
        }
    };
    const auto writeInstruments = [this] {
        m_out.u32(static_cast<std::uint32_t>(m_instruments.size()));
        for (const Instrument& instrument : m_instruments) {
            m_out.u8(0);
            m_out.u8(static_cast<std::uint32_t>(instrument.regionCount));
            m_out.u32(static_cast<std::uint32_t>(instrument.firstRegion));
        }
    };

    // Pool A: samples always loop, so a one-shot keeps its silent loop; the release loop is the
    // same loop.
    m_out.u32(poolA ? static_cast<std::uint32_t>(m_descriptors.size()) : 0);
    if (poolA) {
        for (const Descriptor& d : m_descriptors) {
            const ConvertedSample& s = *d.sample;
            m_out.u32(d.dataOffset);
            m_out.i32(s.length);
            m_out.i32(s.loopStart << 12);
            m_out.i32(s.loopEnd << 12);
            m_out.i32(s.loopStart << 12);
            m_out.i32(s.loopEnd << 12);
            m_out.u32(d.rootRateA);
            m_out.u8(kSampleFormat8);
            m_out.name(d.name);
        }
    }
    m_out.u32(poolA ? static_cast<std::uint32_t>(m_regions.size()) : 0);
    if (poolA) {
        for (const Region& r : m_regions) {
            m_out.u32(static_cast<std::uint32_t>(r.descriptor));
            m_out.bytes({reinterpret_cast<const std::uint8_t*>(r.bytesA.data()), r.bytesA.size()});
        }
    }
    if (poolA) {
        writeInstruments();
    } else {
        m_out.u32(0);
    }
    writeBanks(true);

    // Pool B: a one-shot's loop start equals its end, so the voice ends with the sample.
    m_out.u32(static_cast<std::uint32_t>(m_descriptors.size()));
    for (const Descriptor& d : m_descriptors) {
        const ConvertedSample& s = *d.sample;
        m_out.u32(d.dataOffset);
        m_out.i32(s.length);
        m_out.i32((s.oneShot ? s.length : s.loopStart) << 12);
        m_out.i32(s.loopEnd << 12);
        m_out.u32(d.rootRateB);
        m_out.name(d.name);
    }
    m_out.u32(static_cast<std::uint32_t>(m_regions.size()));
    for (const Region& r : m_regions) {
        m_out.u32(static_cast<std::uint32_t>(r.descriptor));
        m_out.bytes({reinterpret_cast<const std::uint8_t*>(r.bytesB.data()), r.bytesB.size()});
    }
    writeInstruments();
    writeBanks(false);

    report.samples = static_cast<int>(m_converted.size());
    for (const auto& [key, converted] : m_converted) report.sampleBytes += converted.sample.data.size();
    report.regions = static_cast<int>(m_regions.size());
    report.instruments = static_cast<int>(m_instruments.size());
}

}  // namespace kel::synth::rom
