/*
 * Plays a movie from a packed resource in a frameless window on the primary screen, then shows a
 * text below its last frame for a set time and at last shows the main window maximized. show()
 * loads and starts the movie; the movie's signals then lead to movieEnded(), which starts the
 * text's timer, or straight to end(). The main window is brought up by end() or, when the splash
 * is destroyed before that, by the destructor; m_ending keeps it from happening twice.
 */
#include "kelforgeshell/CSplashScreen.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <zlib.h>

#include <cstdint>

#include "dialogunits/DialogUnits.h"

namespace kel::forge::shell {

namespace {

// A movie that would unpack to more than this is no splash of ours.
constexpr std::uint32_t kLargestMovie = 64u << 20;

// The text's font, pinned so that its size is the same on every machine.
constexpr int kFontPixels = 13;

}  // namespace

CSplashScreen::CSplashScreen(int resource, QString text, int displayMs, QWidget* mainWindow)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_resource(resource),
      m_text(std::move(text)),
      m_displayMs(displayMs),
      m_mainWindow(mainWindow) {
    setObjectName(QStringLiteral("SPLASH"));
    setWindowTitle(QStringLiteral("Kelforge"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::ArrowCursor);
    // show() measures the text with font() and paintEvent() draws with it, so both depend on this
    // one font.
    setFont(textFont());
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    setAutoFillBackground(true);
}

CSplashScreen::~CSplashScreen() {
    // Covers a splash destroyed before end() ran, which would otherwise leave the main window
    // hidden.
    if (!m_ending && m_mainWindow) m_mainWindow->showMaximized();
}

QFont CSplashScreen::textFont() {
    QFont font(dialogunits::pinnedFamily());
    font.setPixelSize(kFontPixels);
    return font;
}

// The resource holds the unpacked length in four bytes, lowest first, then a zlib stream: 00 00 01
// 00 means 65536 bytes. Gives nothing when the resource is unreadable, too short or does not
// unpack to exactly that length.
std::optional<QByteArray> CSplashScreen::loadMovie(int resource) {
    QFile file(QStringLiteral(":/SPLASH/%1").arg(resource));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray stored = file.readAll();
    if (stored.size() < 4) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(stored.constData());
    // The top byte is widened to unsigned before its shift, as a value of 0x80 or more would not
    // fit a signed int.
    const std::uint32_t length =
        bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
    // Checked before the buffer is made, so a damaged header cannot ask for up to 4 GiB.
    if (length == 0 || length > kLargestMovie) return std::nullopt;
    QByteArray movie(static_cast<qsizetype>(length), Qt::Uninitialized);
    uLongf unpacked = length;
    const int result = uncompress(reinterpret_cast<Bytef*>(movie.data()), &unpacked, bytes + 4,
                                  static_cast<uLong>(stored.size() - 4));
    // uncompress() puts the real size into unpacked; a shorter result would leave the end of the
    // uninitialized buffer as garbage.
    if (result != Z_OK || unpacked != length) return std::nullopt;
    return movie;
}

// Two spare lines of height leave room around the text: two lines of 16 pixels give (2 + 2) * 16 =
// 64. An empty text takes no room at all.
QSize CSplashScreen::textBlockSize(const QString& text, const QFont& font) {
    if (text.isEmpty()) return {0, 0};
    const QFontMetrics metrics(font);
    const QStringList lines = text.split(u'\n');
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    return {widest, static_cast<int>(lines.size() + 2) * metrics.height()};
}

// False means end() has run already: the main window is shown and the splash is queued for
// deletion, so it must live on the heap and the caller must not keep it.
bool CSplashScreen::show() {
    std::optional<QByteArray> movie = loadMovie(m_resource);
    if (!movie) {
        end();
        return false;
    }
    // The movie reads from this buffer while it plays, so the bytes and the device are members and
    // not locals.
    m_movieBytes = std::move(*movie);
    m_movieDevice.setBuffer(&m_movieBytes);
    m_movieDevice.open(QIODevice::ReadOnly);
    m_movie = new QMovie(&m_movieDevice, QByteArray(), this);
    m_movie->setCacheMode(QMovie::CacheNone);
    if (!m_movie->isValid() || !m_movie->jumpToFrame(0) || m_movie->currentImage().isNull()) {
        end();
        return false;
    }
    m_movieSize = m_movie->currentImage().size();
    m_textBlock = textBlockSize(m_text, font());

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // Only the movie is centred: 640 x 480 in an area of 1920 x 1040 goes to 640, 280. The text
    // later extends the window downwards.
    setGeometry(area.x() + (area.width() - m_movieSize.width()) / 2,
                area.y() + (area.height() - m_movieSize.height()) / 2, m_movieSize.width(),
                m_movieSize.height());

    connect(m_movie, &QMovie::updated, this, [this] { update(); });
    connect(m_movie, &QMovie::frameChanged, this, [this](int frame) { m_lastFrameShown = frame; });
    // Only a movie that played to its last frame shows the text; one that fails or stops
    // early ends the splash, so that nobody is left in front of a window without text.
    connect(m_movie, &QMovie::error, this, [this] {
        m_failed = true;
        if (!m_played) end();
    });
    connect(m_movie, &QMovie::finished, this, [this] {
        if (m_played) return;
        // Frames count from 0, so a movie of 30 frames is complete when frame 29 was shown last.
        // QMovie gives a count of 0 when the format cannot tell it, and then the text is skipped.
        if (!m_failed && m_movie->frameCount() > 0 && m_lastFrameShown == m_movie->frameCount() - 1)
            movieEnded();
        else
            end();
    });

    m_played = false;
    QWidget::show();
    raise();
    activateWindow();
    m_movie->start();
    return true;
}

// Keeps a copy of the last frame for paintEvent() and makes the window higher by the text block;
// the width stays the movie's, however wide the text is.
void CSplashScreen::movieEnded() {
    m_played = true;
    m_lastFrame = m_movie->currentPixmap();
    resize(width(), m_movieSize.height() + m_textBlock.height());
    QTimer::singleShot(m_displayMs, this, [this] { end(); });
    update();
}

void CSplashScreen::end() {
    // A click, a key, the timer and the movie's signals can all come here; only the first one
    // acts.
    if (m_ending) return;
    m_ending = true;
    if (m_movie && m_movie->state() != QMovie::NotRunning) m_movie->stop();
    hide();
    if (m_mainWindow) m_mainWindow->showMaximized();
    deleteLater();
}

void CSplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect movieArea(QPoint(0, 0), m_movieSize);
    if (m_played) {
        painter.drawPixmap(movieArea.topLeft(), m_lastFrame);
        if (!m_text.isEmpty()) {
            painter.setFont(font());
            painter.setPen(Qt::black);
            painter.drawText(QRect(0, m_movieSize.height(), width(), height() - m_movieSize.height()),
                             Qt::AlignCenter, m_text);
        }
    } else if (m_movie) {
        painter.drawPixmap(movieArea.topLeft(), m_movie->currentPixmap());
    }
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // A one-pixel outline reaches one pixel past its rectangle's width and height, so without the
    // adjustment the right and bottom edges would fall outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CSplashScreen::mousePressEvent(QMouseEvent* event) {
    event->accept();
    end();
}

void CSplashScreen::keyPressEvent(QKeyEvent* event) {
    event->accept();
    end();
}

}  // namespace kel::forge::shell
