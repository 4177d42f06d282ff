// The voice meter over the synthesizer decoder.
#include <algorithm>
#include <limits>

#include "kelforgedecoders/KelVorsynDecoder.h"
#include "kelforgemidi/KelEditMidi.h"

namespace kel::forge::midi {

namespace {

// One object serves as the context of both callbacks, so a single reset clears the two peaks
// together.
struct Peaks {
    std::uint32_t hp = 0;
    std::uint32_t hq = 0;
};

// Counts of zero or below are skipped, which keeps a negative number from turning into a huge peak
// in the unsigned cast.
void keepHp(void* context, std::uint64_t, int voices) {
    auto* peaks = static_cast<Peaks*>(context);
    if (voices > 0) peaks->hp = std::max(peaks->hp, static_cast<std::uint32_t>(voices));
}

void keepHq(void* context, std::uint64_t, int voices) {
    auto* peaks = static_cast<Peaks*>(context);
    if (voices > 0) peaks->hq = std::max(peaks->hq, static_cast<std::uint32_t>(voices));
}

class DecoderVoiceMeter : public VoiceMeter {
public:
    bool measure(const model::KelFile& song, const std::string& engineLibrary, VoicePeaks& peaks,
                 const Progress& progress) override {
        std::int64_t start = 0;
        if (!song.tracks.empty() && !song.tracks.front().empty())
            start = song.tracks.front().front()->getTime();
        std::int64_t end = 0;
        // Latest end of any event, not just of the last one, since a long event may outlast later
        // ones. The sum is taken in 64 bits so that time plus duration cannot overflow.
        for (const auto& track : song.tracks)
            for (const auto& event : track)
                end = std::max<std::int64_t>(end, std::int64_t{event->getTime()} + event->getDuration());

        KelVorsynDecoder decoder;
        KelDecoderFormat format;
        format.texts[2] = engineLibrary;
        decoder.configure(song, format);
        Peaks measured;
        synth::entry::SynthEngineObject* engine = decoder.engine();
        // Without an engine the measurement still counts as done, with zero peaks, from which
        // suggestPolyphonyMode makes mode 4.
        if (!engine) {
            peaks = {};
            return true;
        }
        const int hpId = engine->addVoiceCallback(&keepHp, &measured);
        const int hqId = engine->addVoiceCallback(&keepHq, &measured);
        // Drops whatever was reported while the callbacks were being added, so the peaks cover the
        // windows below.
        measured = {};
        bool finished = true;
        try {
            KelSynthRenderInfo info;
            // The last window is cut at end. With end equal to start nothing is decoded and the
            // peaks are zero.
            for (std::int64_t t = start; t < end; t += KelEditMidi::kWindowMs) {
                if (progress && !progress(t - start, end - start)) {
                    finished = false;
                    break;
                }
                const std::int64_t windowEnd = std::min<std::int64_t>(t + KelEditMidi::kWindowMs, end);
                decoder.decode(
                    {info, song, format, 100, 0.0, static_cast<double>(t), static_cast<double>(windowEnd)});
                // The sound itself is not wanted.
                info.chunks.clear();
            }
        } catch (...) {
            // The callbacks point at measured, which is destroyed before decoder, so they must be
            // gone on every way out, this one included.
            engine->removeVoiceCallback(hqId);
            engine->removeVoiceCallback(hpId);
            throw;
        }
        engine->removeVoiceCallback(hqId);
        engine->removeVoiceCallback(hpId);
        // A cancelled run leaves the caller's peaks untouched. VoicePeaks takes hq first, the
        // reverse of Peaks.
        if (finished) peaks = {measured.hq, measured.hp};
        return finished;
    }
};

}  // namespace

std::unique_ptr<VoiceMeter> makeDecoderVoiceMeter() {
    return std::make_unique<DecoderVoiceMeter>();
}

}  // namespace kel::forge::midi
