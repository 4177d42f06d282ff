// Widgets drawn again from their kept looks: after any change of what they show, and over any
// change of what lies beneath them, the window shows what the widget's own paint gives.

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../src/PaneCache.h"

namespace kel::forge::views::test {
namespace {

// Paints stripes that move with each `shift`, under the widgets it holds; they repeat every 24 pixels.
class Stripes : public QWidget {
public:
    int shift = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Starting at -height() puts some stripes left of the widget, so a shift to the right
        // leaves no bare strip at the edge. With height 200, x runs -200, -194, -188 and x & 3
        // gives 0, 2, 0, so the red part alternates between 0 and 80.
        for (int x = -height(); x < width(); x += 6)
            painter.fillRect(QRect(x + shift, 0, 3, height()), QColor(40 * (x & 3), 90, 160));
    }
};

// One widget type to test. The changes run in order on the same pair and are not undone, so each
// starts from the state the ones before it left; moving an entry changes what the later ones show.
struct Kind {
    const char* what;
    std::function<QWidget*(QWidget* parent)> make;
    // Each change is made to both widgets and the window painted again.
    std::vector<std::pair<const char*, std::function<void(QWidget&)>>> changes;
};

template <typename Widget>
std::function<void(QWidget&)> on(std::function<void(Widget&)> change) {
    // The cast is unchecked: Widget must be the type that make builds. The function is captured by
    // copy because the returned closure outlives the parameter.
    return [change](QWidget& widget) { change(static_cast<Widget&>(widget)); };
}

std::vector<Kind> kinds() {
    return {
        {"line edit",
         [](QWidget* parent) {
             auto* edit = new QLineEdit(parent);
             edit->resize(400, 22);
             return edit;
         },
         {{"text", on<QLineEdit>([](QLineEdit& e) { e.setText(QStringLiteral("00:01.500")); })},
          {"another text as long",
           on<QLineEdit>([](QLineEdit& e) { e.setText(QStringLiteral("00:02.750")); })},
          {"cursor moved", on<QLineEdit>([](QLineEdit& e) { e.setCursorPosition(2); })},
          {"selection", on<QLineEdit>([](QLineEdit& e) { e.setSelection(1, 4); })},
          {"placeholder", on<QLineEdit>([](QLineEdit& e) {
               // A placeholder is drawn only while the field is empty.
               e.clear();
               e.setPlaceholderText(QStringLiteral("Name"));
           })},
          {"disabled", on<QLineEdit>([](QLineEdit& e) { e.setEnabled(false); })},
          {"read only", on<QLineEdit>([](QLineEdit& e) {
               // Takes back the step before, or the read-only look would be seen only in its
               // disabled form.
               e.setEnabled(true);
               e.setReadOnly(true);
           })},
          {"without frame", on<QLineEdit>([](QLineEdit& e) { e.setFrame(false); })},
          {"wider text than the field", on<QLineEdit>([](QLineEdit& e) { e.setText(QString(200, u'w')); })},
          {"resized", on<QLineEdit>([](QLineEdit& e) { e.resize(300, 26); })}}},
        {"check box",
         [](QWidget* parent) { return new QCheckBox(QStringLiteral("MIDI"), parent); },
         {{"checked", on<QCheckBox>([](QCheckBox& c) { c.setChecked(true); })},
          {"renamed", on<QCheckBox>([](QCheckBox& c) { c.setText(QStringLiteral("Wave 0")); })},
          {"partly", on<QCheckBox>([](QCheckBox& c) {
               c.setTristate(true);
               c.setCheckState(Qt::PartiallyChecked);
           })},
          {"held down", on<QCheckBox>([](QCheckBox& c) { c.setDown(true); })},
          {"let go", on<QCheckBox>([](QCheckBox& c) { c.setDown(false); })}}},
        {"push button",
         [](QWidget* parent) { return new QPushButton(QStringLiteral("All"), parent); },
         {{"default", on<QPushButton>([](QPushButton& b) { b.setDefault(true); })},
          {"held down", on<QPushButton>([](QPushButton& b) { b.setDown(true); })},
          {"flat", on<QPushButton>([](QPushButton& b) {
               // Released first, since most styles still draw a flat button's panel while it is
               // pressed, which would hide the change.
               b.setDown(false);
               b.setFlat(true);
           })},
          {"renamed", on<QPushButton>([](QPushButton& b) { b.setText(QStringLiteral("+")); })}}},
        {"label",
         [](QWidget* parent) {
             auto* label = new QLabel(QStringLiteral("Start Time"), parent);
             // Room beyond the text is what lets the later change of alignment move it.
             label->resize(120, 22);
             return label;
         },
         {{"text", on<QLabel>([](QLabel& l) { l.setText(QStringLiteral("KEL 2.X")); })},
          {"aligned right", on<QLabel>([](QLabel& l) { l.setAlignment(Qt::AlignRight | Qt::AlignVCenter); })},
          {"rich text", on<QLabel>([](QLabel& l) { l.setText(QStringLiteral("<b>Kel</b> 4.4")); })},
          {"framed", on<QLabel>([](QLabel& l) { l.setFrameStyle(QFrame::Box | QFrame::Sunken); })},
          {"disabled", on<QLabel>([](QLabel& l) { l.setEnabled(false); })}}},
        {"group box",
         [](QWidget* parent) {
             auto* group = new QGroupBox(parent);
             group->resize(102, 36);
             return group;
         },
         {{"titled", on<QGroupBox>([](QGroupBox& g) { g.setTitle(QStringLiteral("Loops")); })},
          {"flat", on<QGroupBox>([](QGroupBox& g) { g.setFlat(true); })},
          {"checkable", on<QGroupBox>([](QGroupBox& g) { g.setCheckable(true); })},
          {"resized", on<QGroupBox>([](QGroupBox& g) {
               // Drops the check box of the step before; the flat look set earlier stays.
               g.setCheckable(false);
               g.resize(140, 50);
           })}}},
        {"tab bar",
         [](QWidget* parent) {
             auto* bar = new QTabBar(parent);
             for (const char* title : {"MIDI", "Image", "Wave"}) bar->addTab(QString::fromLatin1(title));
             bar->setFocusPolicy(Qt::NoFocus);
             // Sized after the tabs are in, because sizeHint() is worked out from them.
             bar->resize(bar->sizeHint());
             return bar;
         },
         {{"another tab", on<QTabBar>([](QTabBar& b) { b.setCurrentIndex(2); })},
          {"renamed", on<QTabBar>([](QTabBar& b) { b.setTabText(0, QStringLiteral("Loops")); })},
          {"one disabled", on<QTabBar>([](QTabBar& b) { b.setTabEnabled(1, false); })},
          {"another colour", on<QTabBar>([](QTabBar& b) { b.setTabTextColor(2, Qt::red); })},
          {"one more", on<QTabBar>([](QTabBar& b) {
               b.addTab(QStringLiteral("Text"));
               b.resize(b.sizeHint());
           })}}},
    };
}

// repaint() paints at once, where update() would only queue it, so the grab that follows holds the
// new state, whether the pixels came from a paint or from a kept look.
QImage shown(QWidget& window) {
    window.repaint();
    return window.screen()->grabWindow(window.winId()).toImage();
}

// Puts two equal widgets in one window, keeps only the first with LookCache, applies each change
// to both and demands equal pixels. The plain twin is the reference, so no stored pictures are
// needed.
TEST(LookCacheTest, ShowsWhatTheWidgetPaintsAfterEveryChange) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.what);
        // Side by side in one window over the same stripes, one of them kept.
        QWidget window;
        window.resize(1000, 200);
        auto& under = *new Stripes;
        under.setParent(&window);
        under.setGeometry(0, 0, 1000, 200);
        QWidget& kept = *kind.make(&under);
        QWidget& plain = *kind.make(&under);
        // Focus would draw one of them differently.
        kept.setFocusPolicy(Qt::NoFocus);
        plain.setFocusPolicy(Qt::NoFocus);
        kept.move(10, 20);
        // 490 - 10 = 480 = 20 * 24, so both stand over the same part of the pattern; at 400 wide
        // the kept one ends at 410 and can't overlap its twin.
        plain.move(490, 20);  // a whole number of the stripes' periods to the right
        LookCache* cache = LookCache::keep(kept);
        ASSERT_NE(cache, nullptr);
        window.show();
        QApplication::processEvents();
        std::vector<std::pair<const char*, std::function<void(QWidget&)>>> steps = {
            {"as made", [](QWidget&) {}}};
        steps.insert(steps.end(), kind.changes.begin(), kind.changes.end());
        steps.push_back({"another palette", [](QWidget& w) {
                             QPalette palette = w.palette();
                             // Without a colour group, setColor sets the disabled colours too, so
                             // the change reaches the label, whose own list ends disabled.
                             palette.setColor(QPalette::WindowText, QColor(200, 40, 40));
                             palette.setColor(QPalette::Button, QColor(90, 200, 90));
                             w.setPalette(palette);
                         }});
        steps.push_back({"another font", [](QWidget& w) {
                             QFont font = w.font();
                             font.setPointSize(font.pointSize() + 3);
                             w.setFont(font);
                         }});
        bool copied = false;
        const auto compare = [&] {
            // Painting an unchanged state again gives the cache the chance to copy; the test below
            // expects a copy by the third paint. Each image must match, whichever way it came
            // about.
            for (int paint = 0; paint < 3; ++paint) {
                SCOPED_TRACE(paint);
                const QImage image = shown(window);
                const QRect keptArea(kept.mapTo(&window, QPoint()), kept.size());
                const QRect plainArea(plain.mapTo(&window, QPoint()), plain.size());
                // A failed ASSERT leaves only this lambda, so the remaining paints are skipped and
                // the loop goes on with the next comparison.
                ASSERT_EQ(image.copy(keptArea), image.copy(plainArea));
                copied = copied || cache->lastCopied();
            }
        };
        for (const auto& [what, change] : steps) {
            SCOPED_TRACE(what);
            change(kept);
            change(plain);
            QApplication::processEvents();
            compare();
            // What lies beneath moves, the widget stays as it was.
            SCOPED_TRACE("over moved stripes");
            // Goes 0, 3, 0, 3: each 3-pixel stripe lands where a 3-pixel gap was, so a kept look
            // that had taken in its background would now differ from the plain twin. The next
            // change starts over the moved stripes.
            under.shift = (under.shift + 3) % 6;
            compare();
        }
        // Without this the test would also pass if the cache never copied and each paint was the
        // widget's own.
        EXPECT_TRUE(copied);
    }
}

// Checks through lastCopied() when a kept look may be used: not while the edit has the focus,
// fills its own background or has a style sheet, and for the checkable group box in none of the
// cases.
TEST(LookCacheTest, KeepsOnlyWhatItsStateShows) {
    QWidget window;
    window.resize(600, 200);
    auto& edit = *new QLineEdit(QStringLiteral("Name"), &window);
    edit.setGeometry(10, 10, 400, 22);
    auto& other = *new QLineEdit(&window);
    other.setGeometry(10, 50, 400, 22);
    auto& group = *new QGroupBox(QStringLiteral("Loops"), &window);
    group.setGeometry(10, 90, 200, 60);
    group.setCheckable(true);
    auto& stripes = *new Stripes;
    stripes.setParent(&window);
    stripes.setGeometry(420, 10, 100, 100);
    LookCache* cache = LookCache::keep(edit);
    LookCache* groupCache = LookCache::keep(group);
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(groupCache, nullptr);
    // Only Qt's own classes: a subclass may draw what their state does not show.
    EXPECT_EQ(LookCache::keep(stripes), nullptr);
    // Keeping a widget twice gives back the cache it already has.
    EXPECT_EQ(LookCache::keep(edit), cache);
    window.show();
    QApplication::processEvents();
    // Run from top to bottom on the same widgets; copied is the lastCopied() expected after the
    // third paint. Focus goes to the edit and away again to show that copying resumes.
    const struct {
        const char* what;
        std::function<void()> change;
        bool copied;
    } cases[] = {
        {"without focus", [&] { other.setFocus(); }, true},
        {"with focus: the cursor blinks", [&] { edit.setFocus(); }, false},
        {"focus elsewhere", [&] { other.setFocus(); }, true},
        {"a background of its own", [&] { edit.setAutoFillBackground(true); }, false},
        {"a style sheet's rules",
         [&] {
             // Undone first, so that the style sheet alone has to stop the copying.
             edit.setAutoFillBackground(false);
             edit.setStyleSheet(QStringLiteral("QLineEdit { color: blue; }"));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        QApplication::processEvents();
        // Only the last paint's answer is checked; the ones before give the cache time to take up
        // the new state.
        for (int paint = 0; paint < 3; ++paint) shown(window);
        EXPECT_EQ(cache->lastCopied(), c.copied);
        // A checkable group box's press and hover are out of sight.
        EXPECT_FALSE(groupCache->lastCopied());
    }
}

}  // namespace
}  // namespace kel::forge::views::test
