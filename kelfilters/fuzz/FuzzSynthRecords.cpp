// Feeds arbitrary format blocks to the synth filter's block reader and arbitrary record
// samples to its record dispatch, against a synthesizer that takes every call.
// Input: one byte choosing the path, then the block or the samples (split at 0xFE 0xFE).

#include <cstddef>
#include <cstdint>
#include <span>

#include "kelsynthfilter/CKELSynthTickClock.h"
#include "kelsynthfilter/KelSynthFormatBlock.h"

namespace {

class QuietSynth final : public kel::synth::com::IKELSynthMIDIEvents {
public:
    using UCHAR = kel::synth::com::UCHAR;
    kel::com::HRESULT QueryInterface(const kel::com::IID&, void** object) override {
        *object = nullptr;
        return kel::base::E_NOINTERFACE;
    }
    kel::com::ULONG AddRef() override { return 1; }
    kel::com::ULONG Release() override { return 1; }
    kel::com::HRESULT doMasterVolume(UCHAR) override { return 0; }
    kel::com::HRESULT doMasterBalance(UCHAR) override { return 0; }
    kel::com::HRESULT doMasterCoarseTune(UCHAR) override { return 0; }
    kel::com::HRESULT doProgramChange(UCHAR, UCHAR) override { return 0; }
    kel::com::HRESULT doChangeBank(UCHAR, UCHAR) override { return 0; }
    kel::com::HRESULT doChangeVolume(UCHAR, UCHAR) override { return 0; }
    kel::com::HRESULT doChangePanpot(UCHAR, UCHAR) override { return 0; }
    kel::com::HRESULT doPitchBend(UCHAR, UCHAR) override { return 0; }
    kel::com::HRESULT doPitchBend2(UCHAR, UCHAR, UCHAR) override { return 0; }
    kel::com::HRESULT doPitchBendRange(UCHAR, UCHAR) override { return 0; }
    kel::com::HRESULT doNoteOn(UCHAR, UCHAR, UCHAR) override { return 0; }
    kel::com::HRESULT doNoteOff(UCHAR, UCHAR) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) {
        kel::synthfilter::readSynthFormatBlock(rest, (data[0] & 2) != 0);
        return 0;
    }
    QuietSynth synth;
    kel::synthfilter::CKELSynthTickClock clock;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 <= rest.size(); ++i) {
        const bool split = i + 1 < rest.size() && rest[i] == 0xFE && rest[i + 1] == 0xFE;
        if (!split && i + 1 != rest.size()) continue;
        const std::size_t end = split ? i : rest.size();
        clock.IssueDueNoteOffs(synth);
        clock.DispatchRecords(rest.subspan(start, end - start), synth);
        clock.Advance();
        start = end + (split ? 2 : 0);
        if (split) ++i;
    }
    // Every queued note-off comes out in at most the longest duration's ticks.
    for (int tick = 0; tick < 64 && clock.notesPending(); ++tick) {
        clock.IssueDueNoteOffs(synth);
        clock.Advance();
    }
    return 0;
}
