// The document template: one document, three frames made Layout first and placed in their
// fixed arrangement, the frames' captions, and what a failure leaves.

#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include "ShellTestSupport.h"
#include "kelforgeshell/KelChildFrame.h"
#include "kelforgeshell/KelDocTemplate.h"
#include "kelforgeshell/KelMainFrame.h"

namespace kel::forge::shell::test {
namespace {

// Builds a document template on the MDI area of a real main frame and checks what it makes, with
// scripted answers to messages and recording views inside the frames. The document factory counts
// its calls and the view factory logs each index it is asked for, so a test can tell a reused
// document or frame from a new one. A test picks a failing view through failingIndex, then asks
// the template for a document and looks at the frames left in the area.
class ChildFramesTest : public PrivateHome {
protected:
    // The frame gets the document through a lambda, not a pointer, because the template is made
    // later, in the body, and some tests replace it. Without a template the answer is null.
    ChildFramesTest()
        : frame(ui, profile(), [this] { return docTemplate ? docTemplate->document() : nullptr; }) {
        docTemplate = std::make_unique<KelDocTemplate>(*frame.mdiArea(), ui, [this] {
            ++documentsMade;
            return makeDocuments ? std::make_unique<doc::KelMixerDoc>(ui, profile()) : nullptr;
        });
        // The index is logged before the failure check, so order also holds the attempt that
        // failed.
        docTemplate->setViewFactory([this](int index, doc::KelMixerDoc&) -> QWidget* {
            order.push_back(index);
            if (index == failingIndex) return nullptr;
            return new RecordingView;
        });
    }
    // reset() clears the pointer before it deletes the template, so the frame's lambda answers
    // null if it is called during that deletion.
    ~ChildFramesTest() override { docTemplate.reset(); }

    // Members are built in this order: ui must come before frame, whose constructor is given it,
    // and docTemplate after both.
    ScriptedUi ui;
    KelMainFrame frame;
    std::unique_ptr<KelDocTemplate> docTemplate;
    std::vector<int> order;
    int failingIndex = -1;
    bool makeDocuments = true;
    int documentsMade = 0;
};

TEST_F(ChildFramesTest, FramesArePlacedForTheMainWindowsClientSize) {
    for (const QSize size : {QSize(1024, 768), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        // The old template goes before the new one is made; plain assignment would build the
        // second while the first still had its frames in the area.
        docTemplate.reset();
        docTemplate = std::make_unique<KelDocTemplate>(
            *frame.mdiArea(), ui, [this] { return std::make_unique<doc::KelMixerDoc>(ui); });
        frame.resize(size);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        // Applies any pending layout now, so the viewport size read next is the one the template
        // will place its frames by.
        frame.layout()->activate();
        const QSize client = frame.mdiArea()->viewport()->size();
        // The MDI area is the window less its menu bar, toolbar and status bar.
        EXPECT_LE(client.width(), size.width());
        // Up to 7 pixels of border are allowed: a 1024 wide window needs a client width of 1017 to
        // 1024.
        EXPECT_GT(client.width(), size.width() - 8);
        EXPECT_LT(client.height(), size.height() - 40);
        ASSERT_NE(docTemplate->openNewDocument(), nullptr);
        const int w = client.width() - 4;
        const int h = client.height() - 46;
        // A client of 1024 x 700 gives w = 1020 and h = 654: frame 0 is 570 x 350 at the origin,
        // frame 1 is 450 x 350 at x = 570, and frame 2 is 1020 x 304 at y = 350.
        const QRect expected[] = {{0, 0, w - 450, 350}, {w - 450, 0, 450, 350}, {0, 350, w, h - 350}};
        const char* titles[] = {"Resources", "Properties", "Layout"};
        for (int index = 0; index < 3; ++index) {
            const KelChildFrame* child = docTemplate->frame(index);
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->geometry(), expected[index]) << titles[index];
            EXPECT_EQ(child->windowTitle(), titles[index]);
            EXPECT_TRUE(child->isVisible());
            EXPECT_TRUE(child->windowFlags() & Qt::WindowMinimizeButtonHint);
            EXPECT_FALSE(child->windowFlags() & Qt::WindowMaximizeButtonHint);
            EXPECT_FALSE(child->windowFlags() & Qt::WindowSystemMenuHint);
        }
        // The Properties frame ends at the right edge, the Layout frame spans the width.
        EXPECT_EQ(docTemplate->frame(1)->geometry().right() + 1, w);
        EXPECT_EQ(docTemplate->frame(2)->geometry().width(), docTemplate->frame(0)->width() + 450);
    }
}

TEST_F(ChildFramesTest, OneDocumentItsFramesMadeLayoutFirstAndReusedByTheNextNew) {
    doc::KelMixerDoc* first = docTemplate->openNewDocument();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(frame.mdiArea()->subWindowList().size(), 3);
    // documentTitle() is not the title that setTitle() changes: the question below still says
    // KelMix after the title became "changed".
    EXPECT_EQ(first->documentTitle(), "KelMix");
    frame.updateUi();
    EXPECT_EQ(frame.windowTitle(), "KelMix - Kelforge");
    // Every view got hint 0 of the new document.
    for (int index = 0; index < 3; ++index) {
        auto* view = dynamic_cast<RecordingView*>(docTemplate->frame(index)->widget());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->document(), first);
        EXPECT_EQ(view->hints.back(), doc::HintCode::HINT_NONE);
    }

    // A second New after a change asks to save; No keeps the one document and its frames.
    ASSERT_TRUE(first->setTitle("changed"));
    ui.answers = {doc::MessageResult::No};
    // The same pointer comes back because the document is emptied in place, which the single
    // factory call and the empty title confirm.
    EXPECT_EQ(docTemplate->openNewDocument(), first);
    EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{61446});
    EXPECT_EQ(ui.texts, std::vector<std::string>{"Save changes to KelMix?"});
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(documentsMade, 1);
    EXPECT_EQ(frame.mdiArea()->subWindowList().size(), 3);
    EXPECT_FALSE(first->isModified());
    EXPECT_EQ(first->getTitle(), "");
    // Cancel keeps the change and gives no document.
    ASSERT_TRUE(first->setTitle("kept"));
    ui.answers = {doc::MessageResult::Cancel};
    // Null here means that no new document was given, not that there is none: the old one stays in
    // the template.
    EXPECT_EQ(docTemplate->openNewDocument(), nullptr);
    EXPECT_EQ(first->getTitle(), "kept");
    EXPECT_EQ(docTemplate->document(), first);
}

TEST_F(ChildFramesTest, AFrameOrDocumentThatCannotBeMadeShowsTheMessageAndLeavesNoDocument) {
    // Failing at 2, 1 and 0 stops the work with no, one and two frames already made, so each
    // amount of clearing up is covered.
    for (const int failing : {2, 1, 0}) {
        SCOPED_TRACE(failing);
        ui.messages.clear();
        failingIndex = failing;
        EXPECT_EQ(docTemplate->openNewDocument(), nullptr);
        EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{61700});
        EXPECT_EQ(ui.texts.back(), "Failed to create empty document.");
        EXPECT_EQ(docTemplate->document(), nullptr);
        // Deferred deletions wait for an event loop, which is not running here. Delivering them by
        // hand keeps frames that are already due for deletion out of the list.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(frame.mdiArea()->subWindowList().isEmpty());
    }
    // The next try starts again with the Layout frame.
    failingIndex = -1;
    // The failed rounds left their own indices in the log.
    order.clear();
    ASSERT_NE(docTemplate->openNewDocument(), nullptr);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));

    docTemplate.reset();
    docTemplate = std::make_unique<KelDocTemplate>(*frame.mdiArea(), ui, [] { return nullptr; });
    ui.messages.clear();
    EXPECT_EQ(docTemplate->openNewDocument(), nullptr);
    EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{61700});
}

}  // namespace
}  // namespace kel::forge::shell::test
