// The tool box on the offscreen platform: its buttons and tips, the option panel of each tool, a
// refused change, the colour wells and their popups, and the option panels' own rules.

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPushButton>

#include "PanelTestSupport.h"
#include "WidgetHarness.h"
#include "pixedit/ToolDispatch.h"
#include "pixeditui/CBitmapComboBox.h"
#include "pixeditui/CColorPopupWnd.h"
#include "pixeditui/CFlatButton.h"
#include "pixeditui/PanelHub.h"
#include "pixeditui/ToolBoxPanel.h"

namespace kel::pixedit {
namespace {

// Drives the tool box as a user would and checks both sides of each change: the view's tool and
// colours, and the buttons, option panel and wells that show them. A click goes through the tool
// box to the image's active view, and the buttons then follow the tool the view really has. SetUp
// builds an image, a host window and a canvas, which the hub knows as the widget that gets the
// focus back. The host owns the widgets, so the raw pointers own nothing. It is declared after the
// image and the hub and is therefore destroyed first, while both still exist.
class ToolBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeImage(image, 40, 30, 1);
        host = test::makeHost(300, 700);
        canvas = new QWidget(host.get());
        canvas->setFocusPolicy(Qt::StrongFocus);
        canvas->setGeometry(120, 0, 100, 100);
        canvas->show();
        hub.setCanvas(canvas);
        box = new CToolBoxPanel(hub, host.get());
        box->show();
    }
    // Looked up on each call, so it is null while a test has taken the active view away.
    CPixeditView* view() const { return image.m_pActiveView; }
    // A real press and release on the button; the event loop then runs once, so that posted
    // updates are done before the caller checks.
    void click(std::int32_t id) {
        QTest::mouseClick(box->button(id), Qt::LeftButton);
        QApplication::processEvents();
    }

    PixeditImage image;
    PanelHub hub{image};
    std::unique_ptr<QWidget> host;
    QWidget* canvas = nullptr;
    CToolBoxPanel* box = nullptr;
};

TEST_F(ToolBoxTest, ButtonsInTwoColumnsWithTipsAndHiddenOnes) {
    const int width = box->width();
    EXPECT_EQ(box->size(), CToolBoxPanel::PreferredSize());
    // A button's place comes from its index in the order table, not from its id, so the table
    // alone decides the layout.
    for (std::size_t i = 0; i < kToolButtonOrder.size(); ++i) {
        CFlatButton* button = box->button(kToolButtonOrder[i]);
        ASSERT_TRUE(button);
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(button->geometry(), ToolButtonRect(static_cast<int>(i), width));
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(ToolButtonTip(kToolButtonOrder[i])));
    }
    EXPECT_EQ(box->button(ID_TOOL_MARQUEE)->toolTip(), QStringLiteral("Marquee"));
    EXPECT_EQ(box->button(ID_TOOL_PAINT_BUCKET)->toolTip(), QStringLiteral("Paint Bucket"));
    // These buttons exist and can be looked up, but they are not in the order table and stay
    // hidden.
    EXPECT_FALSE(box->button(10070)->isVisible());
    EXPECT_FALSE(box->button(ID_TOOL_POSITION)->isVisible());
    EXPECT_FALSE(box->hiddenButton()->isVisible());
    EXPECT_EQ(box->wells()->geometry(), ColourWellsRect(width));
    test::picture(*box, "toolbox");
}

TEST_F(ToolBoxTest, EachToolShowsItsOptionPanel) {
    struct Case {
        std::int32_t tool;
        std::int32_t panel;  // 0: none
    };
    const Case cases[] = {
        {ID_TOOL_ERASER, 2015},  {ID_TOOL_BRUSH, 2024},  {ID_TOOL_AIRBRUSH, 2019},  {ID_TOOL_PEN, 2025},
        {ID_TOOL_LINE, 2026},    {ID_TOOL_SPLINE, 2027}, {ID_TOOL_RECTANGLE, 2029}, {ID_TOOL_ELLIPSE, 2030},
        {ID_TOOL_MARQUEE, 2022}, {ID_TOOL_TEXT, 0},      {ID_TOOL_PICTURE, 0},      {ID_TOOL_PAINT_BUCKET, 0},
        {ID_TOOL_EYEDROPPER, 0}, {ID_TOOL_PAN, 0},       {ID_TOOL_ZOOM, 0},         {ID_TOOL_MAGIC_WAND, 0}};
    // The same tool box goes through the whole list, so each step also checks that the panel of
    // the tool before has gone, for instance from Marquee (2022) to Text (none).
    for (const Case& c : cases) {
        click(c.tool);
        EXPECT_EQ(view()->m_nTool, c.tool);
        EXPECT_TRUE(box->button(c.tool)->GetCheck()) << c.tool;
        // The buttons act as one group: just the current tool's button may be checked.
        for (std::int32_t other : kToolButtonOrder)
            if (other != c.tool) {
                EXPECT_FALSE(box->button(other)->GetCheck()) << other;
            }
        COptionPanelWnd* shown = box->shownPanel();
        // A tool without options has no panel at all, which counts as 0 here.
        EXPECT_EQ(shown ? shown->model().m_templateId : 0, c.panel) << c.tool;
        if (shown) {
            EXPECT_EQ(shown->geometry(), OptionPanelRect(box->width()));
        }
        // A click must not leave the focus on the button, or the next keys would miss the canvas.
        EXPECT_TRUE(canvas->hasFocus()) << c.tool;
    }
}

TEST_F(ToolBoxTest, ARefusedChangeAndNoViewLeaveTheButtons) {
    click(ID_TOOL_LINE);
    // A line being entered: the Line tool will not be left.
    view()->SetCapture();
    click(ID_TOOL_MARQUEE);
    // The click reached the button, but the view kept its tool. The check mark has to follow the
    // view and not the click, and the panel stays the Line's.
    EXPECT_EQ(view()->m_nTool, ID_TOOL_LINE);
    EXPECT_TRUE(box->button(ID_TOOL_LINE)->GetCheck());
    EXPECT_FALSE(box->button(ID_TOOL_MARQUEE)->GetCheck());
    EXPECT_EQ(box->shownPanel()->model().m_templateId, 2026);
    // Needed before the next step, since the Line tool refuses to be left while the capture is
    // held.
    view()->ReleaseCapture();

    // The tool changed by a key (not through the tool box): the idle update follows.
    view()->SwitchTool(ID_TOOL_ERASER);
    // SwitchTool goes straight to the view, so the tool box catches up when it next compares
    // itself with the view.
    box->IdleUpdate();
    EXPECT_TRUE(box->button(ID_TOOL_ERASER)->GetCheck());
    EXPECT_EQ(box->shownPanel()->model().m_templateId, 2015);

    // Kept so that the view can be put back at the end, and the fixture is torn down with the
    // image as it was set up.
    CPixeditView* active = view();
    image.m_pActiveView = nullptr;
    box->IdleUpdate();
    for (std::int32_t id : kToolButtonOrder) EXPECT_FALSE(box->button(id)->isEnabled()) << id;
    // Without a view there is nothing to switch, and the call reports that by false.
    EXPECT_FALSE(box->SelectToolButton(ID_TOOL_PAN));
    image.m_pActiveView = active;
}

TEST_F(ToolBoxTest, ColourWellsByButtonCountAndPicks) {
    CColorWellsPanel* wells = box->wells();
    // Four different colours, so that two wells mixed up would show. Red is in the low byte:
    // 0x0000FF is red, and rgbOf turns it into Qt's order.
    view()->m_crLeft = 0x0000FF;
    view()->m_crRight = 0x00FF00;
    view()->m_crMiddle = 0xFF0000;
    view()->m_crBackground = 0x808080;
    struct Case {
        int buttons;
        std::vector<QRgb> shown;  // the wells from the left
    };
    // The wells stand in the order of the mouse buttons: left, middle, right. With two buttons the
    // middle one drops out and the right one moves to second place.
    for (const Case& c :
         {Case{1, {test::rgbOf(0x0000FF)}}, Case{2, {test::rgbOf(0x0000FF), test::rgbOf(0x00FF00)}},
          Case{3, {test::rgbOf(0x0000FF), test::rgbOf(0xFF0000), test::rgbOf(0x00FF00)}}}) {
        // Taken up at the next paint and layout, which is why the picture and the wells are
        // fetched anew in each round.
        hub.mouseButtons = c.buttons;
        const QImage shot = test::picture(*wells, "colour-wells");
        const ColourWells layout = wells->wells();
        ASSERT_EQ(layout.wells.size(), c.shown.size());
        for (std::size_t i = 0; i < c.shown.size(); ++i)
            EXPECT_EQ(shot.pixel(layout.wells[i].center()), c.shown[i]) << c.buttons << " " << i;
        // This corner lies outside the wells and shows the background colour.
        EXPECT_EQ(shot.pixel(1, 1), test::rgbOf(0x808080));
    }
    // One button: a click outside the well opens the popup for the background.
    hub.mouseButtons = 1;
    QTest::mouseClick(wells, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(wells->popup());
    const int cells = wells->popup()->count();
    // One cell for each palette entry.
    EXPECT_EQ(cells, image.palette.entryCount);
    wells->popup()->close();
    // Index -1 means no well, so the pick goes to the background.
    wells->OnPick(-1, 0x00FFFF);
    EXPECT_EQ(view()->m_crBackground, 0x00FFFFu);
    // Three buttons: the middle well edits the middle colour.
    hub.mouseButtons = 3;
    // With three buttons the second well from the left is the middle one.
    QTest::mouseClick(wells, Qt::LeftButton, {}, wells->wells().wells[1].center());
    ASSERT_TRUE(wells->popup());
    // The popup's own clicks are its tests'; here its choice of the third swatch arrives.
    CColorPopupWnd* popup = wells->popup();
    EXPECT_TRUE(popup->popupMode());
    // Sends the popup's own signal with the colour and its index, so the path from the popup to
    // the view is tested without a click on a swatch.
    emit popup->notify(CPM_PICK_LEFT, PaletteColours(image)[2], 2);
    QApplication::processEvents();
    EXPECT_EQ(view()->m_crMiddle, PaletteColours(image)[2]);
    EXPECT_EQ(test::picture(*wells, "colour-wells-picked").pixel(wells->wells().wells[1].center()),
              test::rgbOf(PaletteColours(image)[2]));
}

TEST_F(ToolBoxTest, LinePanelFlatCapLocksSolidAndListsGiveTheFocusBack) {
    click(ID_TOOL_LINE);
    COptionPanelWnd* line = box->shownPanel();
    ASSERT_TRUE(line);
    CBitmapComboBox* style = line->list(kListLineStyle);
    CBitmapComboBox* cap = line->list(kListEndCap);
    ASSERT_TRUE(style && cap);
    EXPECT_EQ(style->count(), 5);
    EXPECT_EQ(cap->count(), 3);
    // Widths start at 1, so index 6 is width 7; the text is padded to three characters.
    EXPECT_EQ(line->list(kListWidth)->itemText(6), QStringLiteral("  7"));
    style->setFocus();
    QTest::keyClick(style, Qt::Key_Down);  // dash
    EXPECT_EQ(line->model().GetCurSel(kListLineStyle), 1);
    QTest::keyClick(cap, Qt::Key_End);  // flat
    EXPECT_EQ(line->model().GetCurSel(kListEndCap), 2);
    // A flat cap allows solid lines only: the dash chosen above is reset to index 0 and the list
    // is locked.
    EXPECT_EQ(style->currentIndex(), 0);
    EXPECT_FALSE(style->isEnabled());
    QTest::keyClick(cap, Qt::Key_Home);  // round
    EXPECT_TRUE(style->isEnabled());
    // Going back to round unlocks the list but does not bring the dash back.
    EXPECT_EQ(style->currentIndex(), 0);

    // Enter and Esc leave the panel as it is.
    QTest::keyClick(line, Qt::Key_Return);
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_TRUE(line->isVisible());

    // Closing a list's drop-down gives the canvas the focus.
    CBitmapComboBox* width = line->list(kListWidth);
    width->showPopup();
    QApplication::processEvents();
    // The focus may move through a posted event, so the events are processed before the check.
    width->hidePopup();
    QApplication::processEvents();
    EXPECT_TRUE(canvas->hasFocus());

    // The Ellipse panel: width and style only.
    click(ID_TOOL_ELLIPSE);
    COptionPanelWnd* ellipse = box->shownPanel();
    ASSERT_TRUE(ellipse);
    EXPECT_TRUE(ellipse->list(kListWidth)->isVisible());
    EXPECT_TRUE(ellipse->list(kListLineStyle)->isVisible());
    EXPECT_FALSE(ellipse->list(kListEndCap)->isVisible());
    // The list is there but hidden, and its index stays at 0, the round cap.
    EXPECT_EQ(ellipse->model().GetCurSel(kListEndCap), 0);
    test::picture(*box, "toolbox-ellipse");
}

}  // namespace
}  // namespace kel::pixedit
