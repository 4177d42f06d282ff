// The pool view without widgets over a real document: pages per format version, the fixed
// lists, the hints, the context menu, Copy and Paste, Delete with linked entries, Edit Text,
// dropped files and a click that selects in every view.

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <stdexcept>

#include "ResPoolSupport.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataText.h"
#ifdef KEL_HAVE_MORPH_WRITER
#include "MorphWriter.h"
#endif
#include "kelforgeviews/CTimelineWnd.h"
#include "kelforgeviews/KelViewLayout.h"
#include "kelforgeviews/PastedData.h"
#include "kelforgeviews/ResPool.h"
#include "kelforgeviews/ResourceToken.h"

namespace kel::forge::views::test::res_pool_test {
namespace {

using doc::HintCode;
using Ids = std::vector<std::uint32_t>;

class RecordingHost : public ResPoolHost {
public:
    void sheetChanged() override { ++sheetChanges; }
    void selectionChanged(std::int32_t type, bool scroll) override { selections.push_back({type, scroll}); }
    void listReset(std::int32_t type) override { resets.push_back(type); }
    std::optional<std::string> askText(const std::string& caption, const std::string& text) override {
        asked.push_back({caption, text});
        // Unset means the user cancelled; a string is the text entered, even if it equals the old
        // one.
        return answer;
    }

    int sheetChanges = 0;
    std::vector<std::int32_t> resets;
    std::vector<std::pair<std::int32_t, bool>> selections;
    std::vector<std::pair<std::string, std::string>> asked;
    std::optional<std::string> answer;
};

// The base is complete, with version "0530" set, before the pool view is built, so the view starts
// with the full set of pages.
struct PoolFixture : DocFixture {
    PoolFixture() : pool(doc, host) {
        doc.addView(pool);
        doc.addView(others);
    }
    ~PoolFixture() {
        // Both views are destroyed before the document in the base, so they have to leave its list
        // of views here; otherwise it would hold pointers to dead views.
        doc.removeView(others);
        doc.removeView(pool);
    }
    std::vector<std::string> names(std::int32_t type) const {
        std::vector<std::string> out;
        // The type must have a page at the current version: page() gives null for one that has
        // left, and this does not check.
        for (const ResPoolItem& item : pool.page(type)->items) out.push_back(item.name);
        return out;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const std::int32_t type : pool.sheet()) out.push_back(pool.page(type)->title);
        return out;
    }
    // setVersion sends no hint, so this has to follow it before the pages change.
    void settingsChanged() { doc.updateAllViews(nullptr, HintCode::HINT_SETTINGS_CHANGED); }

    RecordingHost host;
    ResPool pool;
    SelectionLog others;
};

// In sheet order, which is types 0 to 7 and then 9; there is no page for type 8.
const std::vector<std::string> kAllTitles = {"MIDI", "Image",   "Wave",      "Text", "Wipe",
                                             "LED",  "Vibrate", "Animation", "Loops"};

TEST(ResPoolTest, AQImageBecomesTheSameColoursAt24Bits) {
    QImage image(3, 2, QImage::Format_ARGB32);
    // The alpha values differ on purpose. They are dropped, not blended: 0x80FF0000 must come out
    // as FF0000, and the fully transparent 0x000000FF as 0000FF.
    const QRgb colours[] = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0xFF123456, 0xFFFFFFFF, 0xFF000000};
    // Fills row by row: i = 4 lands at x = 1, y = 1.
    for (int i = 0; i < 6; ++i) image.setPixel(i % 3, i / 3, colours[i]);
    const kel::imagecodec::KelImage picture = kelImageFromQImage(image);
    ASSERT_EQ(picture.width(), 3u);
    ASSERT_EQ(picture.height(), 2u);
    EXPECT_EQ(picture.bitsPerPixel(), 24u);
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(picture.pixel(i % 3, i / 3), colours[i] & 0xFFFFFF) << i;
    // A null image gives an empty picture instead of failing.
    EXPECT_EQ(kelImageFromQImage(QImage()).width(), 0u);
}

// One picture on the clipboard, pasted into the pool and into the layout view: the same
// resource both ways.
TEST(ResPoolTest, APastedPictureIsTheSameResourceInThePoolAndTheLayout) {
    PoolFixture f;
    KelViewLayout layout(f.doc);
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    // One differing pixel in the plain fill makes the bytes depend on row order, so the two ways
    // in cannot match by both storing a flat colour.
    image.setPixel(2, 1, qRgb(250, 0, 0));
    QMimeData clip;
    clip.setImageData(image);
    // Takes the pool's last entry as the newest. The result is null for an empty pool and for an
    // entry that is no picture, so the asserts catch both.
    const auto lastPicture = [&]() -> const KelDataPicture* {
        const auto& pool = f.doc.getResourcePool();
        return pool.empty() ? nullptr
                            : dynamic_cast<const KelDataPicture*>(pool.rbegin()->second->data.get());
    };
    const std::size_t before = f.poolSize();
    ASSERT_TRUE(f.pool.paste(clip));
    ASSERT_EQ(f.poolSize(), before + 1);
    const KelDataPicture* pooled = lastPicture();
    ASSERT_NE(pooled, nullptr);
    ASSERT_TRUE(layout.dropData(clip, QPoint(0, 0), false));
    // The same picture again makes a second resource; it is not merged with the first. The earlier
    // pointer stays usable because each entry holds its data through a pointer of its own.
    ASSERT_EQ(f.poolSize(), before + 2);
    const KelDataPicture* laid = lastPicture();
    ASSERT_NE(laid, nullptr);
    EXPECT_EQ(laid->format(), pooled->format());
    EXPECT_TRUE(std::equal(laid->encoded().begin(), laid->encoded().end(), pooled->encoded().begin(),
                           pooled->encoded().end()));
    EXPECT_EQ(f.doc.getResourcePool().rbegin()->second->type, 1);
}

TEST(ResPoolTest, FixedListsHoldTheirItemsInOrder) {
    struct Row {
        std::int32_t type;
        std::vector<std::string> texts;
        // Runs parallel to texts: the value at an index belongs to the text at that index. The
        // values need not follow the position, as "N Bytes" is third but carries 0.
        std::vector<std::int32_t> data;
        bool swatches;
    };
    const Row rows[] = {
        {5,
         {"Dark Black", "Dark Blue", "Dark Green", "Dark Cyan", "Dark Red", "Dark Purple", "Dark Yellow",
          "Dark White", "Bright Black", "Bright Blue", "Bright Green", "Bright Cyan", "Bright Red",
          "Bright Purple", "Bright Yellow", "Bright White"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         true},
        {6, {"Pattern 1", "Pattern 2", "Pattern 3", "Pattern 4"}, {0, 1, 2, 3}, true},
        {4, {"1 Byte", "2 Bytes", "N Bytes"}, {1, 2, 0}, false},
        {9,
         {"Loop 2 times", "Loop 3 times", "Loop 4 times", "Loop N times", "Infinite Loop"},
         {2, 3, 4, 0, -1},
         false},
    };
    PoolFixture f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        const ResPoolPage* page = f.pool.page(row.type);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->items.size(), row.texts.size());
        for (std::size_t i = 0; i < row.texts.size(); ++i) {
            EXPECT_EQ(page->items[i].name, row.texts[i]);
            EXPECT_EQ(page->items[i].data, row.data[i]);
            // Items with a swatch use their own position as the image index, so "Bright Red" at 12
            // has image 12; the others have -1 for none.
            EXPECT_EQ(page->items[i].image, row.swatches ? static_cast<int>(i) : -1);
        }
    }
    // At "0200" the Loops list is not filled, even once its page comes back.
    DocFixture first;
    // Set before the view is built, because the constructor decides which pages exist from the
    // version it finds.
    first.setVersion("0200");
    RecordingHost host;
    ResPool old(first.doc, host);
    EXPECT_EQ(old.page(9), nullptr);
    EXPECT_EQ(old.page(5)->items.size(), 16u);
}

TEST(ResPoolTest, PagesLeaveAtTheFirstVersionAndComeBackInTypeOrder) {
    PoolFixture f;
    EXPECT_EQ(f.pool.sheet(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 9}));
    EXPECT_EQ(f.titles(), kAllTitles);
    // A new view starts on the last page of its sheet: 9 here, and 6 for the view made at "0200"
    // below.
    EXPECT_EQ(f.pool.activeType(), 9);
    // Adding the text brings its page forward, so the active type is 3 from here on. The entry
    // also shows later that a page which stays keeps its items.
    const std::uint32_t text = f.addText("kept");
    f.setVersion("0200");
    f.settingsChanged();
    EXPECT_EQ(f.pool.sheet(), (std::vector<std::int32_t>{0, 1, 3, 4, 5, 6}));
    // The active Loops page went: another takes its place.
    EXPECT_EQ(f.pool.activeType(), 3);
    // A settings hint that leaves the set of pages as it was must not tell the host that the sheet
    // changed.
    const int changes = f.host.sheetChanges;
    f.settingsChanged();
    EXPECT_EQ(f.host.sheetChanges, changes);
    // A version other than the one before is enough to bring the pages back: "0401" gives the same
    // nine as "0530". They return to their places in type order, not at the end.
    f.setVersion("0401");
    f.settingsChanged();
    EXPECT_EQ(f.pool.sheet(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 9}));
    EXPECT_EQ(f.titles(), kAllTitles);
    EXPECT_EQ(f.pool.activeType(), 3);
    EXPECT_EQ(f.names(3), (std::vector<std::string>{f.entry(text).name}));
    EXPECT_EQ(f.pool.page(9)->items.size(), 5u);

    // A view made at "0200" never has those pages and lists nothing of their types.
    DocFixture first;
    first.setVersion("0200");
    RecordingHost host;
    ResPool old(first.doc, host);
    EXPECT_EQ(old.sheet(), (std::vector<std::int32_t>{0, 1, 3, 4, 5, 6}));
    EXPECT_EQ(old.activeType(), 6);
    KelResourcePool pool;
    // Entries 1 and 2 are of types without a page in this view and must be skipped without harm;
    // only entry 3, a text, is listed.
    for (const auto& [id, type] :
         std::vector<std::pair<std::uint32_t, std::int32_t>>{{1, 2}, {2, 7}, {3, 3}}) {
        auto e = std::make_unique<KelResourceInfo>();
        e->id = id;
        e->type = type;
        e->name = "n" + std::to_string(id);
        pool[id] = std::move(e);
    }
    const Ids ids = {1, 2, 3};
    doc::KelHintMediaUpdate added(pool, ids, 0);
    old.onUpdate(nullptr, HintCode::HINT_RESOURCES_ADDED, &added);
    EXPECT_EQ(old.page(3)->items.size(), 1u);
    first.setVersion("0530");
    old.onUpdate(nullptr, HintCode::HINT_SETTINGS_CHANGED, nullptr);
    // Unlike the first view, whose pages were only put away, this one never made pages 2, 7 and 9,
    // so a later version has nothing to bring back.
    EXPECT_EQ(old.sheet(), (std::vector<std::int32_t>{0, 1, 3, 4, 5, 6}));
    EXPECT_EQ(old.page(2), nullptr);
}

// The state the hints change: the active page, and each page's names and selection.
struct PoolState {
    std::int32_t active;
    std::vector<std::string> text;
    int textSelected;
    std::vector<std::string> image;
    int imageSelected;
    // A count is enough: the LED list is fixed, so it must stay at 16 even when an LED entry is
    // added.
    std::size_t led;
};

// Reads pages 1, 3 and 5, which must exist; they do at every version used in these tests.
PoolState stateOf(const ResPool& pool) {
    const auto names = [&](std::int32_t type) {
        std::vector<std::string> out;
        for (const ResPoolItem& item : pool.page(type)->items) out.push_back(item.name);
        return out;
    };
    return {pool.activeType(),         names(3), pool.page(3)->selected, names(1), pool.page(1)->selected,
            pool.page(5)->items.size()};
}

TEST(ResPoolTest, EveryHintChangesTheListsAsTold) {
    struct Row {
        const char* name;
        HintCode code;
        Ids ids;
        // The hint's select flag: 1 lets added entries bring a page forward, 0 leaves the active
        // page alone.
        std::uint8_t select;
        std::uint32_t shown;  // hint 6: the entry
        PoolState after;
    };
    // Before each row: texts 1 "one" and 2 "two", picture 3, the first text selected, the
    // Text page active. Id 99 is not in the pool; 4 is an LED entry.
    const std::vector<std::string> both = {"one", "two"};
    // Only the first id of a change can move the selection: {99, 2} renames text 2 but keeps 0
    // selected, while {2} selects 1. An add with the flag moves to the page of the last id, here
    // picture 6, without selecting it. Deleting the selected text leaves -1; the selection does
    // not pass to the neighbour. Showing an entry also clears the selection on the page left
    // behind.
    const Row rows[] = {
        {"placements removed", HintCode::HINT_PLACEMENTS_REMOVED, {1}, 0, 0, {3, both, -1, {"pic"}, -1, 16}},
        {"selection cleared", HintCode::HINT_SELECTION_CLEARED, {}, 0, 0, {3, both, -1, {"pic"}, -1, 16}},
        {"renamed, unknown first",
         HintCode::HINT_RESOURCES_CHANGED,
         {99, 2},
         0,
         0,
         {3, {"one", "zwei"}, 0, {"pic"}, -1, 16}},
        {"renamed, selected",
         HintCode::HINT_RESOURCES_CHANGED,
         {2},
         0,
         0,
         {3, {"one", "zwei"}, 1, {"pic"}, -1, 16}},
        {"added",
         HintCode::HINT_RESOURCES_ADDED,
         {99, 4, 5},
         0,
         0,
         {3, {"one", "two", "three"}, 0, {"pic"}, -1, 16}},
        {"added, selecting",
         HintCode::HINT_RESOURCES_ADDED,
         {5, 6},
         1,
         0,
         {1, {"one", "two", "three"}, 0, {"pic", "pic2"}, -1, 16}},
        {"deleted", HintCode::HINT_RESOURCES_DELETED, {99, 1}, 0, 0, {3, {"two"}, -1, {"pic"}, -1, 16}},
        {"picture shown", HintCode::HINT_RESOURCE_SELECTED, {}, 0, 3, {1, both, -1, {"pic"}, 0, 16}},
        {"LED shown", HintCode::HINT_RESOURCE_SELECTED, {}, 0, 4, {5, both, -1, {"pic"}, -1, 16}},
        {"contents cleared", HintCode::HINT_CONTENTS_CLEARED, {}, 0, 0, {3, {}, -1, {}, -1, 16}},
        {"settings changed", HintCode::HINT_SETTINGS_CHANGED, {}, 0, 0, {3, both, 0, {"pic"}, -1, 16}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new document, view and pool, so no row depends on what an earlier one
        // changed.
        DocFixture f;
        RecordingHost host;
        ResPool pool(f.doc, host);
        KelResourcePool entries;
        const auto add = [&](std::uint32_t id, std::int32_t type, const std::string& name) {
            auto e = std::make_unique<KelResourceInfo>();
            e->id = id;
            e->type = type;
            e->name = name;
            entries[id] = std::move(e);
        };
        add(1, 3, "one");
        add(2, 3, "two");
        add(3, 1, "pic");
        const Ids first = {1, 2, 3};
        doc::KelHintMediaUpdate setup(entries, first, 0);
        pool.onUpdate(nullptr, HintCode::HINT_RESOURCES_ADDED, &setup);
        pool.activate(3);
        // Sent as a widget would report a click, giving every row the same selected text to keep,
        // move or lose.
        pool.selectionNotice(3, 0);
        add(4, 5, "led");
        add(5, 3, "three");
        add(6, 1, "pic2");
        // Changed after the setup hint, so the view still lists "two". Rows whose hint does not
        // name entry 2 expect the old name, which shows that the view keeps its own copy of names.
        // Entries 4 to 6 are unlisted for the same reason.
        entries[2]->name = "zwei";
        doc::KelHintMediaUpdate update(entries, row.ids, row.select);
        // This hint needs an entry to refer to, so rows that show none build it on entry 1 and
        // never send it.
        doc::KelHintMediaInfo info(*entries[row.shown ? row.shown : 1]);
        // Stays null for rows without ids, so the view must handle those codes without reading a
        // hint.
        doc::KelHint* hint = nullptr;
        if (row.code == HintCode::HINT_RESOURCE_SELECTED)
            hint = &info;
        else if (!row.ids.empty())
            hint = &update;
        pool.onUpdate(nullptr, row.code, hint);
        const PoolState s = stateOf(pool);
        EXPECT_EQ(s.active, row.after.active);
        EXPECT_EQ(s.text, row.after.text);
        EXPECT_EQ(s.textSelected, row.after.textSelected);
        EXPECT_EQ(s.image, row.after.image);
        EXPECT_EQ(s.imageSelected, row.after.imageSelected);
        EXPECT_EQ(s.led, row.after.led);
    }
}

TEST(ResPoolTest, ClearingRefillsOnlyTheFixedListsThatChanged) {
    PoolFixture f;
    // Vibrate's pattern chosen: its list comes back with nothing chosen; the others hold their
    // items as they are and are not filled again.
    f.pool.selectionNotice(6, 2);
    ASSERT_EQ(f.pool.page(6)->selected, 2);
    // Drops the resets from building the view, so the counts below belong to the clear alone.
    f.host.resets.clear();
    f.pool.onUpdate(nullptr, HintCode::HINT_CONTENTS_CLEARED, nullptr);
    EXPECT_EQ(f.pool.page(6)->selected, -1);
    EXPECT_EQ(f.pool.page(6)->items.size(), 4u);
    EXPECT_EQ(f.pool.page(5)->items.size(), 16u);
    // Counted per type, because the lists of real resources may be reset by the same hint.
    EXPECT_EQ(std::count(f.host.resets.begin(), f.host.resets.end(), 6), 1);
    for (const std::int32_t fixed : {4, 5})
        EXPECT_EQ(std::count(f.host.resets.begin(), f.host.resets.end(), fixed), 0) << fixed;
}

TEST(ResPoolTest, AddedResourcesSelectOnlyWithTheFlagAndARenameSelectsOnce) {
    PoolFixture f;
    ASSERT_EQ(f.pool.activeType(), 9);
    // Added by a record: its page comes forward and every view shows it.
    const std::uint32_t a = f.addText("alpha");
    EXPECT_EQ(f.pool.activeType(), 3);
    EXPECT_EQ(f.pool.page(3)->selected, 0);
    EXPECT_EQ(f.others.selected, (Ids{a}));

    // A rename of a resource selects it; the next rename of the same one only renames it.
    const auto rename = [&](const std::string& name) {
        KelPlacementRecord r;
        r.flags = ResPool::kRename;
        r.id = a;
        r.name = name;
        f.doc.moveResources({r});
    };
    // Clears the selection left by adding the text. The logs are emptied after it, so they hold
    // only what the rename causes.
    f.doc.notifyTimelineChange();
    f.host.selections.clear();
    f.others.selected.clear();
    rename("beta");
    EXPECT_EQ(f.pool.page(3)->items[0].name, "beta");
    EXPECT_EQ(f.pool.page(3)->selected, 0);
    // The other views keep their own selection (a timeline's several moved items).
    EXPECT_TRUE(f.others.selected.empty());
    // The selection goes, but the view still remembers which resource was renamed last. That is
    // why "gamma" changes the name and selects nothing, while "beta" did select.
    f.doc.notifyTimelineChange();
    EXPECT_EQ(f.pool.page(3)->selected, -1);
    f.host.selections.clear();
    rename("gamma");
    EXPECT_EQ(f.pool.page(3)->items[0].name, "gamma");
    EXPECT_EQ(f.pool.page(3)->selected, -1);
    EXPECT_TRUE(f.host.selections.empty());

    // Brought back by redo (flag clear): listed, the active page stays.
    f.addText("second");
    f.doc.undo();
    EXPECT_EQ(f.pool.page(3)->items.size(), 1u);
    // Moves away from the Text page first; otherwise a redo that wrongly brought that page forward
    // could not be told from one that left it alone.
    f.pool.activate(0);
    f.others.selected.clear();
    f.doc.redo();
    EXPECT_EQ(f.pool.activeType(), 0);
    EXPECT_EQ(f.pool.page(3)->items.size(), 2u);
    EXPECT_TRUE(f.others.selected.empty());
}

TEST(ResPoolTest, ContextMenuFollowsThePageAndItsSelection) {
    using Menu = std::vector<std::pair<std::uint32_t, bool>>;
    // Reduces each item to id and enabled state, so the rows do not depend on the captions;
    // Paste's caption is checked separately below.
    const auto menuOf = [](const ResPool& pool) {
        Menu out;
        for (const ResPoolMenuItem& item : pool.contextMenu()) out.push_back({item.id, item.enabled});
        return out;
    };
    struct Row {
        std::int32_t type;
        bool selected;
        Menu menu;
    };
    // Without a selection 57634 and 32787 are grey, while Paste, 57637, follows the clipboard.
    // Each resource page has an insert command of its own. With a selection, page 0 gains 32788,
    // still grey, and page 3 gains 32789. The fixed pages have no menu at all, selected or not.
    const Row rows[] = {
        {0, false, {{57634, false}, {57637, true}, {0, true}, {32787, false}, {0, true}, {32780, true}}},
        {0,
         true,
         {{57634, true}, {57637, true}, {0, true}, {32787, true}, {0, true}, {32780, true}, {32788, false}}},
        {1, true, {{57634, true}, {57637, true}, {0, true}, {32787, true}, {0, true}, {32781, true}}},
        {2, false, {{57634, false}, {57637, true}, {0, true}, {32787, false}, {0, true}, {32782, true}}},
        {3, false, {{57634, false}, {57637, true}, {0, true}, {32787, false}, {0, true}, {32776, true}}},
        {3,
         true,
         {{57634, true}, {57637, true}, {0, true}, {32787, true}, {0, true}, {32776, true}, {32789, true}}},
        {7, true, {{57634, true}, {57637, true}, {0, true}, {32787, true}, {0, true}, {32785, true}}},
        {4, true, {}},
        {5, true, {}},
        {6, false, {}},
        {9, true, {}},
    };
    DocFixture f;
    RecordingHost host;
    ResPool pool(f.doc, host);
    KelResourcePool entries;
    Ids ids;
    // One entry for each resource page, so index 0 is a valid selection on all of them; the fixed
    // pages already have items.
    for (const std::int32_t type : {0, 1, 2, 3, 7}) {
        auto e = std::make_unique<KelResourceInfo>();
        e->id = static_cast<std::uint32_t>(type + 10);
        e->type = type;
        entries[e->id] = std::move(e);
        ids.push_back(static_cast<std::uint32_t>(type + 10));
    }
    doc::KelHintMediaUpdate added(entries, ids, 0);
    pool.onUpdate(nullptr, HintCode::HINT_RESOURCES_ADDED, &added);
    // The clipboard takes ownership of this object, so it is not deleted here. Its text keeps
    // Paste enabled through all the rows.
    auto* clip = new QMimeData;
    clip->setText(QStringLiteral("words"));
    QGuiApplication::clipboard()->setMimeData(clip);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        pool.activate(row.type);
        pool.selectionNotice(row.type, row.selected ? 0 : -1);
        EXPECT_EQ(menuOf(pool), row.menu);
    }
    // Paste is grey without anything to take.
    QGuiApplication::clipboard()->clear();
    pool.activate(3);
    EXPECT_EQ(pool.contextMenu().at(1), (ResPoolMenuItem{57637, "Paste", false}));
    // The insert command reaches the document.
    f.ui.insertText = "inserted";
    pool.menuCommand(32776);
    // The entries listed above live in the test's own pool and the document's was empty, so the
    // inserted text is its first resource.
    ASSERT_EQ(f.poolSize(), 1u);
    EXPECT_EQ(f.doc.getResourcePool().begin()->second->type, 3);
}

TEST(ResPoolTest, FixedItemsPasteNowhereButPlaceOnTheTimeline) {
    PoolFixture f;
    KelViewLayout layout(f.doc);
    f.doc.addView(layout);
    layout.resize(900, 300);
    // The layout is shown and its events are processed so that the timeline has its real place
    // before a drop point is worked out from it.
    layout.show();
    QApplication::processEvents();
    // An LED item copied: the pool takes nothing from it.
    f.pool.activate(5);
    f.pool.selectionNotice(5, 12);
    f.pool.onCommand(ResPool::kCopy);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clip && clip->hasFormat(kResourceMimeType));
    const auto record = ResourceToken::resolve(clip->data(kResourceMimeType));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->flags, 0x83u);
    EXPECT_EQ(record->type, 5);
    EXPECT_EQ(record->name, "Bright Red");
    // The chosen item's value, 12, as four bytes with the lowest first. A fixed item has no
    // resource id, so the record carries the value itself.
    EXPECT_EQ(record->data, (Bytes{12, 0, 0, 0}));
    f.pool.onCommand(ResPool::kPaste);
    EXPECT_EQ(f.poolSize(), 0u);
    // Dropped on the timeline it becomes a placed LED resource.
    const QPoint onTimeline = layout.timeline().geometry().topLeft() + QPoint(100, 5);
    EXPECT_TRUE(layout.dropData(*clip, onTimeline, true));
    ASSERT_EQ(f.poolSize(), 1u);
    EXPECT_EQ(f.doc.getResourcePool().begin()->second->type, 5);
    EXPECT_TRUE(f.doc.getResourcePool().begin()->second->placed);
    // A resource copied pastes as a new resource of the pool.
    const std::uint32_t text = f.addText("copied");
    // Adding the text made its page active and selected it, so Copy takes the text without further
    // steps.
    f.pool.onCommand(ResPool::kCopy);
    const auto copied = f.pool.copiedRecord();
    ASSERT_TRUE(copied);
    // A resource is copied by id, not by its data, unlike the LED item with its 0x83.
    EXPECT_EQ(copied->flags, 0x502u);
    EXPECT_EQ(copied->id, text);
    f.pool.onCommand(ResPool::kPaste);
    // The placed LED, the text and the text's copy, which gets an id of its own but keeps the
    // name.
    EXPECT_EQ(f.poolSize(), 3u);
    EXPECT_EQ(f.doc.getResourcePool().rbegin()->second->name, f.entry(text).name);
    // A drag takes a record of its own: the clipboard's stays.
    f.pool.dragRecord(5, 0);
    EXPECT_EQ(ResourceToken::resolve(QGuiApplication::clipboard()->mimeData()->data(kResourceMimeType)),
              copied);
    // The layout is destroyed before the fixture's document, so it must leave the list of views
    // first.
    f.doc.removeView(layout);
}

TEST(ResPoolTest, DeleteTakesTheEntriesLinkedToTheResource) {
    PoolFixture f;
    const std::uint32_t owner = f.addText("owner");
    const std::uint32_t a = f.addText("a");
    const std::uint32_t b = f.addText("b");
    const std::uint32_t keep = f.addText("keep");
    // As an animation's frames name their animation.
    f.doc.layout().findPoolEntry(a).linkedId = owner;
    // The links are written straight into the entries without a hint, so Delete has to find them
    // in the pool when it runs.
    f.doc.layout().findPoolEntry(b).linkedId = owner;
    f.pool.activate(3);
    // The first text in the list is the owner. Deleting it takes a and b as well, which leaves one
    // of the four.
    f.pool.selectionNotice(3, 0);
    f.pool.onCommand(ResPool::kDelete);
    EXPECT_EQ(f.poolSize(), 1u);
    EXPECT_TRUE(f.doc.getResourcePool().contains(keep));
    EXPECT_EQ(f.names(3), (std::vector<std::string>{f.entry(keep).name}));
    // On a fixed page or without a selection nothing goes.
    f.pool.activate(5);
    // A real selection on the LED page, so it is the fixed list that stops the delete here, not a
    // missing selection.
    f.pool.selectionNotice(5, 1);
    f.pool.onCommand(ResPool::kDelete);
    f.pool.activate(3);
    f.pool.selectionNotice(3, -1);
    f.pool.onCommand(ResPool::kDelete);
    EXPECT_EQ(f.poolSize(), 1u);
}

#ifdef KEL_HAVE_MORPH_WRITER
TEST(ResPoolTest, DeletingAnAnimationTakesItsFrames) {
    PoolFixture f;
    const auto path = f.config.path() / "walk.morp";
    const Bytes stream = kel::forge::test::writeMorph(kel::forge::test::walkingSquare(3, 250));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    f.pool.dropFiles({path.string()});
    // If the file was refused, the failure message shows the text of the first box the document
    // put up.
    ASSERT_EQ(f.poolSize(), 1u) << (f.ui.boxes.empty() ? "" : f.ui.boxes[0].second);
    const std::uint32_t animation = f.doc.getResourcePool().begin()->first;
    ASSERT_EQ(f.pool.page(7)->items.size(), 1u);
    // The Animation item pasted into the pool brings the animation's frames.
    f.pool.activate(7);
    f.pool.selectionNotice(7, 0);
    f.pool.onCommand(ResPool::kCopy);
    ASSERT_EQ(f.pool.copiedRecord()->flags, 0x8Bu);
    // The animation's id as four bytes, lowest first. The comparison fills in only the low byte,
    // so it holds for ids below 256, as in this new document.
    EXPECT_EQ(f.pool.copiedRecord()->data, (Bytes{static_cast<std::uint8_t>(animation), 0, 0, 0}));
    f.pool.onCommand(ResPool::kPaste);
    // The animation itself and one new entry for each of its three frames; each must link back to
    // it, or deleting it would leave frames behind.
    ASSERT_EQ(f.poolSize(), 4u);
    for (const auto& [id, entry] : f.doc.getResourcePool())
        EXPECT_TRUE(id == animation || entry->linkedId == animation) << id;
    // The frames are pool entries but not animations, so the Animation page still lists one item
    // and index 0 is still the animation.
    EXPECT_EQ(f.pool.page(7)->items.size(), 1u);
    f.pool.activate(7);
    f.pool.selectionNotice(7, 0);
    f.pool.onCommand(ResPool::kDelete);
    EXPECT_EQ(f.poolSize(), 0u);
    EXPECT_TRUE(f.pool.page(7)->items.empty());
}
#endif

TEST(ResPoolTest, EditTextRenamesAndReplacesTheText) {
    PoolFixture f;
    const std::uint32_t id = f.addText("before");
    const std::string name = f.entry(id).name;
    f.host.answer = "after";
    // No selection is made first: adding the text already selected it. The dialog starts from the
    // current name, which is why the name is saved before the edit.
    f.pool.onCommand(ResPool::kEditText);
    EXPECT_EQ(f.host.asked, (std::vector<std::pair<std::string, std::string>>{{"Edit Text", name}}));
    EXPECT_EQ(f.entry(id).name, "after");
    // Name and content are separate and both must change. The cast throws if the entry no longer
    // holds text data.
    EXPECT_EQ(dynamic_cast<KelDataText&>(*f.entry(id).data).text, "after");
    EXPECT_EQ(f.names(3), (std::vector<std::string>{"after"}));
    EXPECT_TRUE(f.doc.isModified());
    // Cancelled or unchanged: nothing more.
    f.host.answer.reset();
    f.pool.onCommand(ResPool::kEditText);
    f.host.answer = "after";
    f.pool.onCommand(ResPool::kEditText);
    // The dialog came up all three times; only the first answer led to an edit.
    EXPECT_EQ(f.host.asked.size(), 3u);
    EXPECT_EQ(f.entry(id).name, "after");
    // A standard exception on the way shows its text in an error box.
    class Refusing : public doc::View {
    public:
        void onUpdate(doc::View*, HintCode code, doc::KelHint*) override {
            // Throws only for the change hint, in the middle of the document's update, so the
            // exception has to travel back through the document to the command.
            if (code == HintCode::HINT_RESOURCES_CHANGED) throw std::runtime_error("refused here");
        }
    } refusing;
    // Joins after the successful edit so that only "third" is refused.
    f.doc.addView(refusing);
    f.host.answer = "third";
    f.ui.boxes.clear();
    f.pool.onCommand(ResPool::kEditText);
    // Taken out at once, because this local view is destroyed before the document.
    f.doc.removeView(refusing);
    EXPECT_EQ(f.ui.boxes, (std::vector<std::pair<std::uint32_t, std::string>>{{0, "refused here"}}));
}

TEST(ResPoolTest, DroppedFilesAreReadOnlyAndEachFailureStandsAlone) {
    PoolFixture f;
    const auto a = f.writeWave("a.wav");
    const auto b = f.writeWave("b.wav");
    const auto c = f.writeWave("c.wav");
    // Leaves b without write permission, so opening it for writing would fail for an ordinary
    // user; it must still be added.
    std::filesystem::permissions(b, std::filesystem::perms::owner_read);
    const auto folder = f.config.path() / "folder";
    std::filesystem::create_directory(folder);
    // The folder comes second on purpose: b and c after it show that one failure does not end the
    // list, and its single box shows that the files raised none.
    f.pool.dropFiles({a.string(), folder.string(), b.string(), c.string()});
    EXPECT_EQ(f.poolSize(), 3u);
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].first, 61382u);
    EXPECT_EQ(f.ui.boxes[0].second, "Could not open file: " + folder.string());
    EXPECT_EQ(f.pool.page(2)->items.size(), 3u);
    // The same through a pasted or dropped file list.
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QString::fromStdString(c.string()))});
    // Dropping c.wav again by its URL makes a new resource, since a path already read is not
    // looked up, so the count goes from 3 to 4.
    EXPECT_TRUE(f.pool.paste(urls));
    EXPECT_EQ(f.poolSize(), 4u);
}

TEST(ResPoolTest, AClickWithoutADragSelectsInEveryView) {
    PoolFixture f;
    const std::uint32_t id = f.addText("click");
    // Clears the selection that adding the text made; without this the checks below could pass on
    // the old one.
    f.doc.notifyTimelineChange();
    f.others.selected.clear();
    ASSERT_TRUE(f.pool.dragRecord(3, 0));
    // The last argument tells whether a drag took place. With true the press was used for dragging
    // and selects nothing; with false it counts as a click.
    f.pool.dragEnded(3, 0, true);
    EXPECT_TRUE(f.others.selected.empty());
    f.pool.dragEnded(3, 0, false);
    // Reaches the other view because a click goes through the document, unlike the selection made
    // by a rename.
    EXPECT_EQ(f.others.selected, (Ids{id}));
    EXPECT_EQ(f.pool.page(3)->selected, 0);
    // Fixed items select nothing.
    f.pool.dragEnded(5, 0, false);
    // Still the one id from the click before: an LED item has no resource that the other views
    // could show.
    EXPECT_EQ(f.others.selected.size(), 1u);
}

}  // namespace
}  // namespace kel::forge::views::test::res_pool_test
