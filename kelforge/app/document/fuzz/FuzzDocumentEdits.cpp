// Turns bytes into document operations (insert, place, move, remove from the pool or the
// layout, select, undo, redo) with a view that keeps what the hints tell it. After every
// step: the ids of hints 1 and 4 are in the pool, no id of hint 5 is, and the view's
// placements are the layout's. At the end, undoing everything empties the pool.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"

namespace {

using namespace kel::forge;
using namespace kel::forge::doc;

using SilentUi = QuietDocumentUi;

// Runs one document through operations drawn from the input and compares two accounts of what is
// placed: the set MirrorView builds from hints alone, and the placed marks of the pool entries. A
// mismatch traps, which the fuzzer sees as a crash. The steps end at 200 or when the input runs
// out; the undo history is then unwound with the same comparison after each undo. Document and
// view are new for each input, while the maker registry is shared.
void check(bool condition) {
    if (!condition) __builtin_trap();
}

class MirrorView : public View {
public:
    void onUpdate(View*, HintCode code, KelHint* hint) override {
        // A null hint or one of another kind gives null here and leaves the mirror as it was.
        const auto* update = dynamic_cast<const KelHintMediaUpdate*>(hint);
        if (!update) return;
        const KelResourcePool& pool = *update->resources;
        for (const std::uint32_t id : *update->ids) {
            switch (code) {
                case HintCode::HINT_PLACEMENTS_ADDED:
                    check(pool.count(id) == 1);
                    placed.insert(id);
                    break;
                case HintCode::HINT_RESOURCES_ADDED:
                    check(pool.count(id) == 1);
                    break;
                case HintCode::HINT_RESOURCES_DELETED:
                    check(pool.count(id) == 0);
                    // Leaving the pool also ends the placement. Erasing an id that is not in the
                    // set does nothing, so a resource that was never placed needs no special case.
                    placed.erase(id);
                    break;
                case HintCode::HINT_PLACEMENTS_REMOVED:
                    // No pool check here: a resource may leave the layout and stay in the pool.
                    placed.erase(id);
                    break;
                default:
                    break;
            }
        }
    }
    std::set<std::uint32_t> placed;
};

KelPlacementRecord request(std::uint32_t id, std::uint32_t start, std::uint32_t length,
                           std::int32_t channel) {
    KelPlacementRecord record;
    record.flags =
        KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
    record.id = id;
    record.start = start;
    record.length = length;
    // A negative channel leaves the flag off, so the record carries no channel at all.
    if (channel >= 0) {
        record.flags |= KelPlacementRecord::kChannelSet;
        record.channel = channel;
    }
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static KelMakerRegistry registry{registerResourceMakers};
    std::size_t at = 0;
    // Takes up to two bytes, high byte first, and reduces them to 0..bound-1: bytes 01 02 make
    // 258, and next(8) gives 2. Past the end of the input it yields 0, so a step begun on the last
    // byte still completes. The bound must not be zero.
    const auto next = [&](std::uint32_t bound) -> std::uint32_t {
        std::uint32_t value = 0;
        for (int i = 0; i < 2 && at < size; ++i) value = value << 8 | data[at++];
        return value % bound;
    };
    // A profile that does not exist gives the defaults.
    SilentUi ui;
    KelMixerDoc doc(ui, SettingsProfile("/nonexistent/kelforge-fuzz.ini"), registry);
    MirrorView view;
    // Attached before the first operation, since the view learns of placements only through hints.
    doc.addView(view);
    const auto poolIds = [&] {
        std::vector<std::uint32_t> ids;
        for (const auto& [id, entry] : doc.getResourcePool()) ids.push_back(id);
        return ids;
    };
    // An empty pool gives id 1 without using input, so the operations also meet an id the pool
    // does not hold.
    const auto pick = [&](const std::vector<std::uint32_t>& ids) {
        return ids.empty() ? 1u : ids[next(ids.size())];
    };

    for (int step = 0; step < 200 && at < size; ++step) {
        const std::vector<std::uint32_t> ids = poolIds();
        try {
            switch (next(8)) {
                case 0: {
                    // A text, a LED or a vibration pattern: makers that take a few bytes.
                    static constexpr std::int32_t kTypes[] = {3, 5, 6};
                    KelPlacementRecord record;
                    record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
                    record.type = kTypes[next(3)];
                    // One to eight letters, so the data is never empty.
                    const std::uint32_t length = 1 + next(8);
                    for (std::uint32_t i = 0; i < length; ++i) record.data.push_back('a' + next(26));
                    std::vector<std::uint32_t> newIds;
                    doc.addResources(record, newIds);
                    break;
                }
                case 1: {
                    const std::uint32_t id = pick(ids);
                    const auto& pool = doc.getResourcePool();
                    const auto it = pool.find(id);
                    // An entry with a known length is placed at that length; an unset length or an
                    // unknown id gets 100 to 5099.
                    const std::uint32_t length =
                        it != pool.end() && it->second->length != KelResourceInfo::kUnset ? it->second->length
                                                                                          : 100 + next(5000);
                    doc.placeResources({request(id, next(60000), length, -1)}, next(2) ? 0 : next(1000));
                    break;
                }
                case 2: {
                    std::vector<KelPlacementRecord> records;
                    const std::uint32_t count = 1 + next(3);
                    // One to three records, each picked independently, so the same id can occur
                    // twice in one move.
                    for (std::uint32_t i = 0; i < count; ++i)
                        records.push_back(
                            request(pick(ids), next(60000), 20 + next(5000), next(3) == 0 ? next(4) : -1));
                    doc.moveResources(records);
                    break;
                }
                case 3:
                    doc.removeFromPool(std::vector<std::uint32_t>{pick(ids)});
                    break;
                case 4:
                    doc.removeFromLayout(std::vector<std::uint32_t>{pick(ids), pick(ids)});
                    break;
                case 5:
                    doc.selectResource(next(2) ? &view : nullptr, pick(ids));
                    break;
                case 6:
                    doc.undo();
                    break;
                default:
                    doc.redo();
                    break;
            }
        } catch (const std::exception&) {
            // The layout refuses what it cannot do; the state must still agree below.
        }
        // Collected afresh from the pool after each step, including one that threw, so a refused
        // operation must leave hints and pool in agreement too.
        std::set<std::uint32_t> placed;
        for (const auto& [id, entry] : doc.getResourcePool())
            if (entry->placed) placed.insert(id);
        check(view.placed == placed);
    }
    // Ends only because each undo shortens the history. There is no try here: an exception from
    // undo ends the run as a failure.
    while (!doc.layout().undoHistory().empty()) {
        doc.undo();
        std::set<std::uint32_t> placed;
        for (const auto& [id, entry] : doc.getResourcePool())
            if (entry->placed) placed.insert(id);
        check(view.placed == placed);
    }
    check(doc.getResourcePool().empty());
    return 0;
}
