#pragma once
// The start-up splash: a short silent movie centred on the screen in a frameless top-most
// window, then a block of text below it for a while. The movie is resource "SPLASH" (":/SPLASH/<n>"):
// a 32-bit little-endian length and a zlib stream of a GIF, played once from memory. The splash
// deletes itself when the text's time is up, on a click or a key, or on any failure, and
// then shows the main window maximised.

#include <QBuffer>
#include <QByteArray>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QMovie;
class QTimer;

namespace kel::forge::shell {

class CSplashScreen : public QWidget {
public:
    CSplashScreen(int resource, QString text, int displayMs, QWidget* mainWindow);
    ~CSplashScreen() override;

    // Unpacks the movie, makes the window and starts playing. On a failure the splash
    // deletes itself (showing the main window) and the result is false.
    bool show();

    // The movie of resource "SPLASH" n, unpacked; nullopt when it is missing or does not
    // inflate to its stored length.
    static std::optional<QByteArray> loadMovie(int resource);
    // The block below the movie: as wide as the widest line, (lines + 2) line heights high;
    // 0 x 0 without a text.
    static QSize textBlockSize(const QString& text, const QFont& font);
    // The font the text is drawn in.
    static QFont textFont();

    QSize movieSize() const { return m_movieSize; }
    bool played() const { return m_played; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void movieEnded();
    void end();

    int m_resource;
    QString m_text;
    int m_displayMs;
    QPointer<QWidget> m_mainWindow;
    QByteArray m_movieBytes;
    QBuffer m_movieDevice;
    QMovie* m_movie = nullptr;
    QPixmap m_lastFrame;
    QSize m_movieSize;
    QSize m_textBlock;
    int m_lastFrameShown = 0;
    bool m_failed = false;
    bool m_played = false;
    bool m_ending = false;
};

}  // namespace kel::forge::shell
