/*
 * Turns audio files into wave entries of a resource pool, wave entries into packets and control
 * events, and imported packets back into entries. The workspace's waveFormat picks the coding: 0
 * for speech, 1 for ADPCM, 2 for AAC. Sending gives the waves ids from 0 to 31 and replays bytes
 * still held under an id instead of sending them again; import keeps a matching state for each id
 * and joins chained packets into one entry. One path, eventsOf, serves both writing the packets
 * and adding up only their ends. accepts should run before insertResource, which takes a file that
 * is neither DWAV nor WAVE for AAC.
 */
#include "kelforge/KelResourceMakerAudio.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/ByteOrder.h"
#include "base/LargePages.h"
#include "base/RiffChunk.h"
#include "dwaformat/DwaFile.h"
#include "kelforge/KelAacConverterClient.h"
#include "kelforge/KelAudioConversion.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelGenerationPasses.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelmodel/KelConstants.h"
#include "kelmodel/KelEventWaveCtrl.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelFile.h"
#include "syntaxengine/AdtsFileReader.h"
#include "syntaxengine/Mp4BoxWalker.h"

namespace kel::forge {

using kel::base::readLe32;

namespace {

using kel::model::KelEvent;
using kel::model::KelEventWaveCtrl;
using kel::model::KelEventWavePkt;

constexpr int kWaveType = static_cast<int>(KelLayoutType::Wave);
constexpr std::int32_t kDefaultVolume = 50;
constexpr std::int32_t kDefaultBalance = 32;
constexpr std::size_t kSpeechPacketBytes = 875;  // 25 packets of 20 ms
// The play time that ADPCM and AAC packets are filled up to; speech packets reach the same 500 ms
// through their byte count.
constexpr double kPacketMs = 500.0;
constexpr int kWaveIds = 32;
constexpr double kMsTolerance = 1e-6;
constexpr int kChannels = 4;
constexpr std::size_t kDwaFmtBytes = 150;
constexpr std::size_t kDwaPacketSizePos = 102;

// Gives an empty view when fewer than four bytes are left. That equals no four-letter tag, so
// callers can compare without a size check of their own.
std::string_view tagAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (bytes.size() < at + 4) return {};
    return {reinterpret_cast<const char*>(bytes.data() + at), 4};
}

bool atLeastVersion(const KelWorkspaceSettings& settings, int major, int minor) {
    return settings.majorVersion > major ||
           (settings.majorVersion == major && settings.minorVersion >= minor);
}

// Means 2.0 exactly; 2.1 is not caught.
bool isVersionTwo(const KelWorkspaceSettings& settings) {
    return settings.majorVersion == 2 && settings.minorVersion == 0;
}

// A request that names a wave already in the pool; insertResource answers it with a duplicate.
bool isWaveCopy(const KelPlacementRecord& record) {
    return (record.flags & KelPlacementRecord::kIdSet) && (record.flags & KelPlacementRecord::kTypeSet) &&
           record.type == kWaveType;
}

// A RIFF file whose length field matches its size, with the form type at bytes 8-11.
bool isRiffForm(const KelPlacementRecord& record, std::string_view form) {
    if (!(record.flags & KelPlacementRecord::kDataSet) || record.data.size() < 20) return false;
    if (tagAt(record.data, 0) != "RIFF") return false;
    // The length field counts what follows its own end: a file of 1000 bytes must say 992. The sum
    // is made in 64 bits so that it cannot wrap. A mismatch throws before the form type is looked
    // at, so a RIFF file of any form can fail here.
    if (std::uint64_t{readLe32(record.data, 4)} + 8 != record.data.size())
        throw KelModelError(msg::kRiffLength);
    return tagAt(record.data, 8) == form;
}

void appendPacket(kel::model::KelFile& kelFile, std::unique_ptr<KelEventWavePkt> packet) {
    if (kelFile.tracks.empty()) kelFile.tracks.resize(1);
    kelFile.tracks[0].push_back(std::move(packet));
}

void setUpPacket(KelEventWavePkt& packet, int format, int operation, std::uint32_t time, int channel,
                 int waveId, bool chained) {
    packet.setFormat(format);
    packet.setOperation(operation);
    packet.setTime(time);
    packet.setChannel(channel);
    packet.setWaveId(waveId);
    packet.setChained(chained);
}

std::unique_ptr<KelEventWavePkt> newPacket(int format, int operation, std::uint32_t time, int channel,
                                           int waveId, bool chained) {
    auto packet = std::make_unique<KelEventWavePkt>();
    setUpPacket(*packet, format, operation, time, channel, waveId, chained);
    return packet;
}

// Where the data packets of one sending of a wave go: into the file's first track, or (with
// ends) only their ends. A packet's duration follows from its fields and the size of its data;
// the packets of one sending differ only in time, chaining and data, so one packet of each
// chaining and data size, made with its data, stands in for the others of its kind.
class PacketOut {
public:
    PacketOut(kel::model::KelFile& file, KelEventEnds* ends) : m_file(file), m_ends(ends) {}

    // The packet at `time`, chained or not, of `size` data bytes, as make sets it up.
    template <typename Make>
    void put(std::uint32_t time, bool chained, std::size_t size, Make&& make) {
        // Without ends each packet is really made, set up and written to the file.
        if (!m_ends) {
            auto packet = std::make_unique<KelEventWavePkt>();
            make(*packet);
            appendPacket(m_file, std::move(packet));
            return;
        }
        // The first packet of a kind is kept and used again, which spares copying the data of the
        // others. A speech wave of ten packets with a short last one needs three: the unchained
        // first, a full chained one and the short one. The time is passed to add separately, as
        // the kept packet still has its own.
        std::unique_ptr<KelEventWavePkt>& shown = m_shown[{chained, size}];
        if (!shown) {
            auto packet = std::make_unique<KelEventWavePkt>();
            make(*packet);
            shown = std::move(packet);
        }
        m_ends->add(0, *shown, time);
    }

private:
    kel::model::KelFile& m_file;
    KelEventEnds* m_ends;
    std::map<std::pair<bool, std::size_t>, std::unique_ptr<KelEventWavePkt>> m_shown;
};

void speechPackets(std::span<const std::uint8_t> bytes, PacketOut& out, std::uint32_t startMs, int waveId,
                   int channel) {
    // Rounds up, so the rest gets a packet of its own: 2000 bytes make three, of 875, 875 and 250
    // bytes, at 0, 500 and 1000 ms after the start. Empty data makes none.
    const std::size_t count = (bytes.size() + kSpeechPacketBytes - 1) / kSpeechPacketBytes;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t time = startMs + static_cast<std::uint32_t>(500 * k);
        const auto data = bytes.subspan(k * kSpeechPacketBytes,
                                        std::min(kSpeechPacketBytes, bytes.size() - k * kSpeechPacketBytes));
        // The lambda holds references to the loop's values; put calls it at once or not at all, so
        // they are still alive.
        out.put(time, k > 0, data.size(), [&](KelEventWavePkt& packet) {
            setUpPacket(packet, KelDataAudio::kFormatSpeech, 2, time, channel, waveId, k > 0);
            packet.setAudioData(data);
        });
    }
}

// Guards the arithmetic of adpcmPackets: rate is a divisor there, and a block of 4 bytes is the
// smallest that gives a positive sample count, 2 * 4 - 7 = 1.
void checkAdpcm(std::int32_t rate, std::int32_t blockSize) {
    if (rate < 1 || blockSize < 4)
        throw KelModelError(msg::kAdpcmParameters,
                            "rate " + std::to_string(rate) + ", block size " + std::to_string(blockSize));
}

void adpcmPackets(std::span<const std::uint8_t> bytes, PacketOut& out, std::uint32_t startMs, int waveId,
                  std::int32_t rate, std::int32_t blockSize, bool byteSwap, int channel) {
    checkAdpcm(rate, blockSize);
    const auto block = static_cast<std::size_t>(blockSize);
    // A block of N bytes counts as 2N - 7 samples: one for the first four bytes and two for each
    // byte after them. With 256 bytes at 8000 Hz that is 505 samples, or 63.125 ms.
    const double blockMs = static_cast<double>(2 * blockSize - 7) * 1000.0 / rate;
    // Whole blocks that fit into 500 ms: at 63.125 ms a block it is 7. The lower limit of 1 lets a
    // block longer than 500 ms still go out, in a packet of its own.
    const std::size_t perPacket =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(kPacketMs / blockMs)));
    const std::size_t blocks = bytes.size() / block;
    const std::size_t count = (blocks + perPacket - 1) / perPacket;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t first = k * perPacket * block;
        // The last packet takes all that is left, including bytes at the end that do not fill a
        // block.
        const std::size_t size = k + 1 == count ? bytes.size() - first : perPacket * block;
        // Each time is worked out from the start of the wave and then rounded down, so rounding
        // does not add up. At 7 blocks of 63.125 ms the packets start at 0, 441, 883 and 1325;
        // adding 441 each time would give 1323 for the fourth.
        const auto time = static_cast<std::uint32_t>(
            std::floor(static_cast<double>(startMs) + static_cast<double>(k * perPacket) * blockMs));
        out.put(time, k > 0, size, [&](KelEventWavePkt& packet) {
            setUpPacket(packet, KelDataAudio::kFormatAdpcm, 2, time, channel, waveId, k > 0);
            packet.setSamplingRate(rate);
            packet.setBlockSize(blockSize);
            Bytes data(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                       bytes.begin() + static_cast<std::ptrdiff_t>(first + size));
            // Swaps pairs from the third byte of the packet on: A B C D E becomes A B D C E. It
            // works on the packet's own copy, so the wave keeps its byte order.
            if (byteSwap)
                for (std::size_t i = 2; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
            packet.setAudioData(data);
        });
    }
}

int adtsSamplingRate(std::span<const std::uint8_t> bytes) {
    return kel::syntaxengine::AdtsFileReader::getSamplingFrequency(bytes);
}

}  // namespace

KelResourceMakerAudio::KelResourceMakerAudio(KelMakerRegistry& registry, ModelReporter* reporter)
    : m_registry(registry), m_reporter(reporter) {}

// A reporter given to the maker wins over the registry's. The result can be null, so callers test
// it before use.
ModelReporter* KelResourceMakerAudio::reporter() const {
    return m_reporter ? m_reporter : m_registry.reporter();
}

// ADIF is known by its first four bytes, an MP4 file by a box walk that ends at an mp4a box.
bool KelResourceMakerAudio::isAacContainer(std::span<const std::uint8_t> bytes) {
    if (tagAt(bytes, 0) == "ADIF") return true;
    const kel::syntaxengine::Mp4BoxWalker walker(bytes);
    return walker.isFound() && !walker.boxes().empty() && walker.boxes().back().type == "mp4a";
}

bool KelResourceMakerAudio::convertAacContainer(std::span<const std::uint8_t> bytes, Bytes& out,
                                                ModelReporter* reporter) {
    if (!isAacContainer(bytes)) return false;
    try {
        // Converted into a buffer of its own, so out keeps its content when the conversion throws.
        // After a false result both callers go on with the file's own bytes.
        Bytes converted;
        KelAacConverterClient::convert(bytes, converted);
        out = std::move(converted);
        return true;
    } catch (const std::exception& error) {
        // The file is then no AAC the maker takes (10171 follows): the reason goes to the log.
        if (reporter)
            reporter->log(msg::kAacConversionFailed,
                          formatModelText(msg::kAacConversionFailed, error.what()));
        return false;
    }
}

// Decides whether a request can go in as AAC, which needs 5.11 or later. A copy of a pool entry
// passes without a look at any data. Converted bytes serve the test alone; insertResource converts
// the file again.
bool KelResourceMakerAudio::isAacAcceptable(const KelPlacementRecord& record,
                                            const KelWorkspaceSettings& settings, ModelReporter* reporter) {
    if (!atLeastVersion(settings, 5, 11)) return false;
    if ((record.flags & KelPlacementRecord::kTypeSet) && record.type != kWaveType) return false;
    if (isWaveCopy(record)) return true;
    if (!(record.flags & KelPlacementRecord::kDataSet)) return false;
    Bytes converted;
    const bool isConverted = convertAacContainer(record.data, converted, reporter);
    const kel::syntaxengine::AdtsFileReader reader(isConverted ? std::span<const std::uint8_t>(converted)
                                                               : std::span<const std::uint8_t>(record.data));
    if (reader.isValid()) return true;
    const int status = static_cast<int>(reader.status());
    // The statuses 2 to 5 have four messages in a row, so 2 gives kAacHeaderChanged and 5 the one
    // three further on. Other failures return false, which leaves accepts free to try the RIFF
    // forms.
    if (status >= 2 && status <= 5)
        throw KelModelError(msg::kAacHeaderChanged + static_cast<std::uint32_t>(status - 2));
    return false;
}

bool KelResourceMakerAudio::isWaveFile(const KelPlacementRecord& record) {
    return isRiffForm(record, "WAVE");
}

bool KelResourceMakerAudio::isDwaFile(const KelPlacementRecord& record) {
    if (!isRiffForm(record, "DWAV")) return false;
    // The chunks as Dwa files lay them out: no pad byte after data of odd size. A single byte
    // left over is accepted, as files padded as a whole end with one.
    const std::span<const std::uint8_t> file(record.data);
    // Chunks start right behind the RIFF header.
    std::size_t at = kel::base::kRiffFileHeaderBytes;
    while (at < file.size()) {
        const std::size_t left = file.size() - at;
        if (left == 1) return true;
        if (left < 4) throw KelModelError(msg::kDwaChunkType);
        const std::string_view id = tagAt(file, at);
        // The test for 8 bytes must come first, since the length is read from the last four of
        // them. With 20 bytes left, a chunk can hold 12 at most.
        if (left < 8 || readLe32(file, at + 4) > left - 8)
            throw KelModelError(msg::kDwaChunkLength, std::string(id));
        const auto data = file.subspan(at + 8, readLe32(file, at + 4));
        if (id == "fmt ") {
            // The exact size also covers the fixed offsets read below, bytes 2 to 17 and 102 to
            // 103.
            if (data.size() != kDwaFmtBytes) throw KelModelError(msg::kDwaFmtLength);
            // The codec GUID as our own Dwa writer stores it.
            static const std::vector<std::uint8_t> ours = kel::dwaformat::dwaFormatRecord(
                kel::dwaformat::kCodecVocxVexlon, 2, kel::dwaformat::kModeFixedFull);
            if (std::memcmp(data.data() + 2, ours.data() + 2, 16) != 0) throw KelModelError(msg::kDwaCodec);
            // Packets of 35 bytes are what speechPackets counts on: 25 of them make its 875 bytes.
            if ((data[kDwaPacketSizePos] | data[kDwaPacketSizePos + 1] << 8) != 35)
                throw KelModelError(msg::kDwaNotFullRate);
        } else if (id == "data") {
            // The first byte of each packet is tested before the total length, so data that fails
            // both is reported as not full rate.
            for (std::size_t packet = 0; packet < data.size(); packet += KelDataAudio::kSpeechPacketBytes)
                if (data[packet] != 4) throw KelModelError(msg::kDwaNotFullRate);
            if (data.size() % KelDataAudio::kSpeechPacketBytes != 0) throw KelModelError(msg::kDwaDataLength);
        }
        at += 8 + data.size();
    }
    return true;
}

// The AAC test comes first and brings its own version limit. Version 2.0 is turned away before the
// RIFF tests, so a wrong RIFF length throws just under other versions.
bool KelResourceMakerAudio::accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) {
    if (isAacAcceptable(record, settings, reporter())) return true;
    if (isVersionTwo(settings)) return false;
    return isWaveCopy(record) || isDwaFile(record) || isWaveFile(record);
}

// Makes a wave entry in the coding the workspace uses, converting a RIFF file to it where needed.
// A file that does not fit that coding ends with a notice and an early return, which leaves the
// pool, newIds and the numbering as they were.
void KelResourceMakerAudio::insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                                           KelWorkspaceSettings& settings,
                                           std::vector<std::uint32_t>& newIds) {
    // With an id the request is a copy, and its other fields are not used.
    if (record.flags & KelPlacementRecord::kIdSet) {
        duplicateEntry(pool, record.id, {kWaveType}, m_registry, newIds);
        return;
    }

    auto entry = std::make_unique<KelResourceInfo>();
    entry->type = kWaveType;
    entry->channel = (record.flags & KelPlacementRecord::kChannelSet) ? record.channel : 0;
    auto audio = std::make_unique<KelDataAudio>();
    audio->volume = kDefaultVolume;
    audio->balance = kDefaultBalance;
    const std::span<const std::uint8_t> file(record.data);
    const std::string_view form = tagAt(file, 8);

    if (form == "DWAV") {
        if (settings.waveFormat == 2) {
            if (ModelReporter* r = reporter())
                r->notify(msg::kAacNotSupported, modelText(msg::kAacNotSupported));
            return;
        }
        for (const kel::base::RiffChunk& chunk :
             kel::base::riffWalk(file.subspan(kel::base::kRiffFileHeaderBytes), kel::base::RiffOverrun::Clamp)
                 .chunks) {
            // The first data chunk is the sound; later ones are left out.
            if (chunk.is("data")) {
                audio->encoded.assign(chunk.data().begin(), chunk.data().end());
                break;
            }
        }
        audio->format = KelDataAudio::kFormatSpeech;
        audio->rate = 8000;
        // Speech in an ADPCM workspace is coded anew. The steps build on each other: decode to
        // samples, bring them to the workspace's rate, set the block size, then encode.
        if (settings.waveFormat == 1) {
            audio->decodeToPcm();
            audio->rate = 8000;
            audio->resample(settings.audioRate, true, reporter());
            audio->blockAlign = settings.audioBlockSize;
            audio->encodeAdpcm();
        }
    } else if (form == "WAVE") {
        if (settings.waveFormat == 2) {
            if (ModelReporter* r = reporter())
                r->notify(msg::kAacNotSupported, modelText(msg::kAacNotSupported));
            return;
        }
        // Without a wave format there is no target rate; the converter refuses rate 0.
        const std::int32_t targetRate = settings.waveFormat == 0   ? 8000
                                        : settings.waveFormat == 1 ? settings.audioRate
                                                                   : 0;
        Bytes pcm;
        // One channel of 16 bits is asked for, which is what the loop below unpacks.
        readRiffAudioConverted(pcm, file, targetRate, 1, 16);
        // Reserving gets the memory without writing to it, so the advice on large pages arrives
        // before resize touches the pages for the first time.
        audio->pcm.reserve(pcm.size() / 2);
        kel::base::adviseLargePages(audio->pcm.data(), pcm.size());
        audio->pcm.resize(pcm.size() / 2);
        // Puts each sample together from its low and high byte: 34 12 gives 0x1234, and FF FF
        // gives -1.
        for (std::size_t i = 0; i < audio->pcm.size(); ++i)
            audio->pcm[i] = static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
        audio->hasPcm = !audio->pcm.empty();
        if (settings.waveFormat == 0) {
            audio->rate = 8000;
            audio->encodeDwa();
        } else {
            audio->rate = settings.audioRate;
            audio->blockAlign = settings.audioBlockSize;
            audio->encodeAdpcm();
        }
    } else {
        // The counterpart of the two refusals above: AAC does not go into a speech or ADPCM
        // workspace.
        if (settings.waveFormat == 0 || settings.waveFormat == 1) {
            if (ModelReporter* r = reporter())
                r->notify(msg::kAacNotSupported, modelText(msg::kAacNotSupported));
            return;
        }
        // AAC shares the pool with no MIDI entry and no wave of another coding. The whole pool is
        // searched, so entries that are not placed count as well, and a wave entry without audio
        // data counts as another coding.
        for (const auto& [id, other] : pool) {
            const auto* otherAudio = dynamic_cast<const KelDataAudio*>(other->data.get());
            const bool otherNotAac =
                other->type == kWaveType && (!otherAudio || otherAudio->format != KelDataAudio::kFormatAac);
            if (other->type == static_cast<int>(KelLayoutType::Midi) || otherNotAac) {
                if (ModelReporter* r = reporter()) r->notify(msg::kAacAlone, modelText(msg::kAacAlone));
                return;
            }
        }
        // A container is unpacked straight into encoded; otherwise the file's bytes are taken as
        // they are. The rate is read from encoded and so has to come after this.
        if (!convertAacContainer(file, audio->encoded.edit(), reporter())) audio->encoded = record.data;
        audio->format = KelDataAudio::kFormatAac;
        audio->rate = KelDataAudio::aacStreamRate(audio->encoded);
    }

    // Length and lead are asked of the audio object before it is moved into the entry.
    entry->length = static_cast<std::uint32_t>(audio->getDurationMs());
    entry->name = (record.flags & KelPlacementRecord::kNameSet)
                      ? record.name
                      : formatModelText(msg::kAudioName, std::to_string(nextName()));
    entry->lead = static_cast<std::uint32_t>(audio->getDecodeTimeMs());
    entry->data = std::move(audio);
    entry->id = m_registry.nextResourceId();
    const std::uint32_t id = entry->id;
    pool.emplace(id, std::move(entry));
    newIds.push_back(id);
}

bool KelResourceMakerAudio::makeDwaPackets(std::span<const std::uint8_t> bytes, kel::model::KelFile& kelFile,
                                           std::uint32_t startMs, int waveId) {
    // With null ends the packets themselves are written, on channel 0.
    PacketOut out(kelFile, nullptr);
    speechPackets(bytes, out, startMs, waveId, 0);
    return true;
}

bool KelResourceMakerAudio::makeAdpcmPackets(std::span<const std::uint8_t> bytes,
                                             kel::model::KelFile& kelFile, std::uint32_t startMs, int waveId,
                                             std::int32_t rate, std::int32_t blockSize, bool byteSwap) {
    PacketOut out(kelFile, nullptr);
    adpcmPackets(bytes, out, startMs, waveId, rate, blockSize, byteSwap, 0);
    return true;
}

// Packs whole AAC frames into packets of up to 500 ms. Time and duration come from the frames' own
// durations, summed unrounded in earlierMs so that later packets do not drift.
bool KelResourceMakerAudio::makeAacPackets(std::span<const std::uint8_t> bytes, kel::model::KelFile& kelFile,
                                           std::uint32_t startMs, int waveId) {
    const kel::syntaxengine::AdtsFileReader reader(bytes, kel::syntaxengine::KeepFrames::Yes);
    const auto& frames = reader.frames();
    const int rate = adtsSamplingRate(bytes);
    double earlierMs = 0;
    std::size_t next = 0;
    for (int k = 0; next < frames.size(); ++k) {
        Bytes data;
        double ownMs = 0;
        // Takes at least one frame before testing the limit, so the outer loop moves on even when
        // a single frame is longer than 500 ms. With frames of 23.22 ms, 21 fit, making 487.62 ms;
        // a 22nd would reach 510.84.
        do {
            data.insert(data.end(), frames[next].bytes.begin(), frames[next].bytes.end());
            ownMs += frames[next].durationMs;
            ++next;
        } while (next < frames.size() && ownMs + frames[next].durationMs <= kPacketMs + kMsTolerance);
        // Frame durations are fractions of a millisecond: a sum that should be whole must not
        // fall a rounding error short of it.
        const auto time = static_cast<std::uint32_t>(std::floor(startMs + earlierMs + kMsTolerance));
        auto packet = newPacket(KelDataAudio::kFormatAac, 2, time, 0, waveId, k > 0);
        packet->setSamplingRate(rate);
        // Rounded up so that the packet covers its last frame: 487.62 becomes 488. Taking off the
        // tolerance keeps a sum a hair above 500 from becoming 501.
        const auto playMs = static_cast<std::uint32_t>(std::ceil(ownMs - kMsTolerance));
        packet->setPlayDuration(playMs);
        packet->setAacDuration(playMs);
        packet->setAudioData(data);
        appendPacket(kelFile, std::move(packet));
        earlierMs += ownMs;
    }
    return true;
}

void KelResourceMakerAudio::makeEvents(const std::vector<const KelResourceInfo*>& row,
                                       const KelWorkspaceSettings& settings, kel::model::KelFile& kelFile) {
    eventsOf(row, settings, kelFile, nullptr);
}

bool KelResourceMakerAudio::addEventEnds(const std::vector<const KelResourceInfo*>& row,
                                         const KelWorkspaceSettings& settings, kel::model::KelFile& kelFile,
                                         KelEventEnds& ends) {
    // Uses the same code as makeEvents, so the ends agree with the packets that would be written.
    eventsOf(row, settings, kelFile, &ends);
    return true;
}

// Sends the waves of a row in row order. An entry can put out volume and balance controls, then
// either its data packets or, if its bytes were sent before, one replay packet.
void KelResourceMakerAudio::eventsOf(const std::vector<const KelResourceInfo*>& row,
                                     const KelWorkspaceSettings& settings, kel::model::KelFile& kelFile,
                                     KelEventEnds* ends) {
    if (isVersionTwo(settings)) return;
    std::array<std::int32_t, kChannels> volumes, balances;
    // What a receiver is taken to have set on each channel. makeResources begins with the same
    // values, so a wave with volume 50 and balance 32 needs no control and still reads back right.
    volumes.fill(kDefaultVolume);
    balances.fill(kDefaultBalance);
    struct Sent {
        // Kept for replays: the bytes to compare, and the duration, which a replay packet must
        // state as it carries no data.
        KelRawData bytes;
        std::uint32_t duration = 0;
    };
    std::map<int, Sent> sent;
    int nextWaveId = 0;
    if (kelFile.tracks.empty()) kelFile.tracks.resize(1);
    // Controls and replays go to the track, or only their ends to ends.
    const auto put = [&](std::unique_ptr<KelEvent> event) {
        if (ends)
            ends->add(0, *event);
        else
            kelFile.tracks[0].push_back(std::move(event));
    };

    for (const KelResourceInfo* entry : row) {
        const auto* audio = dynamic_cast<const KelDataAudio*>(entry->data.get());
        if (entry->type != kWaveType || !audio) continue;
        const int channel = entry->channel;
        // Has to come before the volume and balance arrays are indexed with the channel.
        if (channel < 0 || channel >= kChannels) throw std::out_of_range("wave channel out of range");
        const std::uint32_t start = entry->start;
        auto control = [&](int ctrlType, std::int32_t value) {
            auto event = std::make_unique<KelEventWaveCtrl>();
            event->setCtrlType(ctrlType);
            event->setChannel(channel);
            event->setValue(value);
            event->setTime(start);
            put(std::move(event));
        };
        // A control goes out just when the value differs from the channel's last one, and ahead of
        // the wave's packets, so import knows the value when it opens the entry.
        if (audio->volume != volumes[static_cast<std::size_t>(channel)]) {
            control(1, audio->volume);
            volumes[static_cast<std::size_t>(channel)] = audio->volume;
        }
        if (audio->balance != balances[static_cast<std::size_t>(channel)]) {
            control(2, audio->balance);
            balances[static_cast<std::size_t>(channel)] = audio->balance;
        }
        // Formats 1 to 4 cannot be sent and have four messages in a row: 1 gives kControlWav, 4
        // the one three further on. After the next test 5, 6 and 7 remain.
        if (audio->format >= 1 && audio->format <= 4)
            throw KelModelError(msg::kControlWav + static_cast<std::uint32_t>(audio->format - 1));
        if (audio->format < 1 || audio->format > 7) throw KelModelError(msg::kControlBadFormat);

        // Equal bytes make a replay, whichever entries they come from.
        const auto earlier = std::find_if(
            sent.begin(), sent.end(), [&](const auto& item) { return item.second.bytes == audio->encoded; });
        if (earlier != sent.end()) {
            auto packet = newPacket(audio->format, 3, start, channel, earlier->first, false);
            if (audio->format == KelDataAudio::kFormatAdpcm) {
                // A replay does not pass through adpcmPackets, which makes this check for waves
                // that are sent in full.
                checkAdpcm(audio->rate, audio->blockAlign);
                packet->setSamplingRate(audio->rate);
                packet->setBlockSize(audio->blockAlign);
            }
            packet->setPlayDuration(earlier->second.duration);
            packet->setAacDuration(earlier->second.duration);
            put(std::move(packet));
            continue;
        }
        const int waveId = nextWaveId;
        sent[waveId] = Sent{audio->encoded, entry->end - entry->start};
        // After id 31 comes 0 again. The 33rd different wave overwrites what was held under id 0,
        // so the first wave, if it turns up again, is sent in full under a new id.
        nextWaveId = (nextWaveId + 1) % kWaveIds;
        PacketOut out(kelFile, ends);
        if (audio->format == KelDataAudio::kFormatSpeech)
            speechPackets(audio->encoded, out, start, waveId, channel);
        if (audio->format == KelDataAudio::kFormatAdpcm)
            adpcmPackets(audio->encoded, out, start, waveId, audio->rate, audio->blockAlign,
                         settings.byteSwapAdpcm, channel);
        // AAC packets each last as long as their own frames: with ends too they are made, into the
        // file, whose events the caller adds.
        if (audio->format == KelDataAudio::kFormatAac) makeAacPackets(audio->encoded, kelFile, start, waveId);
    }
}

// Rebuilds wave entries from packets. An unchained packet closes the entry open on its channel and
// starts a new one, and the chained packets after it add their data. Volumes, balances and the
// state of the wave ids carry over between tracks; open entries do not.
void KelResourceMakerAudio::makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack,
                                          std::uint32_t, KelWorkspaceSettings& settings,
                                          const kel::model::KelChunkList&) {
    if (isVersionTwo(settings)) return;
    std::array<std::int32_t, kChannels> volumes, balances;
    volumes.fill(kDefaultVolume);
    balances.fill(kDefaultBalance);
    // sent is set when a wave's first packet arrives, hasBytes when its entry is closed. In
    // between, a replay can get at just the part received so far.
    struct WaveIdState {
        bool sent = false;
        bool hasBytes = false;
        KelRawData bytes;
        int rate = 0;
        int blockSize = 0;
    };
    std::array<WaveIdState, kWaveIds> waves;

    struct Open {
        std::unique_ptr<KelResourceInfo> entry;
        // Points into entry->data, to spare a cast at each packet; good as long as the slot holds
        // the entry.
        KelDataAudio* audio = nullptr;
        int waveId = 0;
    };
    // Completes an open entry and moves it into the pool; an empty slot is left alone. With store,
    // the bytes are also kept under the wave id for later replays.
    auto finish = [&](Open& open, bool store) {
        if (!open.entry) return;
        if (store) {
            waves[static_cast<std::size_t>(open.waveId)].bytes = open.audio->encoded;
            waves[static_cast<std::size_t>(open.waveId)].hasBytes = true;
        }
        // Works out the length from all the data received, replacing the value taken from the
        // first packet.
        open.entry->end = open.entry->start + static_cast<std::uint32_t>(open.audio->getDurationMs());
        open.entry->length = open.entry->end - open.entry->start;
        open.entry->lead = static_cast<std::uint32_t>(open.audio->getDecodeTimeMs());
        open.entry->id = m_registry.nextResourceId();
        const std::uint32_t id = open.entry->id;
        pool.emplace(id, std::move(open.entry));
        // Clears the slot, so chained packets that follow find no entry and a second finish does
        // nothing.
        open = Open{};
    };

    for (const auto& track : eventsByTrack) {
        std::array<Open, kChannels> open;
        for (const KelEvent* event : track) {
            if (const auto* control = dynamic_cast<const KelEventWaveCtrl*>(event)) {
                const auto channel = static_cast<std::size_t>(control->getChannel());
                if (control->getCtrlType() == 1) volumes[channel] = control->getValue();
                if (control->getCtrlType() == 2) balances[channel] = control->getValue();
                continue;
            }
            const auto* packet = dynamic_cast<const KelEventWavePkt*>(event);
            if (!packet) continue;
            const auto channel = static_cast<std::size_t>(packet->getChannel());
            const auto waveId = static_cast<std::size_t>(packet->getWaveId());
            WaveIdState& wave = waves[waveId];
            const bool replay = packet->getOperation() == model::kOperationReplay;
            if (!packet->isChained()) {
                // Has to come first: a replay right after its own wave on the same channel finds
                // the complete bytes because this call stores them.
                finish(open[channel], true);
                if (replay && !wave.sent) throw KelModelError(msg::kWaveIdNeverSent);
                if (!replay) {
                    // The rate and block size stay with the wave id, so a replay takes them from
                    // the packet that brought the data and not from itself.
                    wave.sent = true;
                    wave.rate = packet->getSamplingRate();
                    wave.blockSize = packet->getBlockSize();
                }
                auto entry = std::make_unique<KelResourceInfo>();
                entry->type = kWaveType;
                entry->channel = static_cast<std::int32_t>(channel);
                entry->placed = true;
                entry->start = packet->getTime();
                entry->end = entry->start + packet->getDuration();
                entry->length = entry->end - entry->start;
                entry->name = formatModelText(msg::kAudioNameImported, std::to_string(nextName()));
                auto audio = std::make_unique<KelDataAudio>();
                audio->volume = volumes[channel];
                audio->balance = balances[channel];
                const int format = packet->getFormat();
                if (format < 1 || format > 7) throw KelModelError(msg::kPacketBadFormat);
                if (format >= 2 && format <= 4) throw KelModelError(msg::kPacketMpegFormat);
                // Import does not convert: speech needs waveFormat 0, ADPCM 1 and AAC 2, and
                // anything else throws.
                if (format == KelDataAudio::kFormatSpeech && settings.waveFormat != 0)
                    throw KelModelError(msg::kWaveFormatMismatch);
                if (format == KelDataAudio::kFormatAdpcm) {
                    if (settings.waveFormat != 1) throw KelModelError(msg::kWaveFormatMismatch);
                    if (settings.majorVersion <= 3) throw KelModelError(msg::kAdpcmBeforeThree);
                    audio->rate = wave.rate;
                    audio->blockAlign = wave.blockSize;
                }
                if (format == KelDataAudio::kFormatAac) {
                    if (settings.waveFormat != 2) throw KelModelError(msg::kWaveFormatMismatch);
                    audio->rate = wave.rate;
                }
                audio->format = format;
                Open& slot = open[channel];
                // Taken before the move below empties audio.
                slot.audio = audio.get();
                slot.waveId = static_cast<int>(waveId);
                entry->data = std::move(audio);
                slot.entry = std::move(entry);
            }
            Open& slot = open[channel];
            // A chained packet with no entry open on its channel has nothing to add to and is
            // skipped.
            if (!slot.entry) continue;
            if (replay) {
                // Once a wave is complete a replay takes its stored bytes, whichever channel
                // brought them.
                if (wave.hasBytes) {
                    slot.audio->encoded = wave.bytes;
                } else {
                    // Still being received on another channel: what has arrived so far.
                    for (const Open& other : open)
                        if (other.entry && &other != &slot && other.waveId == static_cast<int>(waveId))
                            slot.audio->encoded = other.audio->encoded;
                }
            } else {
                kel::model::KelBytes data;
                packet->getAudioData(data);
                // Runs for the first packet of a wave as well as for the chained ones, so the data
                // builds up in arrival order.
                slot.audio->appendEncoded(data);
            }
        }
        // Closes what is still open in channel order, which also sets the order of the ids. These
        // bytes are not stored for replays.
        for (Open& slot : open) finish(slot, false);
    }
}

}  // namespace kel::forge
