#pragma once
// A layout over its own settings and an empty maker registry, filled with pool entries
// inserted as stored entries, and a snapshot of everything the layout holds.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LayoutEntries.h"
#include "kelforge/KelLayout.h"

namespace kel::forge::test {

// The layout types' numbers, as the layout's entries hold them.
inline constexpr int kMidi = static_cast<int>(KelLayoutType::Midi);
inline constexpr int kImage = static_cast<int>(KelLayoutType::Image);
inline constexpr int kWave = static_cast<int>(KelLayoutType::Wave);
inline constexpr int kText = static_cast<int>(KelLayoutType::Text);
inline constexpr int kWipe = static_cast<int>(KelLayoutType::Wipe);
inline constexpr int kLed = static_cast<int>(KelLayoutType::LED);
inline constexpr int kVibrate = static_cast<int>(KelLayoutType::Vibrate);
inline constexpr int kAnimation = static_cast<int>(KelLayoutType::Animation);
inline constexpr int kFrame = static_cast<int>(KelLayoutType::AnimationFrame);
inline constexpr int kLoops = static_cast<int>(KelLayoutType::Loops);

// A content whose decoding time and fixed length the test chooses.
class TimedData : public KelData {
public:
    TimedData(int decodeMs, bool fixed) : m_decodeMs(decodeMs), m_fixed(fixed) {}
    KelDataType type() const override { return KelDataType::LED; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<TimedData>(*this); }
    bool hasFixedLength() const override { return m_fixed; }
    int getDecodeTimeMs() const override { return m_decodeMs; }
    void constructContents(BytePtr&, BytePtr, std::uint32_t) override {}

protected:
    void writeFields(KelFieldOut) const override {}

private:
    int m_decodeMs;
    bool m_fixed;
};

struct LayoutFixture {
    explicit LayoutFixture(int major = 3, int minor = 0) {
        settings.majorVersion = major;
        settings.minorVersion = minor;
        layout = std::make_unique<KelLayout>(settings, kWorkspaceVersion, registry);
    }

    // Inserts one entry as a stored pool entry; returns its new id.
    std::uint32_t insert(int type, std::uint32_t length, std::unique_ptr<KelData> data = nullptr,
                         int channel = 0, std::uint32_t linkedId = 0) {
        const KelPlacementRecord record = storedEntry(type, channel, length, linkedId, std::move(data));
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        layout->insertResources(record, ids, out);
        EXPECT_EQ(ids.size(), 1u);
        return ids.empty() ? 0 : ids.back();
    }

    // Inserts an entry and gives it a content of the test's choosing; the history is cleared.
    std::uint32_t insertTimed(int type, std::uint32_t length, int decodeMs, bool fixed, int channel = 0) {
        const std::uint32_t id = insert(type, length, nullptr, channel);
        layout->clearHistory();
        layout->findPoolEntry(id).data = std::make_unique<TimedData>(decodeMs, fixed);
        return id;
    }

    static KelPlacementRecord at(std::uint32_t id, std::uint32_t start, std::uint32_t length) {
        KelPlacementRecord record;
        record.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        record.id = id;
        record.start = start;
        record.length = length;
        return record;
    }

    bool place(std::uint32_t id, std::uint32_t start, KeepGroup keep = KeepGroup::No) {
        KelLayoutOutputs out;
        return layout->placeResource({at(id, start, layout->findPoolEntry(id).length)}, out, keep, 0);
    }

    std::uint32_t startOf(std::uint32_t id) { return layout->findPoolEntry(id).start; }

    KelWorkspaceSettings settings;
    KelMakerRegistry registry;
    std::unique_ptr<KelLayout> layout;
};

}  // namespace kel::forge::test
