/*
 * Checks how a resource pool is stored and how the registry passes records and imported events to
 * its makers. The pool tests read bytes, written by writeResourcePool or put together by hand, and
 * follow ids, links and refused input. The first registry tests plug in makers that note down what
 * they are given, so the choice and order of makers can be read afterwards. The last ones use the
 * program's own registry, which is shared, so a test sets the next id before relying on it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "StoredBytes.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelDataWipe.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceMakerAnimation.h"
#include "kelforge/KelResourceMakerAudio.h"
#include "kelforge/KelResourceMakerImage.h"
#include "kelforge/KelResourceMakerLed.h"
#include "kelforge/KelResourceMakerLoop.h"
#include "kelforge/KelResourceMakerText.h"
#include "kelforge/KelResourceMakerVib.h"
#include "kelforge/KelResourceMakerVorsyn.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelEventLedCtrl.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventVibCtrl.h"
#include "testsupport/KelFixture.h"

namespace kel::forge::test {
namespace {

// Stores the entry under the same number as its own id, which the links between entries depend on.
// The type stays 5 whatever data is passed. emplace does not replace an entry that is already
// there, so callers use a new id each time.
void addEntry(KelResourcePool& pool, std::uint32_t id, std::unique_ptr<KelData> data,
              std::uint32_t linkedId = 0) {
    auto entry = std::make_unique<KelResourceInfo>();
    entry->id = id;
    entry->linkedId = linkedId;
    entry->name = "entry " + std::to_string(id);
    entry->type = 5;
    entry->data = std::move(data);
    pool.emplace(id, std::move(entry));
}

// Reads under the current version. The cursor is local, so callers judge a read by the pool, the
// next id or the error raised, and not by how far it got.
void readPool(KelMakerRegistry& registry, KelResourcePool& pool, const Bytes& bytes) {
    BytePtr pos = bytes.data();
    registry.readResourcePool(pool, pos, bytes.data() + bytes.size(), kWorkspaceVersion);
}

// One entry in stored form, an LED or animation data object after it.
StoredBytes& storedEntry(StoredBytes& s, std::uint32_t id, std::uint32_t linked, int dataType) {
    // Appends to the caller's bytes, so the entry count has to be written first. The order is
    // fixed: eight integers beginning with the id and linked id, the flag byte, then the name. The
    // data after it begins with its own type number.
    s.i32(id).i32(linked).i32(5).i32(0).i32(0).i32(10).i32(10).i32(0).byte(1).str("e");
    // 5 writes an LED and 2 an animation frame. A number that no branch handles leaves the entry
    // without data.
    if (dataType == 5) s.i32(5).i32(3);
    if (dataType == 1) s.i32(1).i32(0).i32(0).raw({}).i32(0).i32(5).i32(0);
    if (dataType == 2) s.i32(2).i32(0).byte(0).i32(2).i32(2).i32(0).i32(0);
    return s;
}

TEST(Pool, WritesIdsInOrderAndLinksFramesOnRead) {
    KelResourcePool pool;
    addEntry(pool, 5, std::make_unique<KelDataLED>());
    auto animation = std::make_unique<KelDataAnimation>();
    addEntry(pool, 9, std::move(animation));
    // Linked to entry 9, the animation. Writing numbers the entries anew, so 5, 9 and 12 become 1,
    // 2 and 3, and the link has to change from 9 to 2 with them.
    addEntry(pool, 12, std::make_unique<KelDataAnimationFrame>(), 9);
    Bytes out;
    KelMakerRegistry::writeResourcePool(out, pool);

    KelMakerRegistry registry;
    KelResourcePool read;
    readPool(registry, read, out);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read.begin()->first, 1u);
    EXPECT_EQ(read.at(3)->linkedId, 2u);
    auto* frame = dynamic_cast<KelDataAnimationFrame*>(read.at(3)->data.get());
    ASSERT_NE(frame, nullptr);
    // The parent is the very object that entry 2 owns, not a copy, so the frame's pointer is good
    // only as long as that entry keeps its data.
    EXPECT_EQ(frame->parent(), read.at(2)->data.get());
    EXPECT_EQ(registry.nextResourceId(), 4u);

    // The ids already run from 1 to 3, so a second write has nothing to renumber and must give the
    // same bytes.
    Bytes again;
    KelMakerRegistry::writeResourcePool(again, read);
    EXPECT_EQ(again, out);
}

TEST(Pool, EmptyPoolAndIgnoredCount) {
    Bytes empty;
    KelMakerRegistry::writeResourcePool(empty, {});
    // An empty pool is nothing but its count, 0 in four bytes.
    EXPECT_EQ(empty, (Bytes{0, 0, 0, 0}));
    KelMakerRegistry registry;
    // Starts at 40 to show that a read replaces the counter and does not just raise it: an empty
    // pool puts it back to 1.
    registry.setNextResourceId(40);
    KelResourcePool pool;
    readPool(registry, pool, empty);
    EXPECT_TRUE(pool.empty());
    EXPECT_EQ(registry.nextResourceId(), 1u);

    StoredBytes s;
    // The count promises three entries but two follow. Reading stops where the data ends and keeps
    // both, without an error.
    s.i32(3);
    storedEntry(s, 1, 0, 5);
    storedEntry(s, 2, 0, 5);
    readPool(registry, pool, s.get());
    EXPECT_EQ(pool.size(), 2u);
}

TEST(Pool, FlagAndNameRunningToTheEndAreRefused) {
    // Ends right behind the flag byte, so not even the length of a name is left to read.
    StoredBytes flagOnly;
    flagOnly.i32(1).i32(1).i32(0).i32(5).i32(0).i32(0).i32(10).i32(10).i32(0).byte(1);
    // All three bytes of the name are present, yet the entry is refused because the data ends with
    // them and nothing can follow the name.
    StoredBytes nameToEnd;
    nameToEnd.i32(1).i32(1).i32(0).i32(5).i32(0).i32(0).i32(10).i32(10).i32(0).byte(1).i32(3).bytes(
        {'a', 'b', 'c'});
    StoredBytes hugeName;
    // The name claims 0xFFFFFFFF bytes and has one. A bounds check that adds the length to a
    // position in 32 bits would miss this, as 0xFFFFFFFF + 1 wraps to 0.
    hugeName.i32(1)
        .i32(1)
        .i32(0)
        .i32(5)
        .i32(0)
        .i32(0)
        .i32(10)
        .i32(10)
        .i32(0)
        .byte(1)
        .i32(0xFFFFFFFF)
        .byte('a');
    KelMakerRegistry registry;
    for (const auto& [bytes, id] :
         {std::pair{flagOnly.get(), msg::kFlagPastEnd}, std::pair{nameToEnd.get(), msg::kNamePastEnd},
          std::pair{hugeName.get(), msg::kNamePastEnd}}) {
        KelResourcePool pool;
        // The bytes are captured under their own name because C++17 does not let a lambda capture
        // a structured binding directly. The id is used outside the lambda and needs no capture.
        EXPECT_EQ(errorId([&, bytes = bytes] { readPool(registry, pool, bytes); }), id);
    }
}

TEST(Pool, LinksToMissingOrNonAnimationEntriesStayUnlinked) {
    StoredBytes s;
    s.i32(3);
    storedEntry(s, 1, 0, 5);
    // A link that leads nowhere useful is no error: both frames are still read and stay in the
    // pool under their ids.
    storedEntry(s, 2, 1, 2);   // frame linked to an LED
    storedEntry(s, 3, 77, 2);  // frame linked to nothing
    KelMakerRegistry registry;
    KelResourcePool pool;
    readPool(registry, pool, s.get());
    for (std::uint32_t id : {2u, 3u}) {
        auto* frame = dynamic_cast<KelDataAnimationFrame*>(pool.at(id)->data.get());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->parent(), nullptr);
        // Without a parent the decode time is 0, so callers may ask a frame for it before knowing
        // whether it is linked.
        EXPECT_EQ(frame->getDecodeTimeMs(), 0);
    }
}

TEST(Pool, DuplicateIdIsRefusedAndNextIdFollowsTheLargestId) {
    StoredBytes twice;
    twice.i32(2);
    storedEntry(twice, 4, 0, 5);
    storedEntry(twice, 4, 0, 5);
    KelMakerRegistry registry;
    KelResourcePool pool;
    // The first entry 4 is already in the pool when the second is refused. A failed read is not
    // rolled back, so the pool keeps that one entry.
    EXPECT_EQ(errorId([&] { readPool(registry, pool, twice.get()); }), msg::kDuplicateId);
    EXPECT_EQ(pool.size(), 1u);

    // A pool with a gap: new ids must not land on stored ones.
    StoredBytes gap;
    gap.i32(2);
    storedEntry(gap, 1, 0, 5);
    storedEntry(gap, 7, 0, 5);
    KelResourcePool gapped;
    readPool(registry, gapped, gap.get());
    // The next id is the largest stored id plus one, 7 + 1 = 8. Counting entries would give 3 and
    // run into the stored 7 later.
    EXPECT_EQ(registry.nextResourceId(), 8u);
}

// A maker that notes its calls in a log shared with other makers, so one list shows the order
// across all of them. The log is held by reference and has to live as long as the makers are
// called. Whether it accepts a record is fixed when it is built.
class TestMaker : public KelResourceMaker {
public:
    TestMaker(std::string name, std::vector<std::string>& log, bool accepting)
        : m_name(std::move(name)), m_log(log), m_accepting(accepting) {}
    // Reports id 0 and adds nothing to the pool. That is enough to show that the call arrived, but
    // a test that looks at ids afterwards has to clear the list first.
    void insertResource(KelResourcePool& pool, const KelPlacementRecord&, KelWorkspaceSettings&,
                        std::vector<std::uint32_t>& newIds) override {
        m_log.push_back("insert " + m_name);
        newIds.push_back(0);
    }
    void makeResources(KelResourcePool&, const KelEventsByTrack& events, std::uint32_t, KelWorkspaceSettings&,
                       const kel::model::KelChunkList&) override {
        m_log.push_back("make " + m_name);
    }
    bool accepts(const KelPlacementRecord&, const KelWorkspaceSettings&) override { return m_accepting; }
    void makeEvents(const std::vector<const KelResourceInfo*>&, const KelWorkspaceSettings&,
                    kel::model::KelFile&) override {}
    // Passes the call on to the base class after logging, so the real counter is still reset.
    void resetNameCounter() override {
        m_log.push_back("reset " + m_name);
        KelResourceMaker::resetNameCounter();
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    bool m_accepting;
};

TEST(Registry, AllMakersWalksGroupsInKeyOrder) {
    std::vector<std::string> log;
    // Vib is registered after Text but belongs to group 1, so it is walked before Text in group 2.
    // Within a group the order of registration holds.
    KelMakerRegistry registry([&](KelMakerRegistry& r) {
        for (const auto& [name, group] :
             {std::pair{"Animation", 0}, std::pair{"Audio", 0}, std::pair{"Vorsyn", 0}, std::pair{"Image", 0},
              std::pair{"Led", 1}, std::pair{"Loop", 1}, std::pair{"Text", 2}, std::pair{"Vib", 1}})
            r.addMaker(std::make_unique<TestMaker>(
                           name, log, std::string(name) == "Text" || std::string(name) == "Loop"),
                       {}, {}, group);
    });
    registry.setNextResourceId(9);
    registry.resetMakers();
    EXPECT_EQ(log, (std::vector<std::string>{"reset Animation", "reset Audio", "reset Vorsyn", "reset Image",
                                             "reset Led", "reset Loop", "reset Vib", "reset Text"}));
    // Resetting the makers also puts the id counter back, here from 9 to 1.
    EXPECT_EQ(registry.nextResourceId(), 1u);

    log.clear();
    KelResourcePool pool;
    KelWorkspaceSettings settings;
    std::vector<std::uint32_t> ids;
    // Loop and Text would both accept the record. Loop comes first in the walk and takes it alone,
    // so a maker that accepts everything belongs at the end.
    registry.insertThroughMakers(pool, {}, settings, ids, kWorkspaceVersion);
    EXPECT_EQ(log, std::vector<std::string>{"insert Loop"});
}

TEST(Registry, PoolEntryRecordsTakeNewIdsOrFallThrough) {
    std::vector<std::string> log;
    KelMakerRegistry registry([&](KelMakerRegistry& r) {
        r.addMaker(std::make_unique<TestMaker>("Text", log, true), {26, 32}, {3, 4}, 2);
    });
    KelResourcePool pool;
    addEntry(pool, 1, std::make_unique<KelDataLED>());
    registry.setNextResourceId(2);
    KelWorkspaceSettings settings;

    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kPoolEntry | KelPlacementRecord::kTypeSet;
    StoredBytes known;
    // Id 1 is already in the pool, so the stored entry is not added and the record goes on to the
    // makers. The fresh entry further down differs from this one only in its id.
    storedEntry(known, 1, 0, 5);
    record.data = known.get();
    std::vector<std::uint32_t> ids;
    registry.insertThroughMakers(pool, record, settings, ids, kWorkspaceVersion);
    EXPECT_EQ(log, std::vector<std::string>{"insert Text"});

    StoredBytes fresh;
    storedEntry(fresh, 30, 0, 5);
    record.data = fresh.get();
    // TestMaker left a 0 in the list, which would otherwise stand before the new id.
    ids.clear();
    registry.insertThroughMakers(pool, record, settings, ids, kWorkspaceVersion);
    // The pool has no entry 30, so the stored entry is taken in, but under the registry's next id,
    // 2, and not under its own.
    ASSERT_EQ(ids, std::vector<std::uint32_t>{2});
    EXPECT_FALSE(pool.at(2)->placed);
    // The log has not grown, so no maker was asked to insert the fresh entry.
    EXPECT_EQ(log.size(), 1u);
}

// Writes down each event it receives as "track:kind@time".
class RecordingMaker : public TestMaker {
public:
    // Built as not accepting, since it is meant for imported events and not for placement records.
    RecordingMaker(std::string name, std::vector<std::string>& log)
        : TestMaker(std::move(name), log, false) {}
    void makeResources(KelResourcePool&, const KelEventsByTrack& events, std::uint32_t totalMs,
                       KelWorkspaceSettings&, const kel::model::KelChunkList&) override {
        // The events belong to someone else, so they are written down as text during the call and
        // no pointer to them is kept. The first number is the track's index in the list received.
        for (std::size_t t = 0; t < events.size(); ++t)
            for (const kel::model::KelEvent* event : events[t])
                received.push_back(std::to_string(t) + ":" + std::to_string(event->getType()) + "@" +
                                   std::to_string(event->getTime()));
        total = totalMs;
    }
    std::vector<std::string> received;
    std::uint32_t total = 0;
};

TEST(Registry, ImportedEventsReachEveryMakerOfTheirKindWithTheirTimes) {
    using kel::model::KelEvent;
    // Until a timing event comes, a tick is 10 ms.
    const auto file = [] {
        kel::model::KelFile made;
        made.tracks.resize(2);
        const auto add = [&](std::size_t track, std::unique_ptr<KelEvent> event, int delta) {
            event->setDeltaTime(delta);
            made.tracks[track].push_back(std::move(event));
        };
        // Deltas add up within each track, also over notes that no maker takes. In track 0 the
        // vibration is at 0 + 2 + 3 = 5 ticks, which is 50 ms; track 1 starts again at 0 and has
        // its vibration at 1 tick, 10 ms.
        add(0, std::make_unique<kel::model::KelEventLedCtrl>(), 0);
        add(0, std::make_unique<kel::model::KelEventNote>(), 2);
        add(0, std::make_unique<kel::model::KelEventVibCtrl>(), 3);
        add(1, std::make_unique<kel::model::KelEventVibCtrl>(), 1);
        add(1, std::make_unique<kel::model::KelEventNote>(), 1);
        return made;
    };
    const std::vector<std::pair<const char*, bool>> paths = {{"copy", false}, {"in place", true}};
    for (const auto& [path, inPlace] : paths) {
        SCOPED_TRACE(path);
        std::vector<std::string> log;
        RecordingMaker* led = nullptr;
        RecordingMaker* vib = nullptr;
        KelMakerRegistry registry([&](KelMakerRegistry& r) {
            // addMaker returns the maker that the registry now owns, so the cast back to the type
            // just built is valid. The pointer may be used until the registry goes at the end of
            // this pass.
            led = static_cast<RecordingMaker*>(&r.addMaker(std::make_unique<RecordingMaker>("Led", log),
                                                           {KelEvent::kTypeLedCtrl, KelEvent::kTypeVibCtrl},
                                                           {}, 1));
            vib = static_cast<RecordingMaker*>(
                &r.addMaker(std::make_unique<RecordingMaker>("Vib", log), {KelEvent::kTypeVibCtrl}, {}, 1));
        });
        // Each pass needs a new model, because importing in place takes events out of it.
        kel::model::KelFile source = file();
        KelResourcePool pool;
        KelWorkspaceSettings settings;
        std::map<int, std::uint32_t> unmatched;
        if (inPlace)
            registry.importKelEventsInPlace(pool, source, settings, unmatched, nullptr);
        else
            registry.importKelEvents(pool, source, settings, unmatched, nullptr);
        const auto at = [](int ticks) { return std::to_string(ticks * 10); };
        // Led is registered for both kinds and Vib for one, so each vibration event has two
        // takers. The first maker served must not use the event up.
        EXPECT_EQ(led->received, (std::vector<std::string>{"0:28@0", "0:29@" + at(5), "1:29@" + at(1)}));
        EXPECT_EQ(vib->received, (std::vector<std::string>{"0:29@" + at(5), "1:29@" + at(1)}));
        EXPECT_EQ(led->total, vib->total);
        // The two notes have no maker and are counted under their type, over both tracks together.
        EXPECT_EQ(unmatched, (std::map<int, std::uint32_t>{{KelEvent::kTypeNote, 2}}));
        // What no maker took stays in the model; a copied model is left whole.
        const std::vector<std::size_t> left = {source.tracks[0].size(), source.tracks[1].size()};
        // In place, one note is left in each track. The copying import leaves all 3 and 2 events
        // where they were.
        EXPECT_EQ(left, (inPlace ? std::vector<std::size_t>{1, 1} : std::vector<std::size_t>{3, 2}));
        // Taking events out must close the gaps, since code that walks a track follows each
        // pointer without testing it.
        for (const auto& track : source.tracks)
            for (const auto& event : track) ASSERT_TRUE(event);
    }
}

TEST(Registry, NoAcceptingMakerRaises10171) {
    std::vector<std::string> log;
    KelMakerRegistry registry([&](KelMakerRegistry& r) {
        // One maker is present but refuses, so the error comes from the refusal and not from an
        // empty registry.
        r.addMaker(std::make_unique<TestMaker>("Led", log, false), {28}, {5}, 1);
    });
    KelResourcePool pool;
    KelWorkspaceSettings settings;
    std::vector<std::uint32_t> ids;
    EXPECT_EQ(errorId([&] { registry.insertThroughMakers(pool, {}, settings, ids, kWorkspaceVersion); }),
              msg::kNoContent);
    // Nothing may be reported as new when the request has failed.
    EXPECT_TRUE(ids.empty());
}

// The registry the program uses: makers offered records in allMakers order (vibration before
// text, which takes what nobody else does) and given imported events in registration order
// (text before vibration, so that imported texts take the lower ids).
TEST(Registry, TheProgramsRegistryHasItsMakersInBothOrders) {
    KelMakerRegistry& registry = KelMakerRegistry::instance();
    const auto nameOf = [](const KelResourceMaker* maker) -> std::string {
        if (dynamic_cast<const KelResourceMakerAnimation*>(maker)) return "Animation";
        if (dynamic_cast<const KelResourceMakerAudio*>(maker)) return "Audio";
        if (dynamic_cast<const KelResourceMakerVorsyn*>(maker)) return "Vorsyn";
        if (dynamic_cast<const KelResourceMakerImage*>(maker)) return "Image";
        if (dynamic_cast<const KelResourceMakerLed*>(maker)) return "Led";
        if (dynamic_cast<const KelResourceMakerLoop*>(maker)) return "Loop";
        if (dynamic_cast<const KelResourceMakerVib*>(maker)) return "Vib";
        if (dynamic_cast<const KelResourceMakerText*>(maker)) return "Text";
        // A maker of an unknown class shows up as "?" in the list, so adding one to the registry
        // makes the comparison fail until it is named here.
        return "?";
    };
    std::vector<std::string> offered;
    for (const KelResourceMaker* maker : registry.allMakers()) offered.push_back(nameOf(maker));
    EXPECT_EQ(offered, (std::vector<std::string>{"Animation", "Audio", "Vorsyn", "Image", "Led", "Loop",
                                                 "Vib", "Text"}));

    kel::model::KelFile file;
    // The vibration at 0 comes before the text at 100, so ids given out by time would put it
    // first. The expected order, text first, can only come from the order of the makers.
    file.parse(kel::testsupport::KelFixture::placed(5, 30).vibrationAt(0, true, 1).textAt(100, "Hi").bytes());
    KelResourcePool pool;
    KelWorkspaceSettings settings;
    settings.majorVersion = 5;
    settings.minorVersion = 30;
    std::map<int, std::uint32_t> unmatched;
    registry.importKelEvents(pool, file, settings, unmatched, nullptr);
    std::vector<int> typesById;
    // Relies on the pool being walked in id order. Only the types are compared, because the ids
    // depend on where the shared registry's counter stands.
    for (const auto& [id, entry] : pool) typesById.push_back(entry->type);
    EXPECT_EQ(typesById, (std::vector<int>{static_cast<int>(KelLayoutType::Text),
                                           static_cast<int>(KelLayoutType::Vibrate)}));
}

// A copy request duplicates the whole entry through whichever maker takes its type: timeline
// place and linked id included, a clone of the data, a new id, not placed.
TEST(Registry, CopyRequestsDuplicateTheWholeEntry) {
    KelMakerRegistry& registry = KelMakerRegistry::instance();
    KelWorkspaceSettings settings;
    settings.majorVersion = 5;
    settings.minorVersion = 30;
    // Keeps a function and not an object, because each entry takes ownership of the data made for
    // it.
    struct Case {
        KelLayoutType type;
        std::function<std::unique_ptr<KelData>()> data;
    };
    const Case cases[] = {
        {KelLayoutType::Wave, [] { return std::make_unique<KelDataAudio>(); }},
        {KelLayoutType::Midi, [] { return std::make_unique<KelDataVorsyn>(); }},
        {KelLayoutType::Image, [] { return std::make_unique<KelDataPicture>(); }},
        {KelLayoutType::Text, [] { return std::make_unique<KelDataText>(); }},
        {KelLayoutType::Wipe, [] { return std::make_unique<KelDataWipe>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        KelResourcePool pool;
        auto entry = std::make_unique<KelResourceInfo>();
        entry->id = 7;
        // There is no entry 3 in this pool. The copy has to carry the number over as it is,
        // without looking it up.
        entry->linkedId = 3;
        entry->name = "source";
        entry->type = static_cast<int>(c.type);
        // The channel and the times all differ from one another, so a copy that mixes up two
        // fields is noticed.
        entry->channel = 2;
        entry->start = 100;
        entry->end = 600;
        entry->length = 500;
        entry->lead = 40;
        entry->placed = true;
        entry->data = c.data();
        // Has to be taken before the entry is moved into the pool. The move does not relocate the
        // data, so the address is still good for the comparison below.
        const KelData* original = entry->data.get();
        pool.emplace(7, std::move(entry));
        // Set for each case because the registry is shared: the copy then gets id 20 whatever ran
        // before.
        registry.setNextResourceId(20);

        KelPlacementRecord record;
        // Without kPoolEntry the record carries no stored entry but names one in the pool through
        // its id.
        record.flags = KelPlacementRecord::kIdSet | KelPlacementRecord::kTypeSet;
        record.id = 7;
        record.type = static_cast<int>(c.type);
        std::vector<std::uint32_t> ids;
        registry.insertThroughMakers(pool, record, settings, ids, kWorkspaceVersion);
        ASSERT_EQ(ids, std::vector<std::uint32_t>{20});
        const KelResourceInfo& copy = *pool.at(20);
        EXPECT_EQ(copy.id, 20u);
        EXPECT_EQ(copy.linkedId, 3u);
        EXPECT_EQ(copy.name, "source");
        EXPECT_EQ(copy.type, static_cast<int>(c.type));
        EXPECT_EQ(copy.channel, 2);
        EXPECT_EQ(copy.start, 100u);
        EXPECT_EQ(copy.end, 600u);
        EXPECT_EQ(copy.length, 500u);
        EXPECT_EQ(copy.lead, 40u);
        EXPECT_FALSE(copy.placed);
        // Has to stop the test here, because the lines below follow the pointer.
        ASSERT_TRUE(copy.data);
        EXPECT_NE(copy.data.get(), original);
        const auto& copied = *copy.data;
        // typeid gives the run-time class of a polymorphic object, so this shows that the clone
        // has the same class as the source and is not some other kind of data.
        EXPECT_EQ(typeid(copied), typeid(*original));

        // A copy of no entry, or of an entry of another type, makes nothing.
        record.id = 99;
        // The list still holds the 20 from the successful copy. Cleared, it shows afterwards that
        // the refused request reported no id.
        ids.clear();
        EXPECT_EQ(
            errorId([&] { registry.insertThroughMakers(pool, record, settings, ids, kWorkspaceVersion); }),
            msg::kNoPoolEntry);
        EXPECT_TRUE(ids.empty());
    }
}

}  // namespace
}  // namespace kel::forge::test
