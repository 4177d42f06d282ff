// Undo records and the two histories of a layer: the records' own work, the stepping order of the
// two histories, their bounds, the enable rules, and the modified flag across saves.

#include <gtest/gtest.h>

#include <climits>

#include "ViewTestSupport.h"
#include "testsupport/ScratchDir.h"

namespace kel::pixedit {
namespace {

using raster::Rect;
using viewtest::Call;
using viewtest::makeLayers;
using viewtest::Recorder;
using viewtest::sameBitmap;
using viewtest::StandInView;

// Drives the two undo histories of a layer, one for merged image changes and one for the floating
// drawing, through UndoStep, RedoStep and the menu commands. change() makes one image record as an
// edit does: capture, draw, capture, push. Pushing a record doesn't carry out its action, so tests
// that push records by hand make the change themselves or look only at the replay. A history's
// m_nPosition counts the records now applied; undo lowers it, redo raises it, and a push cuts off
// what lies beyond it. The image compares that position with the one at load or save to tell
// whether it is modified.
struct UndoEditor {
    explicit UndoEditor(int layers = 1) {
        // Attached before makeLayers, so that calls made while the layers are set up reach the
        // recorder too.
        image.m_pRepaint = &recorder;
        makeLayers(image, 16, 12, layers);
    }
    StandInView& view() { return *static_cast<StandInView*>(image.m_pActiveView); }
    raster::Bitmap32& bitmap() { return *view().m_pLayerBitmap; }
    // A merge into the layer: a pixel record around a filled rectangle.
    void change(raster::ColorRef colour, Rect rect = {2, 2, 9, 7}) {
        view().BeginNewDrawing();
        auto record = std::make_unique<CPixelAction>(&view(), &rect);
        // Capture(false) keeps the pixels before the fill and Capture(true) those after it. The
        // fill has to stand between the two, or undo and redo would restore the same picture.
        record->Capture(false);
        raster::DeviceContext dc(&bitmap());
        dc.FillRect(rect, raster::CreateSolidBrush(colour));
        record->Capture(true);
        view().PushImageRecord(std::move(record));
    }
    PixeditImage image;
    Recorder recorder;
};

TEST(UndoRecords, PixelRecordsUndoAndRedoTheirRectangle) {
    UndoEditor editor;
    editor.change(0x112233);
    const raster::Bitmap32 first = raster::copyBitmap32(editor.bitmap());
    // This rectangle overlaps the first one from (5, 4) to (9, 7), so Undo has to bring back the
    // first colour there and not just the background.
    editor.change(0x445566, {5, 4, 14, 11});
    const raster::Bitmap32 second = raster::copyBitmap32(editor.bitmap());
    ASSERT_TRUE(UndoStep(editor.view()));
    EXPECT_TRUE(sameBitmap(editor.bitmap(), first));
    // Only the record's own rectangle is repainted, not the whole view.
    EXPECT_EQ(editor.recorder.invalidated.back(), (Rect{5, 4, 14, 11}));
    ASSERT_TRUE(RedoStep(editor.view()));
    EXPECT_TRUE(sameBitmap(editor.bitmap(), second));
    // A whole-image record covers the image.
    CPixelAction whole(&editor.view(), nullptr);
    EXPECT_EQ(whole.m_rect, (Rect{0, 0, 16, 12}));
    EXPECT_EQ(whole.GetName(0), "");
}

TEST(UndoRecords, FlipsAndRotationsReplayThroughTheView) {
    UndoEditor editor;
    StandInView& view = editor.view();
    const Rect area{1, 1, 5, 5};
    // These records are pushed without flipping or rotating anything, so view.calls will hold only
    // what the replay does.
    view.PushImageRecord(std::make_unique<CFlipAction>(&view, 1, 1, &area));
    view.PushImageRecord(std::make_unique<CRotateAction>(&view, 90, area));
    view.PushImageRecord(std::make_unique<CFlipAction>(&view, 1, 0, nullptr));
    for (int i = 0; i < 3; ++i) UndoStep(view);
    for (int i = 0; i < 3; ++i) RedoStep(view);
    // Undo runs from the last record to the first, redo the other way. A flip is its own inverse
    // and is replayed unchanged; the rotation by 90 is undone by 360 - 90 = 270.
    EXPECT_EQ(view.calls, (std::vector<Call>{{"flip", 1, 0},
                                             {"rotate", 270, 0},
                                             {"flip", 1, 1},
                                             {"flip", 1, 1},
                                             {"rotate", 90, 0},
                                             {"flip", 1, 0}}));
    // The whole-image flip repaints the whole view.
    EXPECT_EQ(editor.recorder.invalidated.back(), Rect{});
}

TEST(UndoHistories, SixteenMergesKeepTheLastFifteen) {
    UndoEditor editor;
    editor.change(0x000001);
    const raster::Bitmap32 afterFirst = raster::copyBitmap32(editor.bitmap());
    // Each further change fills one column of its own, from column 0 for n = 2 to column 14 for n
    // = 16. Together with the first that makes 16 records, one more than the history holds.
    for (int n = 2; n <= 16; ++n) editor.change(0x000001 * n, {n - 2, 0, n - 1, 12});
    EXPECT_EQ(editor.view().m_imageHistory.size(), 15);
    EXPECT_EQ(editor.view().m_imageHistory.m_nPosition, 15);
    int undone = 0;
    while (UndoStep(editor.view())) ++undone;
    // The sixteenth push dropped the oldest record, so its rectangle can no longer be undone and
    // stays in the pixels.
    EXPECT_EQ(undone, 15);
    EXPECT_FALSE(CanUndo(editor.view()));
    // The first merge stays in the layer.
    EXPECT_TRUE(sameBitmap(editor.bitmap(), afterFirst));
}

TEST(UndoHistories, TheFloatingDrawingIsUndoneBeforeTheImage) {
    UndoEditor editor;
    editor.change(0x010203);
    StandInView& view = editor.view();
    view.m_pCurrentDrawing = std::make_unique<CContents>();
    view.m_pCurrentDrawing->m_bounds = {3, 3, 8, 8};
    // The drawing is moved by hand, from {3, 3, 8, 8} to {7, 5, 12, 10}, and the record pushed
    // next describes that same move.
    view.m_pCurrentDrawing->Offset({4, 2}, false);
    view.m_drawingHistory.Push(std::make_unique<CDrawingMoveAction>(&view, 4, 2));
    EXPECT_EQ(view.m_drawingHistory.m_records.back()->GetName(0), "Curruent Drawing");

    ASSERT_TRUE(UndoStep(view));  // the move
    EXPECT_EQ(view.m_pCurrentDrawing->m_bounds, (Rect{3, 3, 8, 8}));
    EXPECT_EQ(view.m_drawingState.visible, 1);
    ASSERT_TRUE(UndoStep(view));  // hidden, no record
    // With no drawing record left, one step only hides the drawing. The 1 in the second field says
    // it can be shown again, which the redo below relies on.
    EXPECT_EQ(view.m_drawingState, (DrawingState{0, 1}));
    EXPECT_EQ(view.m_nHitHandle, -1);
    // Hiding took a whole step, yet the image history has not moved; its record goes with the next
    // step.
    EXPECT_EQ(view.m_imageHistory.m_nPosition, 1);
    ASSERT_TRUE(UndoStep(view));  // the image change
    EXPECT_EQ(view.m_imageHistory.m_nPosition, 0);
    EXPECT_FALSE(CanUndo(view));

    // Redo: the image first, then the drawing shown again, then its move.
    ASSERT_TRUE(RedoStep(view));
    EXPECT_EQ(view.m_imageHistory.m_nPosition, 1);
    EXPECT_EQ(view.m_drawingState.visible, 0);
    ASSERT_TRUE(RedoStep(view));
    EXPECT_EQ(view.m_drawingState.visible, 1);
    // Showing the drawing sets the hit handle to INT_MAX, where hiding had set it to -1.
    EXPECT_EQ(view.m_nHitHandle, INT_MAX);
    ASSERT_TRUE(RedoStep(view));
    EXPECT_EQ(view.m_pCurrentDrawing->m_bounds, (Rect{7, 5, 12, 10}));
    EXPECT_FALSE(CanRedo(view));
    EXPECT_FALSE(RedoStep(view));
}

TEST(UndoHistories, HidingRecordsShowAndHideTheDrawing) {
    UndoEditor editor;
    StandInView& view = editor.view();
    view.m_pCurrentDrawing = std::make_unique<CContents>();
    view.m_pCurrentDrawing->m_bounds = {3, 3, 8, 8};
    auto hide = std::make_unique<CDrawingAction>(&view);
    // The record has to be run here, since a push alone would leave the drawing visible. It gives
    // {0, 0}, unlike the {0, 1} of a plain undo step, so the drawing can only come back through
    // the record.
    hide->Redo();
    EXPECT_EQ(view.m_drawingState, (DrawingState{0, 0}));
    view.m_drawingHistory.Push(std::move(hide));
    // Hidden and not showable: Undo undoes the record; Redo cannot show it without one.
    EXPECT_TRUE(CanUndo(view));
    ASSERT_TRUE(UndoStep(view));
    EXPECT_EQ(view.m_drawingState, (DrawingState{1, 1}));
    EXPECT_EQ(view.m_nHitHandle, INT_MAX);
    // The repainted area is the bounds {3, 3, 8, 8} widened by 4 on each side: 3 - 4 = -1 and 8 +
    // 4 = 12.
    EXPECT_EQ(editor.recorder.invalidated.back(), (Rect{-1, -1, 12, 12}));
    ASSERT_TRUE(RedoStep(view));
    EXPECT_EQ(view.m_drawingState, (DrawingState{0, 0}));
    EXPECT_FALSE(CanRedo(view));
}

TEST(UndoHistories, ANewStrokeAfterTwoUndosDropsThemAndDisablesRedo) {
    UndoEditor editor;
    for (int n = 1; n <= 4; ++n) editor.change(0x000100 * n);
    UndoStep(editor.view());
    UndoStep(editor.view());
    EXPECT_TRUE(CanRedo(editor.view()));
    editor.change(0xABCDEF);
    // Four changes less two undone leave position 2. The push drops records 3 and 4 and adds its
    // own, so both size and position are 3.
    EXPECT_EQ(editor.view().m_imageHistory.size(), 3);
    EXPECT_EQ(editor.view().m_imageHistory.m_nPosition, 3);
    EXPECT_FALSE(CanRedo(editor.view()));
}

TEST(UndoHistories, StepCommandsStopWhenNothingIsLeft) {
    UndoEditor editor;
    editor.change(0x0A0B0C);
    // Offset 2 asks for three steps, but there is one record: the command stops at position 0 and
    // still returns true, because the id was one of its own.
    EXPECT_TRUE(editor.image.OnUndoRedo(PixeditImage::kUndoCommand + 2));  // "Undo &3 Step"
    EXPECT_EQ(editor.view().m_imageHistory.m_nPosition, 0);
    EXPECT_FALSE(CanUndo(editor.view()));
    EXPECT_TRUE(editor.image.OnUndoRedo(PixeditImage::kRedoCommand + 8));  // "Redo &9 Step"
    EXPECT_EQ(editor.view().m_imageHistory.m_nPosition, 1);
    // Offset 10 is past the redo commands; false tells the caller that the id was not handled.
    EXPECT_FALSE(editor.image.OnUndoRedo(PixeditImage::kRedoCommand + 10));
}

TEST(ModifiedFlag, UndoClearsItOnlyWhereTheImageWasLoadedOrSaved) {
    testsupport::ScratchDir dir{"pixeditundo"};
    const auto file = dir.path() / "image.bmp";
    {
        UndoEditor maker;
        maker.change(0x336699);
        ASSERT_TRUE(maker.image.SaveImage(file)) << maker.image.lastError();
    }
    // Loads the file and checks that the image starts unmodified. An ASSERT_TRUE here leaves only
    // the lambda, not the test that calls it.
    auto opened = [&](UndoEditor& editor) {
        std::optional<raster::Bitmap32> bitmap = editor.image.LoadBmpFile(file);
        ASSERT_TRUE(bitmap);
        editor.image.InstallLoadedImage(std::move(bitmap));
        EXPECT_FALSE(editor.image.IsImageModified());
    };
    {
        // The only change undone: clean; the second of two undone: still modified.
        UndoEditor editor;
        opened(editor);
        editor.change(0x111111);
        EXPECT_TRUE(editor.image.IsImageModified());
        UndoStep(editor.view());
        EXPECT_FALSE(editor.image.IsImageModified());
        editor.change(0x111111);
        editor.change(0x222222);
        // Position 1 is not the loaded position 0, so undoing one of two changes leaves the image
        // modified.
        UndoStep(editor.view());
        EXPECT_TRUE(editor.image.IsImageModified());
    }
    {
        // Open, change, save, Undo: the image differs from its file. Redo makes it equal again.
        UndoEditor editor;
        opened(editor);
        editor.change(0x444444);
        // Saving moves the unmodified position from 0 to 1. The undo back to 0 therefore sets the
        // flag, and the redo to 1 clears it.
        ASSERT_TRUE(editor.image.SaveImage(dir.path() / "saved.bmp"));
        EXPECT_FALSE(editor.image.IsImageModified());
        UndoStep(editor.view());
        EXPECT_TRUE(editor.image.IsImageModified());
        RedoStep(editor.view());
        EXPECT_FALSE(editor.image.IsImageModified());
    }
    {
        // A saved position dropped from the front of the history never comes back.
        UndoEditor editor;
        opened(editor);
        // Sixteen changes overflow the history by one. Fifteen undos reach position 0 again, but
        // the first change is still in the pixels, so position 0 no longer means the loaded image.
        for (int n = 1; n <= 16; ++n) editor.change(0x000001 * n);
        while (UndoStep(editor.view())) {
        }
        EXPECT_TRUE(editor.image.IsImageModified());
    }
    {
        // A shown floating drawing keeps the image modified at the saved position.
        UndoEditor editor;
        opened(editor);
        editor.change(0x555555);
        editor.view().m_pCurrentDrawing = std::make_unique<CContents>();
        // UndoStep takes this record before any image record, so the drawing stays shown and the
        // merge stays applied.
        editor.view().m_drawingHistory.Push(std::make_unique<CDrawingMoveAction>(&editor.view(), 1, 1));
        UndoStep(editor.view());  // the move
        EXPECT_TRUE(editor.image.IsImageModified());
    }
}

}  // namespace
}  // namespace kel::pixedit
