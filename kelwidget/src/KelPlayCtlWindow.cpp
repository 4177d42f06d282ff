/*
 * Builds the dialog from a table of items, lays it out around the video area, paints the picture
 * with its rulers and turns input into calls on the control. Clicks, keys and peer messages go out
 * through m_control; its state comes back through the view-state listener, which calls follow for
 * one field at a time. The renderer's pictures arrive through a surface registered under m_handle
 * and are drawn by the paint event. m_rects and m_widgets, keyed by item id, link creation with
 * later layouts. The destructor cuts these connections before it tells the control.
 */
#include "KelPlayCtlWindow.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "KelPlayCtlBitmaps.h"
#include "KelPlayCtlStrings.h"
#include "KelTimeDisplay.h"
#include "KelVideoPicture.h"
#include "dialogunits/DialogUnits.h"
#include "kelwidget/CKELPlayCtl.h"
#include "peer/PeerMessages.h"

namespace kel::widget {

namespace {

// The UI font and the ruler labels' font, pinned so that sizes and pixels are the same
// on every machine.
constexpr int kLabelFontPixels = 8;
// How far the rulers' ticks and labels reach outside the video area.
constexpr int kRulerMargin = 48;

// Dialog 104 in dialog units.
constexpr QSize kDialogUnits(232, 314);
// The video width that fits the dialog at its base width. layoutVideoArea takes the side margins
// of a wider dialog from it.
constexpr int kLargestScreen = 320;
constexpr QRgb kVideoBackground = 0xFFFFFFFF;
// COLORREF 0xD8E9EC, the ruler labels' background.
constexpr QRgb kLabelBackground = 0xFFECE9D8;

// The ids are also the widgets' object names and the keys of m_rects and m_widgets. Some appear as
// bare numbers in kItems, kMovedBelowVideo and follow, so a changed id must be changed there too.
constexpr int kVideoArea = 1005;
constexpr int kLed = 1012;
constexpr int kVibrationBar = 1013;
constexpr int kPlay = 1000;
constexpr int kPause = 1003;
constexpr int kStop = 1001;
constexpr int kSelectFile = 1004;
constexpr int kAvi = 1006;
constexpr int kTimePlace = 1007;
constexpr int kVolumePicture = 1039;
constexpr int kVolumeUpDown = 1038;
constexpr int kSeekBar = 206;
constexpr int kLanguageBox = 207;

// Chooses what createControls makes of an item. Area yields only a rectangle for the paint event,
// and Place yields the time display.
enum class Kind { Area, Led, Vibration, Button, Place, Label, Edit, Picture, UpDown, SeekBar, Language };

struct DialogItem {
    int id;
    Kind kind;
    std::uint32_t text;  // string id of a label, bitmap id of a button or picture
    const char* caption;
    QRect units;
};

constexpr DialogItem kItems[] = {
    {kVideoArea, Kind::Area, 0, "", QRect(7, 28, 218, 125)},
    {kLed, Kind::Led, 0, "", QRect(7, 7, 22, 19)},
    {kVibrationBar, Kind::Vibration, 0, "", QRect(105, 8, 100, 15)},
    {kPlay, Kind::Button, kBitmapPlay, "Play", QRect(106, 282, 15, 14)},
    {kPause, Kind::Button, kBitmapPause, "Pause", QRect(125, 282, 15, 14)},
    {kStop, Kind::Button, kBitmapStop, "Stop", QRect(144, 282, 15, 14)},
    {kSelectFile, Kind::Button, kBitmapSelectFile, "Select File", QRect(163, 282, 15, 14)},
    {kAvi, Kind::Button, 0, "AVI", QRect(182, 282, 15, 14)},
    {kTimePlace, Kind::Place, 0, "", QRect(13, 278, 84, 20)},
    {1032, Kind::Label, kTextType, "", QRect(7, 191, 45, 12)},
    {1027, Kind::Edit, 0, "", QRect(58, 189, 27, 12)},
    {1033, Kind::Label, kTextLength, "", QRect(88, 190, 29, 8)},
    {1029, Kind::Edit, 0, "", QRect(120, 189, 92, 12)},
    {1034, Kind::Label, kTextTitle, "", QRect(7, 204, 45, 11)},
    {1026, Kind::Edit, 0, "", QRect(58, 202, 154, 12)},
    {1035, Kind::Label, kTextAuthor, "", QRect(7, 217, 45, 11)},
    {1028, Kind::Edit, 0, "", QRect(58, 215, 154, 12)},
    {1036, Kind::Label, kTextCopyright, "", QRect(7, 230, 45, 11)},
    {1031, Kind::Edit, 0, "", QRect(58, 228, 154, 12)},
    {1037, Kind::Label, kTextSynth, "", QRect(7, 244, 45, 10)},
    {1030, Kind::Edit, 0, "", QRect(58, 241, 154, 12)},
    {kVolumePicture, Kind::Picture, kBitmapVolume, "", QRect(202, 283, 15, 13)},
    {kVolumeUpDown, Kind::UpDown, 0, "", QRect(212, 283, 11, 10)},
    {kSeekBar, Kind::SeekBar, 0, "", QRect(7, 170, 218, 15)},
    {kLanguageBox, Kind::Language, 0, "", QRect(58, 255, 154, 159)},
    {1041, Kind::Label, kTextLanguage, "", QRect(7, 257, 45, 8)},
};

// What the layout moves down when the video area grows; the LED and the vibration bar stay.
constexpr int kMovedBelowVideo[] = {206,  1032, 1027, 1033, 1029, 1034, 1026, 1035, 1028, 1036, 1031, 1037,
                                    1030, 1041, 207,  1007, 1000, 1003, 1001, 1004, 1006, 1039, 1038};

// The position in this list is the index that goes to the player's setCharacterSet and comes back
// as the view's selection, so the order must not change.
constexpr const char* kCharacterSets[] = {
    "CHAR_SET_ANSI",      "CHAR_SET_ISO8859_1",          "CHAR_SET_ISO8859_2",           "CHAR_SET_ISO8859_3",
    "CHAR_SET_ISO8859_4", "CHAR_SET_ISO8859_5",          "CHAR_SET_ISO8859_6",           "CHAR_SET_ISO8859_7",
    "CHAR_SET_ISO8859_8", "CHAR_SET_ISO8859_9",          "CHAR_SET_ISO8859_10",          "CHAR_SET_SHIFTJIS",
    "CHAR_SET_HANGUL",    "CHAR_SET_CHINESE_SIMPLIFIED", "CHAR_SET_CHINESE_TRADITIONAL", "CHAR_SET_HINDI",
};

// The Select File dialog's filters.
constexpr const char* kFileFilters =
    "Content files (*.jiv *.zeb *.dwa *.wpj *.mid *.xmf *.mxmf *.svg *.svgz);;"
    "Kel files (*.jiv *.zeb);;"
    "MIDI files (*.mid *.xmf *.mxmf);;"
    "SVG files (*.svg *.svgz)";

using kel::dialogunits::pinnedFamily;

// Window handles for a window without a bus: high enough never to be a bus handle of
// a running process.
kel::videosurface::VideoSurfaceHandle localHandle() {
    // The low part runs from 1 to 1023: the first call gives 0xFFFFFC01, the 1023rd 0xFFFFFFFF,
    // and the next starts again at 0xFFFFFC01. The counter is atomic, so windows made on different
    // threads do not get the same number.
    static std::atomic<std::uint32_t> next{0};
    return static_cast<kel::videosurface::VideoSurfaceHandle>(0xFFFFFC00u | (next.fetch_add(1) % 1023 + 1));
}

// A COLORREF keeps red in the lowest byte, the reverse of QRgb: 0x0000FF is pure red.
QColor fromColorRef(std::uint32_t color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

// The LED: a disabled button whose face is filled with one colour.
class LedButton : public QPushButton {
public:
    explicit LedButton(QWidget* parent) : QPushButton(parent) {}
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }

protected:
    // The style is bypassed, so the disabled state does not grey the colour.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_color);
    }

private:
    QColor m_color = Qt::black;
};

// The volume up-down: two arrows; each click reports its direction. Its position
// (0 to 10) plays no part in the volume.
class UpDown : public QWidget {
public:
    UpDown(QWidget* parent, std::function<void(int)> delta) : QWidget(parent), m_delta(std::move(delta)) {
        m_up = new QToolButton(this);
        m_up->setObjectName(QStringLiteral("up"));
        m_up->setArrowType(Qt::UpArrow);
        m_down = new QToolButton(this);
        m_down->setObjectName(QStringLiteral("down"));
        m_down->setArrowType(Qt::DownArrow);
        connect(m_up, &QToolButton::clicked, this, [this] { step(1); });
        connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The lower button takes the odd pixel: a height of 17 is split into 8 and 9.
        const int half = height() / 2;
        m_up->setGeometry(0, 0, width(), half);
        m_down->setGeometry(0, half, width(), height() - half);
    }

private:
    void step(int delta) {
        // The position stops at 0 and 10, but the callback still runs there, so clicks at the end
        // of the range keep changing the volume.
        m_position = std::clamp(m_position + delta, 0, 10);
        m_delta(delta);
    }
    QToolButton* m_up;
    QToolButton* m_down;
    int m_position = 5;
    std::function<void(int)> m_delta;
};

}  // namespace

// The order matters: the font comes before the units measured from it, the units before the
// controls, and the controls before the view listener that writes into them.
KelPlayCtlWindow::KelPlayCtlWindow(CKELPlayCtl& control, QWidget* parent)
    : QWidget(parent), m_control(control) {
    setObjectName(QStringLiteral("KELPlayCtl"));
    setAutoFillBackground(true);
    // The paint event fills the background itself, around the picture rather than under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QFont font = kel::dialogunits::pinnedUiFont();
    setFont(font);
    m_labelFont = QFont(pinnedFamily());
    m_labelFont.setPixelSize(kLabelFontPixels);
    m_labelFont.setStyleStrategy(QFont::NoAntialias);

    m_units = kel::dialogunits::DialogBaseUnits(font);

    const QRect dialog = toPixels(QRect(QPoint(0, 0), kDialogUnits));
    // Kept as the width of the unzoomed dialog; later layouts never go below it.
    m_baseWidth = dialog.width();
    setFixedSize(dialog.size());
    createControls();

    // The picture has to exist before it is registered as a surface. A new frame repaints the
    // video area alone, not the whole dialog.
    m_picture = std::make_unique<KelVideoPicture>(*this, [this] { update(m_videoArea); });
    m_poster = m_control.peerPoster();
    if (m_poster != nullptr) {
        try {
            // The callback captures this window, so the destructor has to leave the bus before the
            // window goes.
            m_busWindow =
                m_poster->registerWindow([this](std::uint32_t message, std::uint64_t wParam,
                                                std::int64_t lParam) { receive(message, wParam, lParam); });
        } catch (const std::exception&) {
            // A failed registration is not fatal: the window goes on without peer messages and
            // takes a local handle below.
            m_busWindow = 0;
        }
    }
    m_handle = m_busWindow != 0 ? m_busWindow : localHandle();
    // The result is remembered so that the destructor removes only a registration that was made.
    m_surfaceRegistered = kel::videosurface::registerVideoSurface(m_handle, *m_picture);
    setProperty("kelWindowHandle", QVariant::fromValue<quint32>(static_cast<quint32>(m_handle)));

    // The listener reports changes from here on, so the loop after it copies the present value of
    // each field once. Without the loop, state set before activation would not show.
    m_control.viewState().setListener([this](KelViewField field) { follow(field); });
    for (KelViewField field :
         {KelViewField::SeekBar, KelViewField::LanguageBox, KelViewField::Led, KelViewField::VibrationThumb,
          KelViewField::TimeDisplay, KelViewField::InfoTexts, KelViewField::SelectFile})
        follow(field);
    // Comes last because findChildren sees only the children that exist at this moment.
    watchKeys();
}

// The listener goes first, so no view change can reach a half-destroyed window. The surface is
// unregistered while m_picture still lives, since members are destroyed after this body. OnDestroy
// comes last and makes the control forget the window.
KelPlayCtlWindow::~KelPlayCtlWindow() {
    m_control.viewState().setListener({});
    if (m_surfaceRegistered) kel::videosurface::unregisterVideoSurface(m_handle);
    leaveBus();
    m_control.OnDestroy();
}

// May be called again without effect, because both members are cleared. A nonzero m_busWindow
// implies that m_poster is set.
void KelPlayCtlWindow::leaveBus() {
    if (m_busWindow != 0) m_poster->unregisterWindow(m_busWindow);
    m_busWindow = 0;
    m_poster = nullptr;
}

QRect KelPlayCtlWindow::toPixels(const QRect& units) const {
    return m_units.toPixels(units);
}

void KelPlayCtlWindow::createControls() {
    for (const DialogItem& item : kItems) {
        const QRect rect = toPixels(item.units);
        // Every item gets a rectangle, even one without an entry in m_widgets, so the layout can
        // move the time display too.
        m_rects[item.id] = rect;
        QWidget* widget = nullptr;
        switch (item.kind) {
            case Kind::Area:
                m_videoArea = rect;
                break;
            case Kind::Place:
                m_timeDisplay = new KelTimeDisplay(this);
                m_timeDisplay->setGeometry(rect);
                break;
            case Kind::Led:
                // follow casts m_led back to LedButton, so no other type may be stored here.
                m_led = new LedButton(this);
                m_led->setEnabled(false);
                widget = m_led;
                break;
            case Kind::Vibration:
                m_vibration = new QSlider(Qt::Horizontal, this);
                // Seven positions around 0; the slider is disabled and only shows the value that
                // follow sets.
                m_vibration->setRange(-3, 3);
                m_vibration->setEnabled(false);
                widget = m_vibration;
                break;
            case Kind::Button: {
                auto* button = new QPushButton(this);
                button->setToolTip(QString::fromLatin1(item.caption));
                button->setAccessibleName(QString::fromLatin1(item.caption));
                // A button with a bitmap shows its icon. One without, here AVI, gets its caption
                // as text and stays hidden.
                if (item.text != 0) {
                    button->setIcon(QIcon(QPixmap::fromImage(playCtlBitmap(static_cast<int>(item.text)))));
                } else {
                    button->setText(QString::fromLatin1(item.caption));
                    button->hide();
                }
                widget = button;
                break;
            }
            case Kind::Label:
                widget = new QLabel(QString::fromStdString(loadString(item.text)), this);
                break;
            case Kind::Edit: {
                auto* edit = new QLineEdit(this);
                edit->setReadOnly(true);
                m_infoEdits[item.id] = edit;
                widget = edit;
                break;
            }
            case Kind::Picture: {
                auto* picture = new QLabel(this);
                picture->setPixmap(QPixmap::fromImage(playCtlBitmap(static_cast<int>(item.text))));
                widget = picture;
                break;
            }
            case Kind::UpDown:
                widget = new UpDown(this, [this](int delta) { m_control.OnVolumeDelta(delta); });
                break;
            case Kind::SeekBar:
                m_seekBar = new QSlider(Qt::Horizontal, this);
                // OnSeekBarReleased divides by 100, so this range and that divisor belong
                // together.
                m_seekBar->setRange(0, 100);
                widget = m_seekBar;
                break;
            case Kind::Language: {
                m_language = new QComboBox(this);
                for (const char* name : kCharacterSets) m_language->addItem(QString::fromLatin1(name));
                // Starts disabled; follow enables the box when the view says so.
                m_language->setEnabled(false);
                // The closed box is one line high; the template's height is its list's.
                m_rects[item.id].setHeight(m_language->sizeHint().height());
                widget = m_language;
                break;
            }
        }
        // Area and Place leave widget null: one has no widget, the other has already been placed.
        if (widget == nullptr) continue;
        widget->setObjectName(QString::number(item.id));
        // Reads m_rects again instead of rect, because the language box has changed its height
        // there.
        widget->setGeometry(m_rects[item.id]);
        m_widgets[item.id] = widget;
    }
    m_selectFile = static_cast<QPushButton*>(m_widgets.at(kSelectFile));

    connect(static_cast<QPushButton*>(m_widgets.at(kPlay)), &QPushButton::clicked, this,
            [this] { m_control.OnPlayButton(); });
    connect(static_cast<QPushButton*>(m_widgets.at(kPause)), &QPushButton::clicked, this,
            [this] { m_control.OnPauseButton(); });
    connect(static_cast<QPushButton*>(m_widgets.at(kStop)), &QPushButton::clicked, this,
            [this] { m_control.OnStopButton(); });
    connect(m_selectFile, &QPushButton::clicked, this, [this] { m_control.OnSelectFile(); });
    connect(m_seekBar, &QSlider::sliderPressed, this, [this] { m_control.OnSeekBarScroll(true); });
    // Following is switched on again before the seek, undoing what the press did. The seek reads
    // the value the user left the thumb at.
    connect(m_seekBar, &QSlider::sliderReleased, this, [this] {
        m_control.OnSeekBarScroll(false);
        m_control.OnSeekBarReleased(m_seekBar->value());
    });
    // activated fires for the user's choice but not for setCurrentIndex, so follow can update the
    // box without calling back into the control.
    connect(m_language, &QComboBox::activated, this,
            [this](int index) { m_control.OnLanguageChange(index); });
}

// Key events go to the focused child first, so a filter on the window alone would miss them.
void KelPlayCtlWindow::watchKeys() {
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

// Returning true ends the event's delivery. Press and release are both swallowed for the handled
// keys, so the focused child sees neither half.
bool KelPlayCtlWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // The habits below win over the host's shortcuts while the control has the focus.
            if (handlesKey(*static_cast<QKeyEvent*>(event))) {
                // Accepting the override makes Qt send the key as an ordinary KeyPress, and the
                // next case then runs it.
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (handlesKey(*static_cast<QKeyEvent*>(event))) {
                runKey(*static_cast<QKeyEvent*>(event));
                return true;
            }
            break;
        case QEvent::KeyRelease:
            // A button would click on Space's release.
            if (handlesKey(*static_cast<QKeyEvent*>(event))) return true;
            break;
        case QEvent::MouseButtonRelease:
            // A click on the seek bar's channel ends without a thumb release.
            if (watched == m_seekBar && !m_seekBar->isSliderDown() && m_seekBar->isEnabled()) {
                // The filter runs before the slider handles the release, so a dragged thumb still
                // counts as down here and is left to sliderReleased. For a channel click the call
                // is queued, to read the value once the slider has finished. Qt drops the call if
                // the window goes first, and the QPointer covers the slider.
                QPointer<QSlider> bar = m_seekBar;
                QMetaObject::invokeMethod(
                    this,
                    [this, bar] {
                        if (bar) m_control.OnSeekBarReleased(bar->value());
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

std::optional<KelKeyAction> KelPlayCtlWindow::keyAction(const QKeyEvent& key) const {
    // The keypad flag is removed so that the keypad's arrows and Home work like the others.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier && key.key() == Qt::Key_O)
        return m_selectFile->isVisibleTo(this) ? std::optional(KelKeyAction::SelectFile) : std::nullopt;
    // With another modifier, such as Shift+Left, the key is left to the focused child.
    if (modifiers != Qt::NoModifier) return std::nullopt;
    switch (key.key()) {
        case Qt::Key_Space:
            return KelKeyAction::PlayPause;
        case Qt::Key_Home:
            return KelKeyAction::Start;
        case Qt::Key_Left:
            return KelKeyAction::Back;
        case Qt::Key_Right:
            return KelKeyAction::Forward;
        case Qt::Key_Up:
            return KelKeyAction::VolumeUp;
        case Qt::Key_Down:
            return KelKeyAction::VolumeDown;
        default:
            return std::nullopt;
    }
}

bool KelPlayCtlWindow::handlesKey(const QKeyEvent& key) const {
    return keyAction(key).has_value();
}

void KelPlayCtlWindow::runKey(const QKeyEvent& key) {
    // A held Space would switch between play and pause over and over. The other keys may repeat,
    // so holding Right keeps seeking.
    if (key.isAutoRepeat() && key.key() == Qt::Key_Space) return;
    if (const auto action = keyAction(key)) m_control.OnKeyAction(*action);
}

// Copies one field from the view state to its widget. The constructor calls it directly, later
// changes through the listener, so the widgets must exist beforehand.
void KelPlayCtlWindow::follow(KelViewField field) {
    const KelViewState& view = m_control.viewState();
    switch (field) {
        case KelViewField::SeekBar:
            m_seekBar->setEnabled(view.seekBarEnabled());
            // While the user holds the thumb, playback must not pull it away; the enabled state is
            // still updated.
            if (!m_seekBar->isSliderDown()) m_seekBar->setValue(view.seekBarPosition());
            break;
        case KelViewField::LanguageBox:
            m_language->setEnabled(view.languageBoxEnabled());
            m_language->setCurrentIndex(view.languageSelection());
            break;
        case KelViewField::Led:
            static_cast<LedButton*>(m_led)->setColor(fromColorRef(view.ledColor()));
            break;
        case KelViewField::VibrationThumb:
            m_vibration->setValue(view.vibrationThumb());
            break;
        case KelViewField::TimeDisplay:
            m_timeDisplay->setPosition(view.timeDisplay());
            break;
        case KelViewField::InfoTexts: {
            const KelInfoTexts& texts = view.infoTexts();
            // Pairs the ids of the edits in kItems with their texts. The pointers refer into the
            // view state and are used only within this call.
            const std::pair<int, const std::u16string*> fields[] = {
                {1027, &texts.type},   {1029, &texts.length},    {1026, &texts.title},
                {1028, &texts.author}, {1031, &texts.copyright}, {1030, &texts.synth}};
            for (const auto& [id, text] : fields)
                m_infoEdits.at(id)->setText(QString::fromStdU16String(*text));
            break;
        }
        case KelViewField::SelectFile:
            m_selectFile->setVisible(view.selectFileShown());
            break;
    }
}

// Peer messages run the same handlers as the buttons where there is one. The play range arrives
// narrowed to 32 bits in both parameters, and unknown messages are ignored.
void KelPlayCtlWindow::receive(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    switch (message) {
        case kel::peer::WM_KEL_PLAY_RANGE:
            m_control.OnPlayRange(static_cast<std::uint32_t>(wParam), static_cast<std::int32_t>(lParam));
            break;
        case kel::peer::WM_KEL_PAUSE:
            m_control.OnPauseButton();
            break;
        case kel::peer::WM_KEL_STOP:
            m_control.OnStopButton();
            break;
        case kel::peer::WM_KEL_REPLAY:
            m_control.OnReplay();
            break;
        default:
            break;
    }
}

// Takes the size in content pixels and returns whether the window's size changed. The video area
// can change without that, for instance when a narrow picture replaces a wider one of the same
// height.
bool KelPlayCtlWindow::layoutVideoArea(std::int32_t width, std::int32_t height) {
    const int areaWidth = width * m_zoom;
    const int areaHeight = height * m_zoom;
    // Measured against the present area, so a second layout with the same size moves nothing.
    // Going from 240 to 480 gives 240, and going back gives -240, which moves the items up again.
    const int growth = areaHeight - m_videoArea.height();
    // A zoomed area wider than the dialog widens it, keeping the margins of a full-size one.
    const int dialogWidth = std::max(m_baseWidth, areaWidth + m_baseWidth - kLargestScreen);
    // With a base width of 400, an image 320 wide at zoom 2 makes the area 640 and the dialog 640
    // + 400 - 320 = 720, so the left edge is 40, the same as at zoom 1. The top never moves.
    m_videoArea = QRect((dialogWidth - areaWidth) / 2, m_videoArea.top(), areaWidth, areaHeight);
    const QSize before = size();
    if (growth != 0) {
        for (int id : kMovedBelowVideo) {
            // A reference, so the moved rectangle is stored and the next growth starts from it.
            QRect& rect = m_rects[id];
            rect.translate(0, growth);
            if (const auto widget = m_widgets.find(id); widget != m_widgets.end())
                widget->second->setGeometry(rect);
        }
        // The time display has no entry in m_widgets, so the loop moved only its rectangle.
        m_timeDisplay->setGeometry(m_rects[kTimePlace]);
    }
    setFixedSize(dialogWidth, before.height() + growth);
    setProperty("videoArea", m_videoArea);
    update();
    return size() != before;
}

// Drops the last frame, so that old content does not stay visible until the renderer delivers a
// new one.
void KelPlayCtlWindow::clearPicture() {
    m_picture->clear();
    update(m_videoArea);
}

void KelPlayCtlWindow::showMessage(const std::string& text, const std::string& caption) {
    // An empty caption gives a plain box; with a caption the warning icon is shown.
    QPointer<QMessageBox> box =
        new QMessageBox(caption.empty() ? QMessageBox::NoIcon : QMessageBox::Warning,
                        QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("KelMessageBox"));
    // exec runs a nested event loop, in which the control can be deactivated. After it returns, no
    // member of this window may be touched.
    box->exec();
    // The window, and the box with it, may have gone while the box was up.
    delete box;
}

// Gives no value when the user cancels or when the dialog was destroyed while open. The dialog
// hangs on the top-level window, which may differ from this one when the control is embedded.
std::optional<std::string> KelPlayCtlWindow::askFileName() {
    QPointer<QFileDialog> dialog = new QFileDialog(window(), QStringLiteral("Select File"));
    dialog->setObjectName(QStringLiteral("KelSelectFile"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(QString::fromLatin1(kFileFilters).split(QStringLiteral(";;")));
    // As with the message box, the window may be gone after this line, so the rest uses only local
    // variables.
    const int result = dialog->exec();
    std::optional<std::string> path;
    if (dialog && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().front().toStdString();
    delete dialog;
    return path;
}

void KelPlayCtlWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const bool minimized = isMinimized();
    const QImage picture = minimized ? QImage() : m_picture->picture();
    // An opaque picture that fills the whole video area is its only paint there: the window's
    // background and the area's white go around it, each pixel written once. A style sheet's
    // background is drawn whole, under the area, as Qt would.
    const bool styled = testAttribute(Qt::WA_StyledBackground);
    // Empty for a null picture, which makes opaque false and sends the paint down the
    // full-background path.
    const QRect covered = pictureRect(picture);
    // Each condition guards against unpainted pixels: RGB32 has no alpha, the picture must fill
    // the area to the last pixel, and a style sheet's background must not be drawn over. At zoom 2
    // a 320 x 240 picture fills a 640 x 480 area; one 160 wide does not.
    const bool opaque = !styled && picture.format() == QImage::Format_RGB32 && covered == m_videoArea;
    const QRegion& dirty = event->region();
    // A repaint that lies wholly inside an opaque picture, the usual case for a new frame, skips
    // the background.
    if (!opaque || !covered.contains(dirty.boundingRect())) {
        const QBrush background = palette().brush(backgroundRole());
        for (const QRect& rect : opaque ? dirty - QRegion(covered) : dirty)
            painter.fillRect(rect, background);
    }
    if (styled) {
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    if (minimized) return;
    paintVideoArea(painter, dirty, picture, opaque);
}

// Anchored at the area's top left and cropped to whole content pixels. In a 640 x 480 area at zoom
// 2, a 400 x 200 picture shows 320 x 200 content pixels, so the result is 640 x 400.
QRect KelPlayCtlWindow::pictureRect(const QImage& picture) const {
    const QRect area = m_videoArea;
    if (picture.isNull() || area.width() <= 0 || area.height() <= 0) return {};
    const QSize shown(std::min(picture.width(), area.width() / m_zoom),
                      std::min(picture.height(), area.height() / m_zoom));
    return QRect(area.topLeft(), shown * m_zoom);
}

void KelPlayCtlWindow::paintVideoArea(QPainter& painter, const QRegion& dirty, const QImage& picture,
                                      bool opaque) {
    const QRect area = m_videoArea;
    // An opaque picture covers the area itself; otherwise white shows wherever the picture does
    // not reach or is transparent.
    if (!opaque) painter.fillRect(area, QColor::fromRgb(kVideoBackground));
    if (area.width() <= 0 || area.height() <= 0) return;

    // The renderer's newest picture, each content pixel a zoom x zoom block.
    const QRect target = pictureRect(picture);
    // The source is the target divided by the zoom, which is exact because pictureRect multiplied
    // by it. Excess picture is cut off at the right and bottom, never shrunk.
    if (!target.isEmpty()) painter.drawImage(target, picture, QRect(QPoint(0, 0), target.size() / m_zoom));

    // Rulers in content pixels: ticks every 10 to the right of the area and below it; a
    // repaint of the picture alone (the renderer's) leaves them be.
    const QRect rulers = area.adjusted(-kRulerMargin, -kRulerMargin, kRulerMargin, kRulerMargin);
    // Draws on only if the dirty region touches the band of kRulerMargin pixels around the area.
    // Labels placed beyond that margin would be missed by this test.
    if (!dirty.intersects(QRegion(rulers) - QRegion(area))) return;
    painter.setPen(Qt::black);
    painter.setFont(m_labelFont);
    const QFontMetrics metrics(m_labelFont);
    const auto label = [&](const QPoint& at, const QString& text) {
        // The cell is filled before its text is drawn, so a label covers what was beneath it.
        const QRect cell(at, QSize(metrics.horizontalAdvance(text), metrics.height()));
        painter.fillRect(cell, QColor::fromRgb(kLabelBackground));
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop, text);
    };
    // Computed from the width, because QRect::right() would be one pixel less.
    const int right = area.left() + area.width();
    const int bottom = area.top() + area.height();
    const int contentWidth = area.width() / m_zoom;
    const int contentHeight = area.height() / m_zoom;
    // This ruler leaves out the end mark while the lower one includes it: a height of 240 is
    // marked from 0 to 230, a width of 320 from 0 to 320.
    for (int offset = 0; offset < contentHeight; offset += 10) {
        const int y = area.top() + offset * m_zoom;
        painter.drawLine(right, y, right + 2, y);
        label(QPoint(right + 4, y - 3), QString::number(offset));
    }
    for (int offset = 0; offset <= contentWidth; offset += 10) {
        const int x = area.left() + offset * m_zoom;
        painter.drawLine(x, bottom, x, bottom + 2);
        const QString digits = QString::number(offset);
        // The digits stand one below another, 6 pixels apart, so that neighbouring marks do not
        // run together: 120 puts 1, 2 and 0 at bottom + 4, + 10 and + 16.
        for (int i = 0; i < digits.size(); ++i) label(QPoint(x - 2, bottom + 4 + 6 * i), digits.mid(i, 1));
    }
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so this outline
    // lies just outside the area and covers none of the picture.
    painter.drawRect(QRect(area.left() - 1, area.top() - 1, area.width() + 1, area.height() + 1));
}

}  // namespace kel::widget
