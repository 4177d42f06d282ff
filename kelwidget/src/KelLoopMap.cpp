/*
 * Turns the time a graph has played into the matching time in the file; the two part once a jump
 * event repeats a stretch of the track. load computes the event times, then build walks the first
 * track as it would be played and records a segment for each counted jump back, or the bounds of
 * an endless loop. mapPosition needs only those records, so releaseFile can give the model away
 * after load. Content that cannot be loaded makes mapPosition answer 0.
 */
#include "kelwidget/KelLoopMap.h"

#include <algorithm>
#include <array>
#include <exception>

#include "kelmodel/KelError.h"
#include "kelmodel/KelEvent.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelFile.h"

namespace kel::widget {

namespace {

struct JumpRecord {
    std::size_t markIndex = 0;
    std::int64_t fileTime = 0;
    // Set when the mark is passed and cleared by the first jump back to it, which loads the repeat
    // count. Without it the count would be refilled on each pass and never run out.
    bool armed = false;
    int repeats = 0;
    bool infinite = false;
    std::int64_t graphTime = 0;
};

// Positions come from the graph as sign-extended 32-bit values; anything beyond
// this cannot overflow when an offset is added.
constexpr std::int64_t kPositionLimit = std::int64_t{1} << 60;

}  // namespace

KelLoopMap::KelLoopMap() = default;
KelLoopMap::~KelLoopMap() = default;

void KelLoopMap::load(std::span<const std::uint8_t> bytes) {
    auto file = std::make_unique<kel::model::KelFile>();
    try {
        file->parse(kel::model::KelByteSpan(bytes.data(), bytes.size()));
    } catch (const kel::model::KelRuntimeError&) {
        file.reset();
    } catch (const kel::model::KelLogicError&) {
        file.reset();
    }
    load(std::move(file));
}

void KelLoopMap::load(std::unique_ptr<kel::model::KelFile> file) {
    m_file.reset();
    m_loaded = false;
    if (file) {
        try {
            kel::model::KelFile::computeEventTimes(file->tracks);
            m_file = std::move(file);
            m_loaded = true;
        } catch (const kel::model::KelRuntimeError&) {
        } catch (const kel::model::KelLogicError&) {
        }
    }
    build();
}

// Take a mark at 1000 and a jump back at 3000 repeated once. The jump is met at graph time 3000,
// adding the segment {3000, -2000}, and again at 5000, where no repeat is left and the walk goes
// on.
void KelLoopMap::build() {
    m_segments.clear();
    m_loopStart = 0;
    m_jumpBack = -1;
    m_loopOffset = 0;
    m_totalTime = 0;
    if (!m_file || m_file->tracks.empty()) return;

    const kel::model::KelTrack& track = m_file->tracks.front();
    std::array<JumpRecord, 4> records{};
    std::int64_t lastJumpGraph = 0;
    std::int64_t lastJumpFile = 0;
    std::int64_t graphTime = 0;
    std::int64_t walked = 0;
    std::size_t index = 0;
    // The two limits bound the walk when nested repeats multiply, or when a repeated stretch takes
    // no time.
    while (index < track.size() && walked < kMaxWalkEvents && graphTime <= kMaxWalkTime) {
        const kel::model::KelEvent& event = *track[index];
        ++walked;
        const std::int64_t eventTime = event.getTime();
        graphTime = lastJumpGraph + (eventTime - lastJumpFile);
        if (event.getType() != kel::model::KelEvent::kTypeJump) {
            ++index;
            continue;
        }
        const auto& jump = static_cast<const kel::model::KelEventJump&>(event);
        JumpRecord& record = records[static_cast<std::size_t>(jump.getJumpId() & 3)];
        if (!jump.isJumpBack()) {
            record = JumpRecord{index, eventTime, true, 0, false, graphTime};
            ++index;
            continue;
        }
        if (record.armed) {
            record.armed = false;
            record.repeats = jump.getRepeatCount();
            record.infinite = jump.isInfinite();
        }
        if (record.infinite) {
            m_loopStart = record.graphTime;
            m_jumpBack = graphTime;
            m_loopOffset = record.fileTime - graphTime;
            break;
        }
        if (record.repeats > 0) {
            --record.repeats;
            m_segments.push_back({graphTime, record.fileTime - graphTime});
            lastJumpGraph = graphTime;
            lastJumpFile = record.fileTime;
            // Resuming after the mark leaves its own record unarmed, while marks of inner loops
            // are passed again and armed afresh.
            index = record.markIndex + 1;
            continue;
        }
        ++index;
    }
    m_totalTime = graphTime;
}

std::unique_ptr<kel::model::KelFile> KelLoopMap::releaseFile() {
    return std::move(m_file);
}

std::int64_t KelLoopMap::mapPosition(std::int64_t position) const {
    if (!m_loaded) return 0;
    position = std::clamp(position, -kPositionLimit, kPositionLimit);
    // A jump back at its own loop start repeats nothing: no fold.
    if (!hasEndlessLoop() || position < m_jumpBack) {
        // The last segment at or before the position gives the offset: with {3000, -2000}, 3500
        // maps to 1500.
        auto after = std::upper_bound(
            m_segments.begin(), m_segments.end(), position,
            [](std::int64_t value, const KelLoopSegment& segment) { return value < segment.graphTime; });
        const std::int64_t offset = after == m_segments.begin() ? 0 : std::prev(after)->offset;
        return position + offset;
    }
    // For an endless loop from 1000 to 3000 this is 1000, so 7500 maps to 1000 + 4500 % 2000 =
    // 1500.
    const std::int64_t loopFileStart = m_loopOffset + m_jumpBack;
    return loopFileStart + (position - m_jumpBack) % (m_jumpBack - m_loopStart);
}

}  // namespace kel::widget
