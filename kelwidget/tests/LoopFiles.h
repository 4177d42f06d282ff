#pragma once
// Kel files whose first track loops, for the loop map's tests and benchmark.

#include <cstdint>
#include <memory>
#include <vector>

#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelFile.h"
#include "testsupport/KelFixture.h"

namespace keltest {

struct Jump {
    std::uint32_t time;
    int id;
    bool back;
    int repeats;  // -1: endless
};

// Notes every 500 ms (from `first`) up to `end`, plus the jumps given, in the first track.
inline kel::model::KelBytes loopFile(std::uint32_t end, const std::vector<Jump>& jumps,
                                     std::uint32_t first = 0) {
    kel::testsupport::KelFixture fixture = kel::testsupport::KelFixture::placed(5, 0);
    for (std::uint32_t time = first; time <= end; time += 500) fixture.noteAt(time, 0, 20, 10);
    kel::model::KelFile file;
    const kel::model::KelBytes plain = fixture.bytes();
    file.parse(plain);
    kel::model::KelFile::computeEventTimes(file.tracks);
    for (const Jump& spec : jumps) {
        auto jump = std::make_unique<kel::model::KelEventJump>();
        jump->setJumpBack(spec.back);
        jump->setJumpId(spec.id);
        if (spec.repeats < 0)
            jump->setInfinite(true);
        else
            jump->setRepeatCount(spec.repeats);
        jump->setTime(spec.time);
        file.tracks[0].push_back(std::move(jump));
    }
    kel::model::KelFile::requantizeDeltaTimes(file.tracks);
    kel::model::KelBytes out;
    file.getData(out, kel::model::KelFile::Prepare::Yes);
    return out;
}

}  // namespace keltest
