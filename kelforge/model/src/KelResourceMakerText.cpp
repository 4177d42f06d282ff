/*
 * Converts text and wipe entries to text packets and text controls, and rebuilds entries from such
 * events. On the way out, eventsOf serves both makeEvents, which fills the first track, and
 * addEventEnds, which only reports ends; exactly one of its two targets is given. On the way in,
 * makeResources walks the first track with at most one text and one wipe open at a time, and an
 * open entry goes into the pool when a later event or the end of the track closes it.
 */
#include "kelforge/KelResourceMakerText.h"

#include <string>

#include "kelforge/KelDataText.h"
#include "kelforge/KelDataWipe.h"
#include "kelforge/KelGenerationPasses.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelmodel/KelEventTextCtrl.h"
#include "kelmodel/KelEventTextPkt.h"

namespace kel::forge {

namespace {

using kel::model::KelEventTextCtrl;
using kel::model::KelEventTextPkt;

constexpr int kText = static_cast<int>(KelLayoutType::Text);
constexpr int kWipe = static_cast<int>(KelLayoutType::Wipe);
constexpr std::uint32_t kNewTextLengthMs = 1000;
// Packets and wipe controls this close to the start of the resource join it; a text must
// show for longer than this.
constexpr std::uint32_t kMergeMs = 10;
constexpr int kTextActionDisplayOn = 1;
constexpr int kTextActionDisplayOff = 2;
constexpr int kTextActionClear = 3;
constexpr int kTextActionWipeOne = 4;
constexpr int kTextActionWipeTwo = 5;

std::uint32_t textLeadOf(const KelData& data) {
    return static_cast<std::uint32_t>(std::max(0, data.getDecodeTimeMs()));
}

bool isAlignment(int value) {
    return value >= 1 && value <= 3;
}

// The row's events into track, or (without one) told to ends.
void eventsOf(const std::vector<const KelResourceInfo*>& row, kel::model::KelTrack* track,
              KelEventEnds* ends) {
    // Without a track, one event of each kind stands in for all of its kind in ends: their
    // durations do not depend on the fields set.
    const KelEventTextPkt shownPacket;
    KelEventTextCtrl shownControl;
    const auto control = [&](int action, std::uint32_t time) {
        if (!track) {
            shownControl.setAction(action);
            ends->add(0, shownControl, time);
            return;
        }
        auto event = std::make_unique<KelEventTextCtrl>();
        event->setAction(action);
        event->setTime(time);
        track->push_back(std::move(event));
    };
    for (std::size_t i = 0; i < row.size(); ++i) {
        const KelResourceInfo& entry = *row[i];
        if (entry.type == kText) {
            const auto* text = dynamic_cast<const KelDataText*>(entry.data.get());
            if (!text) continue;
            if (track) {
                auto packet = std::make_unique<KelEventTextPkt>();
                // A value outside 1-3 is not sent; the packet then keeps its own default
                // alignment.
                if (isAlignment(text->hAlign)) packet->setHorizAlign(text->hAlign);
                if (isAlignment(text->vAlign)) packet->setVertAlign(text->vAlign);
                packet->setAppend(text->append);
                packet->setText(text->text);
                packet->setTime(entry.start);
                track->push_back(std::move(packet));
            } else {
                // Of the fields set, only a text the packet cannot hold raises: with the packet's
                // own error.
                if (text->text.size() >= KelEventTextPkt::kLongPayload - 1)
                    KelEventTextPkt().setText(text->text);
                ends->add(0, shownPacket, entry.start);
            }
            if (!text->clearAtEnd) continue;
            // Wipes between two texts are skipped in this search. With this text ending at 1000, a
            // next text at 1010 follows closely enough that no clear is sent, while with one at
            // 1011 a clear goes out at 1000.
            const KelResourceInfo* next = nullptr;
            for (std::size_t j = i + 1; j < row.size() && !next; ++j)
                if (row[j]->type == kText) next = row[j];
            // Unsigned: a next text that starts before this one ends counts as a gap.
            if (!next || next->start - entry.end > kMergeMs) control(kTextActionClear, entry.end);
        } else if (entry.type == kWipe) {
            const auto* wipe = dynamic_cast<const KelDataWipe*>(entry.data.get());
            if (!wipe) continue;
            // 1 wipes one byte, 2 two, 3 both; a value below 1 sends nothing.
            for (std::int64_t b = wipe->byteCount; b > 0; b -= b > 1 ? 2 : 1) {
                // A byteCount of 5 gives three controls at the entry's start: two, two and one.
                control(b > 1 ? kTextActionWipeTwo : kTextActionWipeOne, entry.start);
                // The controls of a wipe end alike.
                if (!track) break;
            }
        }
    }
}

}  // namespace

bool KelResourceMakerText::accepts(const KelPlacementRecord& record, const KelWorkspaceSettings&) {
    // Typed texts and wipes, and copies of entries; bytes that no other maker knows are
    // not taken for a text.
    if (record.flags & KelPlacementRecord::kTypeSet) return record.type == kText || record.type == kWipe;
    return (record.flags & KelPlacementRecord::kIdSet) != 0;
}

void KelResourceMakerText::insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                                          KelWorkspaceSettings&, std::vector<std::uint32_t>& newIds) {
    // The id is tested first, so a record that has both an id and a type is copied, not built
    // anew.
    if (record.flags & KelPlacementRecord::kIdSet) {
        duplicateEntry(pool, record.id, {kText, kWipe}, m_registry, newIds);
        return;
    }
    auto entry = std::make_unique<KelResourceInfo>();
    entry->channel = 0;
    if (record.type == kWipe) {
        auto wipe = std::make_unique<KelDataWipe>();
        wipe->byteCount = firstDataWord(record);
        entry->type = kWipe;
        // A wipe has no duration: its controls all go out at its start.
        entry->length = 0;
        entry->name = std::to_string(wipe->byteCount);
        entry->lead = textLeadOf(*wipe);
        entry->data = std::move(wipe);
    } else {
        auto text = std::make_unique<KelDataText>();
        entry->type = kText;
        entry->length = kNewTextLengthMs;
        // Given bytes become the text unchanged; without them a numbered name is made, and it
        // serves as the shown text too.
        entry->name = (record.flags & KelPlacementRecord::kDataSet)
                          ? std::string(record.data.begin(), record.data.end())
                          : formatModelText(msg::kTextName, std::to_string(nextName()));
        text->text = entry->name;
        text->hAlign = 2;
        text->vAlign = 2;
        entry->lead = textLeadOf(*text);
        entry->data = std::move(text);
    }
    entry->id = m_registry.nextResourceId();
    const std::uint32_t id = entry->id;
    pool.emplace(id, std::move(entry));
    newIds.push_back(id);
}

void KelResourceMakerText::makeEvents(const std::vector<const KelResourceInfo*>& row,
                                      const KelWorkspaceSettings&, kel::model::KelFile& kelFile) {
    if (kelFile.tracks.empty()) kelFile.tracks.resize(1);
    eventsOf(row, &kelFile.tracks[0], nullptr);
}

bool KelResourceMakerText::addEventEnds(const std::vector<const KelResourceInfo*>& row,
                                        const KelWorkspaceSettings&, kel::model::KelFile&,
                                        KelEventEnds& ends) {
    eventsOf(row, nullptr, &ends);
    return true;
}

void KelResourceMakerText::makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack,
                                         std::uint32_t totalMs, KelWorkspaceSettings&,
                                         const kel::model::KelChunkList&) {
    if (eventsByTrack.empty()) return;
    ModelReporter* reporter = m_registry.reporter();
    std::unique_ptr<KelResourceInfo> text;
    // Points into text->data and is valid only while a text is open, so whatever stores or drops
    // the text resets it as well.
    KelDataText* textData = nullptr;
    int textNumber = 0;  // the texts begun, for the log
    std::unique_ptr<KelResourceInfo> wipe;

    // Ids are drawn when an entry is stored, not when it is begun, so a dropped text uses none.
    // The move also leaves the caller's pointer null, which is how text and wipe show that nothing
    // is open.
    const auto store = [&](std::unique_ptr<KelResourceInfo>& entry) {
        entry->id = m_registry.nextResourceId();
        const std::uint32_t id = entry->id;
        pool.emplace(id, std::move(entry));
    };
    const auto finishText = [&](std::uint32_t end) {
        if (!text) return;
        text->end = std::max(end, text->start);
        text->length = text->end - text->start;
        store(text);
        textData = nullptr;
    };
    // Discards the open text without storing it. The number logged counts texts begun, so dropped
    // ones are counted too.
    const auto dropText = [&] {
        if (reporter)
            reporter->log(msg::kTextTooShort,
                          formatModelText(msg::kTextTooShort, std::to_string(textNumber)));
        text.reset();
        textData = nullptr;
    };
    // Name and lead wait until here because byteCount keeps growing while controls join the wipe.
    const auto finishWipe = [&] {
        if (!wipe) return;
        const auto& data = static_cast<const KelDataWipe&>(*wipe->data);
        wipe->name = std::to_string(data.byteCount);
        wipe->lead = textLeadOf(data);
        store(wipe);
    };

    for (const kel::model::KelEvent* event : eventsByTrack.front()) {
        const std::uint32_t time = event->getTime();
        if (const auto* control = dynamic_cast<const KelEventTextCtrl*>(event)) {
            const int action = control->getAction();
            if (action == kTextActionDisplayOn || action == kTextActionDisplayOff) {
                // The handset hides or shows the text area; no resource holds that, so the
                // import says what it leaves out.
                if (reporter) {
                    const std::string what =
                        std::string(action == kTextActionDisplayOn ? "display on" : "display off") + " at " +
                        std::to_string(time) + " ms";
                    reporter->log(msg::kDisplayControlDropped,
                                  formatModelText(msg::kDisplayControlDropped, what));
                }
            } else if (action == kTextActionClear) {
                if (!text) {
                    if (reporter) reporter->log(msg::kClearWithoutText, modelText(msg::kClearWithoutText));
                } else if (time - text->start > kMergeMs) {
                    // A clear 11 ms or more after the start ends the text; at 10 ms or less the
                    // text is dropped instead. The flag makes eventsOf send the clear again,
                    // unless another text follows closely.
                    textData->clearAtEnd = true;
                    finishText(time);
                } else {
                    dropText();
                }
            } else if (action == kTextActionWipeOne || action == kTextActionWipeTwo) {
                // The distance is measured from the first control of the wipe, not the last:
                // controls at 0, 8 and 16 ms give one wipe for the first two and a new one at 16.
                if (!wipe || time - wipe->start > kMergeMs) {
                    finishWipe();
                    wipe = std::make_unique<KelResourceInfo>();
                    wipe->type = kWipe;
                    wipe->channel = 0;
                    wipe->placed = true;
                    wipe->start = wipe->end = time;
                    wipe->length = 0;
                    wipe->data = std::make_unique<KelDataWipe>();
                }
                auto& data = static_cast<KelDataWipe&>(*wipe->data);
                // Sums the controls, so the two, two and one sent for 5 bytes add up to 5 again.
                data.byteCount += action == kTextActionWipeOne ? 1 : 2;
            }
            continue;
        }
        const auto* packet = dynamic_cast<const KelEventTextPkt*>(event);
        if (!packet) continue;
        // An alignment outside 1-3 ends the whole call with an error, whereas eventsOf just leaves
        // it out. Entries stored before this point stay in the pool.
        if (!isAlignment(packet->getHorizAlign())) throw KelModelError(msg::kTextBadHorizAlign);
        if (!isAlignment(packet->getVertAlign())) throw KelModelError(msg::kTextBadVertAlign);
        // Null bytes at the end are cut off below, so "AB" followed by two of them becomes "AB";
        // those between other characters stay.
        std::string words = packet->getText();
        while (!words.empty() && words.back() == '\0') words.pop_back();
        // An appending packet extends the open text, so "Hel" and then "lo" within 10 ms give
        // "Hello"; one that does not append replaces what came before.
        if (text && time - text->start <= kMergeMs) {
            if (packet->isAppend()) {
                textData->text += words;
            } else {
                textData->text = words;
                textData->append = false;
            }
        } else {
            // A later packet ends the open text at its own time but leaves clearAtEnd as it is,
            // since no clear was met.
            finishText(time);
            text = std::make_unique<KelResourceInfo>();
            text->type = kText;
            text->channel = 0;
            text->placed = true;
            text->start = time;
            auto data = std::make_unique<KelDataText>();
            data->text = words;
            data->append = packet->isAppend();
            // Taken before the move; the data object itself stays where it is, so the pointer
            // holds.
            textData = data.get();
            text->data = std::move(data);
            ++textNumber;
        }
        text->name = words;
        text->lead = textLeadOf(*textData);
        textData->hAlign = packet->getHorizAlign();
        textData->vAlign = packet->getVertAlign();
    }
    if (text) {
        // The first test keeps the subtraction from wrapping when the total is not past the start.
        // With a start of 500, a total of 510 keeps the text and 509 drops it.
        if (totalMs > text->start && totalMs - text->start > kMergeMs - 1)
            finishText(totalMs);
        else
            dropText();
    }
    // No event closes the last wipe, so it is stored here.
    finishWipe();
}

}  // namespace kel::forge
