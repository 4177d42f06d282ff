// Drains every pin's scheduler over any file the model parses: a bounded
// number of samples each, twice with a rewind between, into samples of the
// pins' buffer sizes whose ends the address sanitizer guards. The timeline's
// output times must rise, nothing may be written past a sample, and the play
// length must be found.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FakeSample.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelFile.h"
#include "kelschedule/CKELAnimationScheduler.h"
#include "kelschedule/CKELAudioMixerScheduler.h"
#include "kelschedule/CKELImageScheduler.h"
#include "kelschedule/CKELLedVibScheduler.h"
#include "kelschedule/CKELSynthScheduler.h"
#include "kelschedule/CKELTextScheduler.h"
#include "kelschedule/CKELTimeline.h"
#include "kelschedule/CKELWaveScheduler.h"

using namespace kel::model;

namespace {

using namespace kel::schedule;

// Short walks keep every run far below the fuzzer's time-out, also for files
// whose loops never end.
constexpr std::uint64_t kWalkLimit = 1 << 12;
constexpr int kSamplesPerRound = 16;
constexpr int kRounds = 2;
constexpr std::size_t kTimelineSteps = 1 << 12;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void drain(CKELEventScheduler& scheduler, keltest::FakeSample& sample, bool synth) {
    scheduler.SetWalkLimit(kWalkLimit);
    for (int round = 0; round < kRounds; ++round) {
        scheduler.PeekEvent();
        for (int count = 0; count < kSamplesPerRound; ++count) {
            sample.actualLength = 0;
            if (scheduler.FillSample(sample) != kel::base::S_OK) break;
            check(sample.actualLength <= sample.capacity());
            if (synth) check(sample.actualLength % 4 == 0 && sample.start <= sample.stop);
        }
        scheduler.Reset();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KelFile file;
    try {
        file.parse(KelByteSpan(data, size));
        KelFile::computeEventTimes(file.tracks);
    } catch (const KelError&) {
        return 0;
    }

    CKELTimeline timeline(file);
    std::int64_t last = 0;
    for (std::size_t step = 0; step < kTimelineSteps; ++step) {
        const TimelineEvent next = timeline.NextEvent();
        if (next.event == nullptr) break;
        check(next.time >= last);
        last = next.time;
    }

    static keltest::FakeSample small(255), medium(4095), large(65536), huge(524288);
    CKELImageScheduler image(file);
    drain(image, large, false);
    CKELAnimationScheduler animation(file);
    drain(animation, huge, false);
    CKELTextScheduler text(file);
    drain(text, medium, false);
    CKELWaveScheduler wave(file);
    drain(wave, large, false);
    CKELAudioMixerScheduler mixer(file);
    drain(mixer, medium, false);
    CKELLedVibScheduler ledVib(file);
    drain(ledVib, small, false);
    CKELSynthScheduler synth(file);
    drain(synth, medium, true);
    check(synth.GetDuration() >= 0);
    int major = 0, minor = 0;
    synth.GetVersion(major, minor);
    check(synth.GetPolyphonyMode() <= 7);
    return 0;
}
