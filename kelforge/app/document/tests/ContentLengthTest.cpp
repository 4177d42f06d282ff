// The content length the document keeps: worked out once after each change of the layout,
// before the views hear of it, and never again when it is read.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "kelforge/KelResourceMaker.h"

namespace kel::forge::doc::test {
namespace {

// Counts the generations: the makers' export step runs once per generation for the one text
// row the cases use.
class CountingMaker : public KelResourceMaker {
public:
    explicit CountingMaker(int& count) : m_count(count) {}
    void insertResource(KelResourcePool&, const KelPlacementRecord&, KelWorkspaceSettings&,
                        std::vector<std::uint32_t>&) override {}
    void makeResources(KelResourcePool&, const KelEventsByTrack&, std::uint32_t, KelWorkspaceSettings&,
                       const kel::model::KelChunkList&) override {}
    bool accepts(const KelPlacementRecord&, const KelWorkspaceSettings&) override { return false; }
    void makeEvents(const std::vector<const KelResourceInfo*>&, const KelWorkspaceSettings&,
                    kel::model::KelFile&) override {
        ++m_count;
    }

private:
    int& m_count;
};

// A view that reads the length whenever it hears of a change, as the timeline does.
class LengthView : public View {
public:
    void onUpdate(View*, HintCode, KelHint*) override {
        if (auto* doc = dynamic_cast<KelMixerDoc*>(document())) seen.push_back(doc->getContentLength());
    }
    std::vector<std::uint32_t> seen;
};

struct LengthCase {
    std::string name;
    std::function<void(DocFixture&)> edit;
};

TEST(ContentLengthTest, FollowsEveryKindOfEditWithOneGeneration) {
    const std::vector<LengthCase> cases = {
        {"place", [](DocFixture& f) { ASSERT_TRUE(f.place(3, 15000)); }},
        {"move", [](DocFixture& f) { ASSERT_TRUE(f.move(1, 20000)); }},
        {"remove from the layout",
         [](DocFixture& f) { f.doc->removeFromLayout(std::vector<std::uint32_t>{1}); }},
        {"remove from the pool", [](DocFixture& f) { f.doc->removeFromPool(std::vector<std::uint32_t>{1}); }},
        {"undo", [](DocFixture& f) { f.doc->undo(); }},
        {"redo",
         [](DocFixture& f) {
             f.doc->undo();
             f.doc->redo();
         }},
        {"delete the contents", [](DocFixture& f) { ASSERT_TRUE(f.doc->deleteContents()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocFixture f;
        int generations = 0;
        f.registry.addMaker(std::make_unique<CountingMaker>(generations), {},
                            {static_cast<int>(KelLayoutType::Text)}, 99);
        ASSERT_EQ(f.insertText("first"), 1u);
        ASSERT_EQ(f.insertText("second"), 2u);
        ASSERT_EQ(f.insertText("third"), 3u);
        ASSERT_TRUE(f.place(1, 4000));
        ASSERT_TRUE(f.place(2, 9000));
        LengthView view;
        f.doc->addView(view);
        const std::uint32_t before = f.doc->getContentLength();
        EXPECT_GT(before, 9000u);
        const int generationsBefore = generations;
        c.edit(f);
        // Deleting the contents leaves nothing to generate.
        const int edits = c.name == "redo" ? 2 : c.name == "delete the contents" ? 0 : 1;
        EXPECT_EQ(generations - generationsBefore, edits);
        EXPECT_EQ(f.doc->getContentLength(), f.doc->layout().computeLengthMs());
        ASSERT_FALSE(view.seen.empty());
        EXPECT_EQ(view.seen.back(), f.doc->getContentLength());
        // Reading it generates nothing.
        const int generationsAfter = generations;
        for (int i = 0; i < 5; ++i) f.doc->getContentLength();
        EXPECT_EQ(generations, generationsAfter);
    }
}

// A drag moves its resources at every step; the length stays the drag start's until the drag
// ends, then one generation gives what the layout now generates. A change made before the drag
// began is worked out when it begins.
TEST(ContentLengthTest, ADragGeneratesOnceAfterItEnds) {
    DocFixture f;
    int generations = 0;
    f.registry.addMaker(std::make_unique<CountingMaker>(generations), {},
                        {static_cast<int>(KelLayoutType::Text)}, 99);
    ASSERT_EQ(f.insertText("first"), 1u);
    ASSERT_EQ(f.insertText("last"), 2u);
    ASSERT_TRUE(f.place(1, 1000));
    ASSERT_TRUE(f.place(2, 4000));
    const int beforeDrag = generations;
    f.doc->beginTimelineDrag();
    EXPECT_EQ(generations, beforeDrag + 1);
    const std::uint32_t held = f.doc->getContentLength();
    EXPECT_EQ(held, f.doc->layout().computeLengthMs());
    const int held0 = generations;
    LengthView view;
    f.doc->addView(view);
    for (std::uint32_t step = 1; step <= 20; ++step) {
        ASSERT_TRUE(f.move(2, 4000 + step * 100));
        EXPECT_EQ(f.doc->getContentLength(), held);
    }
    EXPECT_EQ(generations, held0);
    ASSERT_FALSE(view.seen.empty());
    EXPECT_EQ(view.seen.back(), held);
    f.doc->endTimelineDrag();
    EXPECT_FALSE(f.doc->timelineDragRunning());
    const std::uint32_t after = f.doc->getContentLength();
    EXPECT_EQ(generations, held0 + 1);
    EXPECT_EQ(after, held + 2000);
    const int afterAsked = generations;
    EXPECT_EQ(after, f.doc->layout().computeLengthMs());
    f.doc->getContentLength();
    EXPECT_EQ(generations, afterAsked + 1);  // computeLengthMs above, not the document
    f.doc->removeView(view);
}

}  // namespace
}  // namespace kel::forge::doc::test
