// The hints each editing operation sends: codes, payloads and their order, over a real
// layout with the suite's makers.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DocTestSupport.h"

namespace kel::forge::doc::test {
namespace {

using H = HintCode;
// Track hints carry a layout type and a 0 in their lists, so the enum value is turned into the
// plain number that tracks() takes.
constexpr std::int32_t kText = static_cast<std::int32_t>(KelLayoutType::Text);
constexpr std::int32_t kMidi = static_cast<std::int32_t>(KelLayoutType::Midi);

// One row of the table. The test runs the setup, drops the hints it caused, runs the action and
// compares the whole recorded list with the expected one. An empty list is therefore a claim of
// its own: the action must send no hint at all.
struct HintCase {
    std::string name;
    std::function<void(DocFixture&)> setup;  // its hints are not looked at
    // Runs twice for each case, on two separate fixtures, so a setup or an action must not keep
    // state of its own between calls.
    std::function<void(DocFixture&)> action;
    std::vector<Received> expected;
};

// Pool ids in the setups: texts 1 and 2, or a song 1.
std::vector<HintCase> hintCases() {
    // Leaves two insertions in the history and nothing on a track, so one undo takes back text 2
    // and a first placement has to add the track.
    const auto twoTexts = [](DocFixture& f) {
        f.insertText("one");
        f.insertText("two");
    };
    // The placement is the newest step in the history, so a following undo takes back the
    // placement and not an insertion. The ASSERT only leaves this lambda; the case itself goes on
    // after a failure.
    const auto onePlaced = [](DocFixture& f) {
        f.insertText("one");
        f.insertText("two");
        ASSERT_TRUE(f.place(1, 0));
    };
    // Tracks frame placements: a track is announced before the first placement on it, and its
    // removal comes after the hint for the placement or resource that emptied it. The last
    // argument of ids() tells the additions and the selection apart: 1 for a fresh insertion, 0
    // when undo or redo brings a resource back, -1 for a selection.
    return {
        {"add from a record selects the new resource",
         twoTexts,
         [](DocFixture& f) { f.insertText("three"); },
         {ids(H::HINT_RESOURCES_ADDED, {3}, 1)}},
        {"place on an unused track",
         twoTexts,
         [](DocFixture& f) { ASSERT_TRUE(f.place(1, 0)); },
         {tracks(H::HINT_TRACKS_ADDED, {kText, 0}), ids(H::HINT_PLACEMENTS_ADDED, {1})}},
        {"place on a used track",
         onePlaced,
         [](DocFixture& f) { ASSERT_TRUE(f.place(2, 5000)); },
         {ids(H::HINT_PLACEMENTS_ADDED, {2})}},
        {"move",
         onePlaced,
         [](DocFixture& f) { ASSERT_TRUE(f.move(1, 3000)); },
         {ids(H::HINT_RESOURCES_CHANGED, {1})}},
        {"move to where it is", onePlaced, [](DocFixture& f) { f.move(1, 0); }, {}},
        {"remove the last placement from the layout",
         onePlaced,
         [](DocFixture& f) { f.doc->removeFromLayout(std::vector<std::uint32_t>{1}); },
         {ids(H::HINT_PLACEMENTS_REMOVED, {1}), tracks(H::HINT_TRACKS_REMOVED, {kText, 0})}},
        {"remove an unplaced resource from the layout",
         twoTexts,
         [](DocFixture& f) { f.doc->removeFromLayout(std::vector<std::uint32_t>{2}); },
         {}},
        {"remove a placed resource from the pool",
         onePlaced,
         [](DocFixture& f) { f.doc->removeFromPool(std::vector<std::uint32_t>{1}); },
         {ids(H::HINT_RESOURCES_DELETED, {1}), tracks(H::HINT_TRACKS_REMOVED, {kText, 0})}},
        {"remove an unplaced resource from the pool",
         onePlaced,
         [](DocFixture& f) { f.doc->removeFromPool(std::vector<std::uint32_t>{2}); },
         {ids(H::HINT_RESOURCES_DELETED, {2})}},
        {"select",
         twoTexts,
         [](DocFixture& f) { f.doc->selectResource(nullptr, 2); },
         {ids(H::HINT_RESOURCE_SELECTED, {2}, -1)}},
        {"select an id that is not in the pool",
         twoTexts,
         [](DocFixture& f) { f.doc->selectResource(nullptr, 9); },
         {}},
        {"clear the selection",
         twoTexts,
         [](DocFixture& f) { f.doc->notifyTimelineChange(); },
         {bare(H::HINT_SELECTION_CLEARED)}},
        {"undo an insertion",
         twoTexts,
         [](DocFixture& f) { f.doc->undo(); },
         {ids(H::HINT_RESOURCES_DELETED, {2})}},
        {"redo an insertion",
         [&](DocFixture& f) {
             twoTexts(f);
             f.doc->undo();
         },
         [](DocFixture& f) { f.doc->redo(); },
         {ids(H::HINT_RESOURCES_ADDED, {2}, 0)}},
        {"undo a placement",
         onePlaced,
         [](DocFixture& f) { f.doc->undo(); },
         {ids(H::HINT_PLACEMENTS_REMOVED, {1}), tracks(H::HINT_TRACKS_REMOVED, {kText, 0})}},
        {"redo a placement",
         [&](DocFixture& f) {
             onePlaced(f);
             f.doc->undo();
         },
         [](DocFixture& f) { f.doc->redo(); },
         {tracks(H::HINT_TRACKS_ADDED, {kText, 0}), ids(H::HINT_PLACEMENTS_ADDED, {1})}},
        {"undo a move",
         [&](DocFixture& f) {
             onePlaced(f);
             ASSERT_TRUE(f.move(1, 3000));
         },
         [](DocFixture& f) { f.doc->undo(); },
         {ids(H::HINT_RESOURCES_CHANGED, {1})}},
        {"undo removing a placed resource from the pool",
         [&](DocFixture& f) {
             onePlaced(f);
             // Removing from the pool takes the placement and the emptied track along in one
             // history step. Its undo thus has three things to announce, and the placement comes
             // last because it refers to both the track and the resource.
             f.doc->removeFromPool(std::vector<std::uint32_t>{1});
         },
         [](DocFixture& f) { f.doc->undo(); },
         {tracks(H::HINT_TRACKS_ADDED, {kText, 0}), ids(H::HINT_RESOURCES_ADDED, {1}, 0),
          ids(H::HINT_PLACEMENTS_ADDED, {1})}},
        {"undo inserting one MIDI resource",
         [](DocFixture& f) { f.insertSong(); },
         [](DocFixture& f) { f.doc->undo(); },
         {ids(H::HINT_RESOURCES_DELETED, {1})}},
        {"undo placing a MIDI resource",
         [](DocFixture& f) {
             f.insertSong();
             ASSERT_TRUE(f.place(1, 0));
         },
         [](DocFixture& f) { f.doc->undo(); },
         {ids(H::HINT_PLACEMENTS_REMOVED, {1}), tracks(H::HINT_TRACKS_REMOVED, {kMidi, 0})}},
        {"undo with an empty history", [](DocFixture&) {}, [](DocFixture& f) { f.doc->undo(); }, {}},
        {"redo with an empty history", twoTexts, [](DocFixture& f) { f.doc->redo(); }, {}},
    };
}

TEST(HintOrderTest, EachOperationSendsItsHintsInOrder) {
    for (const HintCase& c : hintCases()) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case starts the ids at 1 again, which the fixed ids in the
        // table depend on.
        DocFixture f;
        c.setup(f);
        f.view.received.clear();
        c.action(f);
        // Compares order, payloads and count together, so a swapped pair or one extra hint fails
        // just as a missing one does.
        EXPECT_EQ(f.view.received, c.expected);
        // The view's timeline agrees with the layout after every step.
        DocFixture g;
        // The sequence is repeated without clearing, because the first fixture has lost the
        // setup's hints. In "place on a used track" it kept only placement 2, while the layout
        // holds 1 and 2.
        c.setup(g);
        c.action(g);
        std::vector<std::uint32_t> placed;
        // The pool knows from its entries what is placed; this list is the reference for what the
        // hints alone tell.
        for (const auto& [id, entry] : g.doc->getResourcePool())
            if (entry->placed) placed.push_back(id);
        EXPECT_EQ(g.placedByHints(), placed);
    }
}

// Undo and redo reuse their outputs' lists from step to step: each step's hints must name only
// what that step changed, whatever the step before it reported.
TEST(HintOrderTest, SuccessiveUndoAndRedoStepsReportOnlyTheirOwnChanges) {
    // Builds a history of six steps: insert 1, insert 2, place 1, move 1, place 2, move 2. The ids
    // alternate near the end, so a list left over from the step before would show up as a wrong or
    // additional id.
    DocFixture f;
    f.insertText("one");
    f.insertText("two");
    ASSERT_TRUE(f.place(1, 0));
    ASSERT_TRUE(f.move(1, 3000));
    ASSERT_TRUE(f.place(2, 10000));
    ASSERT_TRUE(f.move(2, 20000));
    const Received trackAdded = tracks(H::HINT_TRACKS_ADDED, {kText, 0});
    const Received trackRemoved = tracks(H::HINT_TRACKS_REMOVED, {kText, 0});
    // One call on the history: undo when the flag is true, redo otherwise, with the hints that
    // this single call must send.
    struct Step {
        bool undo;
        std::vector<Received> expected;
    };
    // Five undos walk back to the insertion of text 1, which stays, and five redos walk forward
    // again. Removing placement 2 sends no track hint because text 1 is still on that track;
    // removing placement 1 empties the track, so trackRemoved follows it.
    const std::vector<Step> steps = {
        {true, {ids(H::HINT_RESOURCES_CHANGED, {2})}},
        {true, {ids(H::HINT_PLACEMENTS_REMOVED, {2})}},
        {true, {ids(H::HINT_RESOURCES_CHANGED, {1})}},
        {true, {ids(H::HINT_PLACEMENTS_REMOVED, {1}), trackRemoved}},
        {true, {ids(H::HINT_RESOURCES_DELETED, {2})}},
        {false, {ids(H::HINT_RESOURCES_ADDED, {2}, 0)}},
        {false, {trackAdded, ids(H::HINT_PLACEMENTS_ADDED, {1})}},
        {false, {ids(H::HINT_RESOURCES_CHANGED, {1})}},
        {false, {ids(H::HINT_PLACEMENTS_ADDED, {2})}},
        {false, {ids(H::HINT_RESOURCES_CHANGED, {2})}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        // Without clearing here, the hints of the earlier steps would pile up in front of the ones
        // being compared.
        f.view.received.clear();
        steps[i].undo ? f.doc->undo() : f.doc->redo();
        EXPECT_EQ(f.view.received, steps[i].expected);
    }
    // The redone layout must have the moved positions 3000 and 20000, not the first ones, 0 and
    // 10000.
    EXPECT_EQ(f.doc->layout().findPoolEntry(1).start, 3000u);
    EXPECT_EQ(f.doc->layout().findPoolEntry(2).start, 20000u);
}

// Undoes once more when it first hears of a change.
class UndoingView : public View {
public:
    explicit UndoingView(KelMixerDoc& doc) : doc(doc) {}
    // Calls back into the document while a hint is still being delivered. The flag has to be set
    // before undo(): the inner undo sends the same code to this view again, and the guard then
    // returns instead of undoing a third step.
    void onUpdate(View*, HintCode code, KelHint*) override {
        if (code != HintCode::HINT_RESOURCES_CHANGED || undone) return;
        undone = true;
        doc.undo();
    }
    // Not owned. The document must outlive the view, which holds in the test because the view is
    // declared after the fixture and so is destroyed first.
    KelMixerDoc& doc;
    bool undone = false;
};

TEST(HintOrderTest, AStepMadeWhileAnotherStepsHintsAreDeliveredKeepsTheirListsApart) {
    DocFixture f;
    f.insertText("one");
    f.insertText("two");
    ASSERT_TRUE(f.place(1, 0));
    ASSERT_TRUE(f.place(2, 10000));
    // The two moves are the newest steps, so the outer undo takes back the move of 2 and the
    // nested one the move of 1. Both send the same code and differ only in their ids.
    ASSERT_TRUE(f.move(1, 3000));
    ASSERT_TRUE(f.move(2, 20000));
    // The undoing view hears each hint before the recording one.
    UndoingView undoing(*f.doc);
    // Views are notified in the order they were added, so the recording view is taken out and put
    // back behind the undoing one.
    f.doc->removeView(f.view);
    f.doc->addView(undoing);
    f.doc->addView(f.view);
    f.view.received.clear();

    // The outer undo puts 2 back and tells the undoing view, which at once undoes the move of 1.
    // That hint reaches both views before the outer call goes on to the recording view, hence {1}
    // before {2}.
    f.doc->undo();
    // The inner step (the move of 1) reaches the recording view first, then the outer one's
    // hint goes on with its own list.
    EXPECT_TRUE(undoing.undone);
    // If both steps shared one list, the outer hint would arrive late with the inner step's id,
    // and the record would read {1}, {1}.
    EXPECT_EQ(f.view.received, (std::vector<Received>{ids(H::HINT_RESOURCES_CHANGED, {1}),
                                                      ids(H::HINT_RESOURCES_CHANGED, {2})}));
    // One call from the test has taken back two moves, so both texts stand where they were placed.
    EXPECT_EQ(f.doc->layout().findPoolEntry(1).start, 0u);
    EXPECT_EQ(f.doc->layout().findPoolEntry(2).start, 10000u);

    f.view.received.clear();
    // Redo starts with the step undone last, the move of 1. The undoing view hears these changes
    // too but stays quiet, since its flag remains set.
    f.doc->redo();
    f.doc->redo();
    EXPECT_EQ(f.view.received, (std::vector<Received>{ids(H::HINT_RESOURCES_CHANGED, {1}),
                                                      ids(H::HINT_RESOURCES_CHANGED, {2})}));
    EXPECT_EQ(f.doc->layout().findPoolEntry(1).start, 3000u);
    EXPECT_EQ(f.doc->layout().findPoolEntry(2).start, 20000u);
}

TEST(HintOrderTest, SelectionSkipsOnlyItsSender) {
    DocFixture f;
    RecordingView pool;
    f.doc->addView(pool);
    f.insertText();
    f.view.received.clear();
    pool.received.clear();

    // The first argument names the sender, which is left out of the delivery because it already
    // knows of its own selection.
    f.doc->selectResource(&pool, 1);
    EXPECT_TRUE(pool.received.empty());
    ASSERT_EQ(f.view.received, std::vector<Received>{ids(H::HINT_RESOURCE_SELECTED, {1}, -1)});
    // Receivers are given the sender's pointer and can tell where the selection came from.
    EXPECT_EQ(f.view.senders.back(), &pool);

    // A null sender skips nobody. Resource 1 is already selected, yet the hint goes out again; the
    // recording view was not cleared, so it now holds two.
    f.doc->selectResource(nullptr, 1);
    EXPECT_EQ(pool.received, std::vector<Received>{ids(H::HINT_RESOURCE_SELECTED, {1}, -1)});
    EXPECT_EQ(f.view.received.size(), 2u);
}

TEST(HintOrderTest, TimelineQueryFillsTheHintAndLeavesTheSettings) {
    DocFixture f;
    // A copy on purpose: a second reference to the live settings would only be compared with
    // itself below.
    const KelWorkspaceSettings before = f.doc->settings();
    KelHintTimelineInfo query(true);
    // The hint works as a question. It is passed by pointer, filled in during the call, and read
    // by the caller once the call returns.
    f.doc->updateAllViews(nullptr, H::HINT_TIMELINE_INFO, &query);
    EXPECT_EQ(query.origin, 1500);
    EXPECT_EQ(query.zoom, 0.25);
    const KelWorkspaceSettings& after = f.doc->settings();
    EXPECT_EQ(after.framesPerSecond, before.framesPerSecond);
    EXPECT_EQ(after.displayGridlines, before.displayGridlines);
    // Asking the views is not an edit, so the workspace must not be marked as changed.
    EXPECT_FALSE(f.doc->isModified());
}

TEST(HintOrderTest, ClearingTheContentsSendsFifteenThenSeventeen) {
    DocFixture f;
    f.insertText();
    f.view.received.clear();
    f.doc->onDeleteContents();
    // The views hear of the emptied contents first and of the settings second; no hints for single
    // resources are sent, although one was in the pool.
    EXPECT_EQ(f.view.received,
              (std::vector<Received>{bare(H::HINT_CONTENTS_CLEARED), bare(H::HINT_SETTINGS_CHANGED)}));
    EXPECT_TRUE(f.doc->getResourcePool().empty());
    // The history goes with the contents, so no undo step is left that refers to a deleted
    // resource.
    EXPECT_TRUE(f.doc->layout().undoHistory().empty());
}

TEST(HintOrderTest, ARemovedViewHearsNothing) {
    DocFixture f;
    {
        // Lives only in this block. No removeView call is made: its destruction alone has to take
        // it off the document's list, or the next hint would go to a dead object.
        RecordingView passing;
        f.doc->addView(passing);
        // Counts the fixture's own view as well as the passing one.
        EXPECT_EQ(f.doc->views().size(), 2u);
    }
    EXPECT_EQ(f.doc->views().size(), 1u);
    f.insertText();
    EXPECT_EQ(f.view.received.size(), 1u);
}

}  // namespace
}  // namespace kel::forge::doc::test
