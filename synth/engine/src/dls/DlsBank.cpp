/*
 * Owns the instruments and converted waves of one loaded bank, and can tell whether an address
 * lies within their region or sample buffers.
 */
#include "synthengine/dls/DlsBank.h"

#include <algorithm>

#include "synthengine/EngineProfile.h"

namespace kel::synth::engine {

namespace {

template <class T>
std::uintptr_t addressOf(const T* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

}  // namespace

// Drum instruments start at slot 0, others at kDlsPrograms. The mask folds program 130 to 2.
int dlsSlotIndex(std::uint8_t bank, int program) {
    return (bank == kDlsDrumBank ? 0 : kDlsPrograms) + (program & 0x7F);
}

void DlsBank::addInstrument(std::unique_ptr<Instrument> instrument) {
    m_instruments.push_back(std::move(instrument));
}

const DlsWaveData& DlsBank::addWave(DlsWaveData wave) {
    // Each wave has its own allocation, so the returned reference survives later additions.
    m_waves.push_back(std::make_unique<DlsWaveData>(std::move(wave)));
    return *m_waves.back();
}

// Call after the last addition; the ranges record buffer addresses and are not updated when
// buffers change.
void DlsBank::seal() {
    m_ranges.clear();
    for (const auto& instrument : m_instruments) {
        const auto& regions = instrument->regions;
        if (!regions.empty())
            m_ranges.push_back({addressOf(regions.data()), addressOf(regions.data() + regions.size())});
    }
    for (const auto& wave : m_waves) {
        const auto& samples = wave->samples;
        if (!samples.empty())
            m_ranges.push_back({addressOf(samples.data()), addressOf(samples.data() + samples.size())});
    }
    // owns() searches by binary search and needs this order.
    std::sort(m_ranges.begin(), m_ranges.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
}

bool DlsBank::owns(const void* address) const {
    const std::uintptr_t a = addressOf(address);
    auto after =
        std::upper_bound(m_ranges.begin(), m_ranges.end(), a,
                         [](std::uintptr_t value, const Range& range) { return value < range.begin; });
    // Only the last range starting at or below the address can hold it. With 100..200 and
    // 300..400, address 250 picks the first and fails its end test.
    if (after == m_ranges.begin()) return false;
    const Range& range = *std::prev(after);
    return a < range.end;
}

}  // namespace kel::synth::engine
