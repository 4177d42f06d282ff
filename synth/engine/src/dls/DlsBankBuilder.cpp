/*
 * Parses a DLS image in memory into a DlsBank with engine-ready records. BankReader first
 * validates the RIFF tree, then reads the pool table, and only then the instruments, whose regions
 * reach their waves through the table's cues. Regions are gathered in RegionBuild values, and
 * finishInstrument applies articulation, fixes the key ranges and links the final records.
 * Structural damage throws MalformedImage and refuses the whole image, whereas content that is
 * merely unusable is left out and sets m_partial. All readers share the cue list, the wave cache
 * and the occupied slots.
 */
#include "DlsBankBuilder.h"

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <tuple>
#include <unordered_set>

#include "DlsArticulation.h"
#include "synthengine/EngineProfile.h"

namespace kel::synth::engine {

namespace {

constexpr std::size_t kPoolTableHeaderBytes = 8;  // cbSize, cue count
constexpr std::size_t kCueBytes = 4;
constexpr std::size_t kInstrumentHeaderBytes = 12;  // region count, bank, program
constexpr std::size_t kRegionHeaderBytes = 12;      // key range, velocity range, options, key group
constexpr std::size_t kWaveLinkBytes = 12;          // options, phase group, channel, table index
constexpr std::size_t kWaveFormatBytes = 16;
constexpr std::size_t kArticulationHeaderBytes = 8;  // cbSize, connection count
constexpr std::size_t kConnectionBytes = 12;
constexpr std::uint32_t kDrumFlag = 0x80000000u;
constexpr std::size_t kMaxRegions = 255;  // an instrument record counts them in a byte
constexpr int kMaxKey = 127;
// The region byte beside the key range that keeps the key group; the engine does not use it.
constexpr std::size_t kKeyGroupByte = 6;

// A chunk whose fields run past it: the whole image is refused.
struct MalformedImage {};

// The kind stays with its connections because applyDlsConnection expects a different LFO transform
// for each.
struct Articulation {
    DlsArticulationKind kind;
    std::vector<DlsConnection> connections;
};
using ArticulationList = std::vector<Articulation>;

// Articulation is stored rather than applied at once, since the instrument's own lists may follow
// the regions in the file and must still be applied first. The region's sample pointer is not set
// here either: these values move when the vector grows or is sorted.
struct RegionBuild {
    RegionA region;
    SampleA sample;
    std::vector<ArticulationList> articulations;  // the region's own, in the order found
};

// Converted waves are shared by the regions that play them with the same loop.
using WaveKey = std::tuple<std::size_t, bool, std::uint32_t, std::uint32_t>;

// Limits a 16-bit key to 127, so 200 becomes 127 and the later cast to a signed byte cannot turn
// negative.
std::uint8_t keyByte(std::uint16_t key) {
    return static_cast<std::uint8_t>(std::min<int>(key, kMaxKey));
}

// Good for a single read(), which moves the bank out. Its slot set is a copy: marking a slot
// catches duplicates within the image and leaves the caller's set unchanged.
class BankReader {
public:
    BankReader(RiffBytes image, const DlsSlotSet& occupied)
        : m_image(image), m_occupied(occupied), m_bank(std::make_shared<DlsBank>()) {}

    DlsBankBuild read() {
        const auto riff = RiffChunk::at(m_image, 0);
        if (!riff || !riff->is("RIFF") || !riff->isList("DLS ")) throw MalformedImage{};
        const RiffBytes body = riff->listBody();
        // Later code dereferences RiffChunk::at without testing it and relies on this check having
        // passed.
        if (!riffTreeIsSound(body)) throw MalformedImage{};
        const auto top = children(body);

        const auto pool =
            std::find_if(top.begin(), top.end(), [](const RiffChunk& c) { return c.isList("wvpl"); });
        const auto table =
            std::find_if(top.begin(), top.end(), [](const RiffChunk& c) { return c.is("ptbl"); });
        if (pool == top.end() || table == top.end()) throw MalformedImage{};
        // The pool must be set before the table is read, because readPoolTable walks it to learn
        // where chunks start.
        m_wavePool = pool->listBody();
        readPoolTable(table->data());

        // Instruments come last, wherever their list stands in the file, since regions look up
        // their waves in m_cues.
        for (const RiffChunk& chunk : top)
            if (chunk.isList("lins")) readInstrumentList(chunk.listBody());

        DlsBankBuild build;
        build.result = m_partial ? DlsLoadResult::PartiallyLoaded : DlsLoadResult::Loaded;
        // An image that yields no instrument leaves build.bank empty, although the result is still
        // Loaded or PartiallyLoaded. Sealing waits until here, when no more buffers will be added.
        if (!m_bank->instruments().empty()) {
            m_bank->seal();
            build.bank = std::move(m_bank);
        }
        return build;
    }

private:
    static std::vector<RiffChunk> children(RiffBytes body) {
        auto list = riffChildren(body);
        if (!list) throw MalformedImage{};
        return std::move(*list);
    }

    // Every cue must name the start of a chunk in the wave pool.
    void readPoolTable(RiffBytes data) {
        if (data.size() < kPoolTableHeaderBytes) throw MalformedImage{};
        // Widened to 64 bits so that the offset sums below cannot wrap.
        const std::uint64_t headerSize = riffLe32(data, 0);
        const std::uint64_t count = riffLe32(data, 4);
        if (headerSize < kPoolTableHeaderBytes || headerSize > data.size()) throw MalformedImage{};
        // Dividing the remaining bytes bounds the count before it is used to reserve memory. With
        // 20 bytes of data and a header of 8, at most 12 / 4 = 3 cues are accepted.
        if (count > (data.size() - headerSize) / kCueBytes) throw MalformedImage{};

        // Cues are offsets from the start of the pool's body. Collecting all chunk starts first
        // lets readWave open a cue without testing it again.
        std::unordered_set<std::size_t> starts;
        for (std::size_t offset = 0; offset < m_wavePool.size();) {
            starts.insert(offset);
            offset = RiffChunk::at(m_wavePool, offset)->next();
        }
        m_cues.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::size_t cue = riffLe32(data, static_cast<std::size_t>(headerSize + i * kCueBytes));
            if (!starts.contains(cue)) throw MalformedImage{};
            m_cues.push_back(cue);
        }
    }

    static Articulation readArticulation(RiffBytes data, DlsArticulationKind kind) {
        if (data.size() < kArticulationHeaderBytes) throw MalformedImage{};
        const std::uint64_t headerSize = riffLe32(data, 0);
        const std::uint64_t count = riffLe32(data, 4);
        // The header states its own length, so a longer one is accepted and the connections are
        // read from behind it.
        if (headerSize < kArticulationHeaderBytes || headerSize > data.size()) throw MalformedImage{};
        if (count > (data.size() - headerSize) / kConnectionBytes) throw MalformedImage{};
        Articulation articulation{kind, {}};
        articulation.connections.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            // Each record holds four 16-bit fields, then the 32-bit scale. The scale is
            // reinterpreted as signed, so 0x80000000 arrives as kDlsUnset.
            const auto at = static_cast<std::size_t>(headerSize + i * kConnectionBytes);
            articulation.connections.push_back({riffLe16(data, at), riffLe16(data, at + 2),
                                                riffLe16(data, at + 4), riffLe16(data, at + 6),
                                                static_cast<std::int32_t>(riffLe32(data, at + 8))});
        }
        return articulation;
    }

    // The "art1" and "art2" chunks of a "lart" or "lar2" list.
    static ArticulationList readArticulationList(RiffBytes body) {
        ArticulationList list;
        for (const RiffChunk& chunk : children(body)) {
            if (chunk.is("art1"))
                list.push_back(readArticulation(chunk.data(), DlsArticulationKind::Art1));
            else if (chunk.is("art2"))
                list.push_back(readArticulation(chunk.data(), DlsArticulationKind::Art2));
        }
        return list;
    }

    // Both list types are read alike; the kind is decided by each chunk inside, not by the list
    // around it.
    static bool isArticulationList(const RiffChunk& chunk) {
        return chunk.isList("lart") || chunk.isList("lar2");
    }

    void readInstrumentList(RiffBytes body) {
        for (const RiffChunk& chunk : children(body)) {
            if (!chunk.is("LIST")) {
                // Whatever follows is not read.
                m_partial = true;
                return;
            }
            readInstrument(chunk);
        }
    }

    // Reads one instrument into locals, so an early return leaves no trace of it in the bank. The
    // header chunk must come before region and articulation lists; otherwise the instrument is
    // dropped and the load counts as partial.
    void readInstrument(const RiffChunk& list) {
        if (!list.isList("ins ")) {
            m_partial = true;
            return;
        }
        std::unique_ptr<DlsBank::Instrument> instrument;
        std::size_t regionCount = 0;
        std::vector<RegionBuild> regions;
        std::vector<ArticulationList> global;
        for (const RiffChunk& chunk : children(list.listBody())) {
            if (chunk.is("insh")) {
                if (chunk.data().size() < kInstrumentHeaderBytes) throw MalformedImage{};
                // A repeated header is checked for size but otherwise ignored; the first one
                // decides.
                if (instrument) continue;
                const std::uint32_t count = riffLe32(chunk.data(), 0);
                const std::uint32_t bank = riffLe32(chunk.data(), 4);
                const std::uint32_t program = riffLe32(chunk.data(), 8);
                instrument = std::make_unique<DlsBank::Instrument>();
                // Only the drum flag of the bank field is kept. Two melodic instruments with the
                // same program but different bank numbers therefore meet in one slot, and the
                // second is dropped.
                instrument->bank = (bank & kDrumFlag) ? kDlsDrumBank : kDlsMelodicBank;
                instrument->program = static_cast<std::uint8_t>(program & 0x7F);
                const int slot = dlsSlotIndex(instrument->bank, instrument->program);
                if (m_occupied.test(static_cast<std::size_t>(slot))) {
                    // The slot's first instrument stays until unload.
                    m_partial = true;
                    return;
                }
                m_occupied.set(static_cast<std::size_t>(slot));
                // The declared count limits how many regions are kept. Capping it at 255 also lets
                // finishInstrument store the number in a byte.
                regionCount = std::min<std::size_t>(count, kMaxRegions);
            } else if (chunk.isList("lrgn")) {
                if (!instrument) {
                    m_partial = true;
                    return;
                }
                readRegionList(chunk.listBody(), regionCount, regions);
            } else if (isArticulationList(chunk)) {
                if (!instrument) {
                    m_partial = true;
                    return;
                }
                global.push_back(readArticulationList(chunk.listBody()));
            }
        }
        if (!instrument) {
            m_partial = true;
            return;
        }
        finishInstrument(std::move(instrument), regions, global);
    }

    void readRegionList(RiffBytes body, std::size_t regionCount, std::vector<RegionBuild>& regions) {
        for (const RiffChunk& chunk : children(body)) {
            if (!chunk.isList("rgn ") && !chunk.isList("rgn2")) continue;
            // Only accepted regions count towards the limit, across all region lists of the
            // instrument. If 2 are declared and the first of 3 has no playable wave, the other two
            // are kept.
            if (regions.size() >= regionCount) {
                m_partial = true;
                continue;
            }
            if (auto region = readRegion(chunk.listBody()))
                regions.push_back(std::move(*region));
            else
                m_partial = true;
        }
    }

    // The region, or none when it has no playable wave.
    std::optional<RegionBuild> readRegion(RiffBytes body) {
        const RegionLayoutA& l = kRegionLayoutA44;
        RegionBuild build;
        // Goes first because it clears the whole region, which would erase the key bytes read
        // below. A region without a header keeps the full range of 0 to 127.
        setDlsRegionDefaults(build.region);
        std::optional<DlsSampleParams> params;
        std::optional<std::uint32_t> waveLink;
        for (const RiffChunk& chunk : children(body)) {
            if (chunk.is("rgnh")) {
                if (chunk.data().size() < kRegionHeaderBytes) throw MalformedImage{};
                build.region.bytes[l.lowKey] = static_cast<std::int8_t>(keyByte(riffLe16(chunk.data(), 0)));
                build.region.bytes[l.highKey] = static_cast<std::int8_t>(keyByte(riffLe16(chunk.data(), 2)));
                build.region.bytes[kKeyGroupByte] =
                    static_cast<std::int8_t>(keyByte(riffLe16(chunk.data(), 10)));
            } else if (chunk.is("wsmp")) {
                DlsSampleParams read;
                if (readDlsSampleParams(chunk.data(), read) == DlsChunkCheck::Malformed)
                    throw MalformedImage{};
                params = read;
            } else if (chunk.is("wlnk")) {
                if (chunk.data().size() < kWaveLinkBytes) throw MalformedImage{};
                waveLink = riffLe32(chunk.data(), 8);
            } else if (isArticulationList(chunk)) {
                build.articulations.push_back(readArticulationList(chunk.listBody()));
            }
        }
        // The wave is resolved after the loop, as the region's "wsmp" chunk may follow its link. A
        // missing link or an index beyond the table costs only this region, not the image.
        if (!waveLink || *waveLink >= m_cues.size()) return std::nullopt;
        if (!readWave(m_cues[*waveLink], params, build)) return std::nullopt;
        return build;
    }

    // Sets the region's sample from the wave at `offset` of the wave pool, with the region's
    // sample parameters when it has its own. Answers false for a wave that cannot play.
    bool readWave(std::size_t offset, const std::optional<DlsSampleParams>& regionParams,
                  RegionBuild& build) {
        // The offset is a cue, and readPoolTable has confirmed that a chunk starts there.
        const RiffChunk wave = *RiffChunk::at(m_wavePool, offset);
        if (!wave.isList("wave")) return false;
        std::optional<RiffBytes> pcm;
        std::optional<DlsSampleParams> waveParams;
        int bits = 0;
        std::uint32_t sampleRate = 0;
        for (const RiffChunk& chunk : children(wave.listBody())) {
            if (chunk.is("fmt ")) {
                if (chunk.data().size() < kWaveFormatBytes) throw MalformedImage{};
                sampleRate = riffLe32(chunk.data(), 4);
                bits = riffLe16(chunk.data(), 14);
            } else if (chunk.is("data")) {
                pcm = chunk.data();
            } else if (chunk.is("wsmp")) {
                DlsSampleParams read;
                if (readDlsSampleParams(chunk.data(), read) == DlsChunkCheck::Malformed)
                    throw MalformedImage{};
                waveParams = read;
            }
        }
        if (!pcm || (bits != 8 && bits != 16)) return false;
        // The region's parameters replace the wave's as a whole, not field by field: a region
        // whose own "wsmp" has no loop plays unlooped even if the wave defines one.
        const DlsSampleParams params = regionParams ? *regionParams : waveParams.value_or(DlsSampleParams{});

        const std::optional<DlsLoop> loop = params.loop;
        // The flag keeps an unlooped wave apart from one whose loop start and length are both 0.
        // Gain and tuning are not in the key because they go into the region and sample records,
        // not into the converted data.
        const WaveKey key{offset, loop.has_value(), loop ? loop->start : 0, loop ? loop->length : 0};
        auto cached = m_waves.find(key);
        if (cached == m_waves.end()) {
            // Every distinct loop of a wave is a copy: bound the copies by the image's size.
            if (m_convertedBytes + pcm->size() > kCopyBudgetFactor * m_image.size()) return false;
            DlsWaveData converted = convertDlsWave(*pcm, bits, loop);
            if (converted.truncated) m_partial = true;
            m_convertedBytes += converted.samples.size();
            // The cache can hold plain pointers because the bank allocates each wave separately
            // and never moves it.
            cached = m_waves.emplace(key, &m_bank->addWave(std::move(converted))).first;
        }
        const DlsWaveData& data = *cached->second;

        SampleA& sample = build.sample;
        sample.data = data.samples.data();
        sample.length = data.length;
        // Loop points are shifted left by 12 while the length is not: a loop start of 100 is
        // stored as 409600. The release loop repeats the main loop, so releasing a key does not
        // change the looped section.
        sample.loopStart = data.loopStart << 12;
        sample.loopEnd = data.loopEnd << 12;
        sample.releaseLoopStart = sample.loopStart;
        sample.releaseLoopEnd = sample.loopEnd;
        sample.rootRate = dlsRootRate(params.unityNote, params.fineTune, sampleRate);
        // Both 8-bit and 16-bit sources pass through convertDlsWave and are marked with this one
        // format.
        sample.format = kSampleFormat8;
        build.region.bytes[kRegionLayoutA44.outputGain] = static_cast<std::int8_t>(dlsGainIndex(params.gain));
        return true;
    }

    void finishInstrument(std::unique_ptr<DlsBank::Instrument> instrument, std::vector<RegionBuild>& regions,
                          const std::vector<ArticulationList>& global) {
        const RegionLayoutA& l = kRegionLayoutA44;
        for (RegionBuild& build : regions) {
            // Fresh for each region, so that one region's EG2-to-pitch amount does not carry over
            // to the next.
            DlsPitchScratch scratch;
            auto apply = [&](const ArticulationList& list) {
                for (const Articulation& articulation : list)
                    for (const DlsConnection& connection : articulation.connections)
                        applyDlsConnection(build.region, scratch, connection, articulation.kind);
            };
            // The instrument's lists go first because each connection overwrites what was set
            // before. The region's own lists then run backwards: if its first and second list both
            // set the EG1 attack, the first is applied last and its value stays.
            for (const ArticulationList& list : global) apply(list);
            // A region's own articulation overrides the instrument's; later lists give way to earlier ones.
            for (auto list = build.articulations.rbegin(); list != build.articulations.rend(); ++list)
                apply(*list);
            // Waits for the last connection, as the start levels depend on the final times and
            // sustain.
            finishDlsEnvelopes(build.region, scratch);
        }
        // An instrument without regions is not added to the bank; this also guards the front() and
        // back() calls below.
        if (regions.empty()) return;

        // Stable, so regions with the same high key stay in file order.
        std::stable_sort(regions.begin(), regions.end(), [&](const RegionBuild& a, const RegionBuild& b) {
            return a.region.bytes[l.highKey] < b.region.bytes[l.highKey];
        });
        // The key ranges become contiguous over the whole keyboard.
        regions.front().region.bytes[l.lowKey] = 0;
        regions.back().region.bytes[l.highKey] = kMaxKey;
        // Low keys from the file are discarded: each region starts just above the previous one's
        // high key. High keys 40, 60 and 90 become the ranges 0-40, 41-60 and 61-127. The limit of
        // 126 before the addition keeps the low key at 127 or less; 128 would not fit the signed
        // byte.
        for (std::size_t i = 1; i < regions.size(); ++i) {
            const int previousHigh = regions[i - 1].region.bytes[l.highKey];
            regions[i].region.bytes[l.lowKey] =
                static_cast<std::int8_t>(std::min(previousHigh, kMaxKey - 1) + 1);
        }

        // The final vectors are filled completely before any address into them is taken, because a
        // reallocation would leave the sample and region pointers dangling.
        instrument->regions.reserve(regions.size());
        instrument->samples.reserve(regions.size());
        for (const RegionBuild& build : regions) {
            instrument->samples.push_back(build.sample);
            instrument->regions.push_back(build.region);
        }
        // Sample i belongs to region i, as both vectors were filled from the same sorted order.
        for (std::size_t i = 0; i < regions.size(); ++i)
            instrument->regions[i].sample = &instrument->samples[i];
        instrument->record.lowestKey = -1;
        instrument->record.regionCount = static_cast<std::uint8_t>(regions.size());
        instrument->record.regions = instrument->regions.data();
        // Moving the owner does not move the vectors' buffers, so the pointers set above remain
        // valid inside the bank.
        m_bank->addInstrument(std::move(instrument));
    }

    // For an image of 1 MB, the converted copies may reach 4 MB. Once a wave would exceed that,
    // its region is left out and the load becomes partial.
    static constexpr std::size_t kCopyBudgetFactor = 4;

    RiffBytes m_image;
    DlsSlotSet m_occupied;
    std::shared_ptr<DlsBank> m_bank;
    RiffBytes m_wavePool;
    // Offsets into m_wavePool, indexed by the table index of a region's wave link.
    std::vector<std::size_t> m_cues;
    std::map<WaveKey, const DlsWaveData*> m_waves;
    std::size_t m_convertedBytes = 0;
    // Once set, it stays set for the rest of the image and turns the result into PartiallyLoaded.
    bool m_partial = false;
};

}  // namespace

// Converts the reader's two expected exceptions into results without a bank. Whatever was built up
// to that point is freed with the reader, so a refused image leaves nothing behind.
DlsBankBuild buildDlsBank(RiffBytes image, const DlsSlotSet& occupied) {
    try {
        return BankReader(image, occupied).read();
    } catch (const MalformedImage&) {
        return {DlsLoadResult::Malformed, nullptr};
    } catch (const std::bad_alloc&) {
        return {DlsLoadResult::OutOfMemory, nullptr};
    }
}

}  // namespace kel::synth::engine
