#pragma once
// Kel files for the scheduler tests: fixture bytes parsed by the model with
// their event times computed, and the samples a scheduler delivers.

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "FakeSample.h"
#include "kelmodel/KelBytes.h"
#include "kelmodel/KelFile.h"
#include "kelschedule/CKELEventScheduler.h"
#include "testsupport/KelFixture.h"

namespace keltest {

// The model of the file the fixture builds, with event times set as at a load.
inline std::unique_ptr<kel::model::KelFile> loadFile(const kel::testsupport::KelFixture& fixture) {
    auto file = std::make_unique<kel::model::KelFile>();
    file->parse(fixture.bytes());
    kel::model::KelFile::computeEventTimes(file->tracks);
    return file;
}

// A jump control: marker (jump back clear) or jump back, id 0-3, repeat field 0-15 (15: forever).
inline int jumpValue(bool jumpBack, int id, int repeatField) {
    return (jumpBack ? 0x40 : 0) | id << 4 | repeatField;
}

// What one fill delivered.
struct Delivered {
    std::vector<std::uint8_t> bytes;
    std::size_t actualLength = 0;
    std::int64_t startMs = 0;
    std::int64_t stopMs = 0;
    bool discontinuity = false;
    bool timesSet = true;

    friend bool operator==(const Delivered&, const Delivered&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Delivered& sample) {
    out << "{" << sample.startMs << "-" << sample.stopMs << " len " << sample.actualLength
        << (sample.discontinuity ? " disc" : "") << (sample.timesSet ? "" : " untimed") << " [";
    for (std::uint8_t byte : sample.bytes) out << " " << int(byte);
    return out << " ]}";
}

// Fills samples of the given capacity until the stream ends (or max samples);
// the last result is the one that ended it.
inline std::vector<Delivered> drain(kel::schedule::CKELEventScheduler& scheduler, std::size_t capacity,
                                    kel::base::HRESULT* last = nullptr, std::size_t max = 64) {
    std::vector<Delivered> out;
    FakeSample sample(capacity);
    for (std::size_t count = 0; count < max; ++count) {
        sample.clear();
        const kel::base::HRESULT hr = scheduler.FillSample(sample);
        if (last) *last = hr;
        if (hr != kel::base::S_OK) break;
        out.push_back({sample.bytes(), sample.actualLength, sample.start / 10000, sample.stop / 10000,
                       sample.discontinuity, sample.timesSet});
    }
    return out;
}

// Little-endian int32 fields.
inline std::vector<std::uint8_t> le32(std::initializer_list<std::int32_t> values) {
    std::vector<std::uint8_t> out;
    for (std::int32_t value : values) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    return out;
}

inline std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace keltest
