#pragma once
// The synthesizer decoder: plays the Kel events of a model's tracks as a handset would (notes with
// gates, channel changes, master volume and tune, timing events, the per-track channel map)
// through an engine object of an engine library, window by window, into 16-bit stereo PCM at the
// engine's rate. Event calls into engine objects are made under the process's engine lock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/DynamicLibrary.h"
#include "kelforgedecoders/KelDecoder.h"
#include "kelmodel/KelFile.h"
#include "synthentry/SynthEngineObject.h"

namespace kel::forge {

class KelVorsynDecoder : public KelDecoder {
public:
    static constexpr const char* kCannotLoadLibrary =
        "KelVorsynDecoder::configure - cannot load synthesizer library file";
    static constexpr const char* kCannotGetEntry =
        "KelVorsynDecoder::configure - cannot get library entrypoint";
    static constexpr const char* kBadTempoPercent =
        "KelVorsynDecoder::decode - the tempo percent must be above 0";

    // Opens the library of a name on the engine list; null when it cannot be loaded.
    using LibraryOpener = std::function<std::unique_ptr<base::DynamicLibrary>(const std::string& engineName)>;

    // Engine libraries are opened by openEngineLibrary unless another opener is given.
    KelVorsynDecoder();
    explicit KelVorsynDecoder(LibraryOpener opener);
    ~KelVorsynDecoder() override;

    // Loads the engine named by the format's third text when the model holds a note; the format
    // gets the engine's rate and two channels, else rate and channels 0. A name not on the engine
    // list or a library that cannot be loaded throws kCannotLoadLibrary, a library without
    // getSynth or freeSynth kCannotGetEntry (and is unloaded). The other arguments are not used.
    KelVorsynDecoder& configure(const model::KelFile& model, KelDecoderFormat& format,
                                const KelDecoderRect& rectangle = {}, const void* extra = nullptr) override;
    // Gives the engine object back to its library and unloads it.
    void release() override;
    // Silences the engine and forgets every note; the engine's answer, 0 without an engine.
    int reset() override;
    // Renders [windowStart, windowEnd) and appends one chunk, continuing from the previous window
    // when this one starts where it ended, else from the start of the model. A window whose end
    // is not after its start gets an empty chunk. Nothing without an engine or without tracks.
    // A tempo percent of 0 or below throws std::invalid_argument (kBadTempoPercent).
    void decode(const KelDecodeRequest& request) override;

    // The engine object, for its voice-count callbacks; null when none is loaded.
    synth::entry::SynthEngineObject* engine() const { return m_engine; }
    // Notes sounding now.
    std::int32_t activeNotes() const { return m_activeNotes; }

private:
    struct TrackCursor {
        const model::KelTrack* track = nullptr;
        std::size_t next = 0;  // index of the event after the current one
        std::uint64_t tick = 0;
        std::int32_t bank = 0;
        bool exhausted = false;
    };
    static constexpr int kNotLookedUp = -1;

    void reposition(const model::KelFile& model);
    void advance(TrackCursor& cursor);
    void chooseNext();
    bool copyOut(KelPcmChunk& chunk, std::int64_t start, std::int64_t end);
    void advanceClock(std::int64_t frameSamples);
    void processTick();
    void dispatchNext();
    void dispatch(std::size_t track, const model::KelEvent& event);
    void noteOn(std::size_t track, int channel, int key, int octaveShift, int gate, int velocity);
    void noteOff();
    void timing(unsigned timebase, unsigned tempo);

    LibraryOpener m_opener;
    std::unique_ptr<base::DynamicLibrary> m_library;
    FreeSynthEntry m_freeSynth = nullptr;
    synth::entry::SynthEngineObject* m_engine = nullptr;

    std::map<std::pair<int, int>, std::uint64_t> m_sounding;   // (channel, key) -> off tick
    std::set<std::tuple<std::uint64_t, int, int>> m_noteOffs;  // (off tick, channel, key)
    std::int32_t m_activeNotes = 0;
    std::vector<TrackCursor> m_cursors;
    std::vector<std::array<int, 4>> m_channelMap;  // [track][Kel channel]
    std::vector<std::int32_t> m_buffer;            // the last step, interleaved
    const model::KelFile* m_model = nullptr;       // the model the cursors walk

    double m_rateMs = 0.0;  // samples a millisecond
    double m_nominalSamplesPerTick = 0.0;
    double m_samplesPerTick = 0.0;
    double m_accumulator = 0.0;
    std::uint64_t m_tick = 0;
    std::uint64_t m_rendered = 0;
    bool m_finished = false;
    std::uint64_t m_nextTick = 0;
    int m_current = kNotLookedUp;
    double m_previousEnd = -1.0;

    // Of the window being rendered.
    std::int32_t m_tempoPercent = 100;
    std::int64_t m_tempoChange = 0;
};

}  // namespace kel::forge
