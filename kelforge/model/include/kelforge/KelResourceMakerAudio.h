#pragma once
// The maker of Wave resources: WAV, Dwa speech and AAC files into pool entries in the
// workspace's wave format, placed audio into wave packets and controls, and the wave
// packets of an imported Kel file back into entries.

#include <cstdint>
#include <span>

#include "kelforge/KelResourceMaker.h"

namespace kel::forge {

class KelMakerRegistry;
class ModelReporter;

class KelResourceMakerAudio : public KelResourceMaker {
public:
    // Ids come from registry; the 60100 and 60101 notices go to reporter, or without one to the
    // registry's.
    explicit KelResourceMakerAudio(KelMakerRegistry& registry, ModelReporter* reporter = nullptr);
    void setReporter(ModelReporter* reporter) { m_reporter = reporter; }

    void insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                        KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds) override;
    void makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack, std::uint32_t totalMs,
                       KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks) override;
    bool accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) override;
    void makeEvents(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                    kel::model::KelFile& kelFile) override;
    bool addEventEnds(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                      kel::model::KelFile& kelFile, KelEventEnds& ends) override;

    // AAC in a 5.11 or later workspace; raises 60103-60106 for ADTS streams it cannot use. A
    // container that does not convert is logged to reporter with the converter's reason (69050).
    static bool isAacAcceptable(const KelPlacementRecord& record, const KelWorkspaceSettings& settings,
                                ModelReporter* reporter = nullptr);
    // A RIFF WAVE file; raises 10156 when the RIFF length does not match.
    static bool isWaveFile(const KelPlacementRecord& record);
    // A Dwa file of full-rate 13K packets; raises 10156-10162 for a malformed one.
    static bool isDwaFile(const KelPlacementRecord& record);
    // An ADIF stream or an MP4/3GP file with an AAC track.
    static bool isAacContainer(std::span<const std::uint8_t> bytes);
    // The container's AAC as ADTS; false when it is no container or does not convert, the
    // converter's reason then logged to reporter (69050).
    static bool convertAacContainer(std::span<const std::uint8_t> bytes, Bytes& out,
                                    ModelReporter* reporter = nullptr);

    // The wave packets of one waveform, appended to track 0 on channel 0. Always true.
    static bool makeDwaPackets(std::span<const std::uint8_t> bytes, kel::model::KelFile& kelFile,
                               std::uint32_t startMs, int waveId);
    static bool makeAdpcmPackets(std::span<const std::uint8_t> bytes, kel::model::KelFile& kelFile,
                                 std::uint32_t startMs, int waveId, std::int32_t rate, std::int32_t blockSize,
                                 bool byteSwap);
    static bool makeAacPackets(std::span<const std::uint8_t> bytes, kel::model::KelFile& kelFile,
                               std::uint32_t startMs, int waveId);

private:
    ModelReporter* reporter() const;
    // The row's events into the file's first track, or (with ends) told to ends.
    void eventsOf(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                  kel::model::KelFile& kelFile, KelEventEnds* ends);

    KelMakerRegistry& m_registry;
    ModelReporter* m_reporter;
};

}  // namespace kel::forge
