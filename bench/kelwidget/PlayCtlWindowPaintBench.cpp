// One 320 x 240 picture painted into the control window's video area at zoom 1 to 4
// (offscreen), next to the least a Qt program does to show the same picture: a plain widget of
// the area's size whose paint draws the picture (scaled with Qt::FastTransformation above zoom
// 1), rendered the same way into the same target. The window's paint should stay within 1.5
// times the plain widget's.

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PairedRatio.h"
#include "com/ComPtr.h"
#include "kelwidget/CKELPlayCtl.h"
#include "videosurface/VideoSurface.h"

namespace {

using kel::com::ComPtr;
using kel::widget::CKELPlayCtl;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::vector<std::uint32_t> testPicture() {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[static_cast<std::size_t>(y) * kWidth + x] =
                0xFF000000u | static_cast<std::uint32_t>((x * 7) & 0xFF) << 16 |
                static_cast<std::uint32_t>((y * 5) & 0xFF) << 8 | static_cast<std::uint32_t>((x ^ y) & 0xFF);
    return pixels;
}

// An active control's window at the benchmark's zoom, showing `pixels`; its video area and a
// target of that size to render into. `window` is null when the control could not be made.
struct ShownWindow {
    ComPtr<CKELPlayCtl> control;
    QWidget* window = nullptr;
    QRect area;
    QImage target;

    ShownWindow(benchmark::State& state, int zoom, const std::vector<std::uint32_t>& pixels) {
        kel::widget::IKELPlayCtl* created = nullptr;
        if (CKELPlayCtl::CreateInstance(nullptr, kel::widget::IKELPlayCtl::kIid,
                                        reinterpret_cast<void**>(&created)) != kel::base::S_OK) {
            state.SkipWithError("no control");
            return;
        }
        control = ComPtr<CKELPlayCtl>::adopt(static_cast<CKELPlayCtl*>(created));
        if (control->Activate(nullptr, &window) != kel::base::S_OK ||
            control->SetZoom(zoom) != kel::base::S_OK) {
            window = nullptr;
            state.SkipWithError("no window");
            return;
        }
        const auto handle =
            static_cast<kel::videosurface::VideoSurfaceHandle>(window->property("kelWindowHandle").toUInt());
        kel::videosurface::bindVideoSurface(handle).present(kWidth, kHeight, pixels, false);
        area = window->property("videoArea").toRect();
        target = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    }
    ~ShownWindow() {
        if (window) control->Deactivate();
    }
    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;

    void render() {
        window->render(&target, QPoint(0, 0), QRegion(area), QWidget::DrawWindowBackground);
        benchmark::DoNotOptimize(target.constBits());
    }
};

// A bare widget showing the picture at the zoom: its paint draws the picture as it is at zoom 1
// and scaled to the widget's size otherwise, as a program without a video area of its own would.
class PlainPictureWidget : public QWidget {
public:
    PlainPictureWidget(const QImage& picture, int zoom, QSize size) : m_picture(picture), m_zoom(zoom) {
        resize(size);
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
        QApplication::processEvents();
    }

    void render(QImage& target) {
        QWidget::render(&target, QPoint(0, 0), QRegion(rect()), QWidget::DrawWindowBackground);
        benchmark::DoNotOptimize(target.constBits());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (m_zoom == 1)
            painter.drawImage(0, 0, m_picture);
        else
            painter.drawImage(0, 0,
                              m_picture.scaled(kWidth * m_zoom, kHeight * m_zoom, Qt::IgnoreAspectRatio,
                                               Qt::FastTransformation));
    }

private:
    const QImage& m_picture;
    int m_zoom;
};

void PaintVideoArea(benchmark::State& state) {
    const std::vector<std::uint32_t> pixels = testPicture();
    ShownWindow shown(state, static_cast<int>(state.range(0)), pixels);
    if (!shown.window) return;
    for (auto _ : state) shown.render();
    state.SetItemsProcessed(state.iterations() * shown.area.width() * shown.area.height());
}

void PlainWidgetPaint(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const std::vector<std::uint32_t> pixels = testPicture();
    const QImage picture(reinterpret_cast<const uchar*>(pixels.data()), kWidth, kHeight,
                         QImage::Format_RGB32);
    const QSize size(kWidth * zoom, kHeight * zoom);
    PlainPictureWidget plain(picture, zoom, size);
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) plain.render(target);
    state.SetItemsProcessed(state.iterations() * size.width() * size.height());
}

// Both in turns, judged on processor time: the paint within 1.5x.
void PairedPaint(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const std::vector<std::uint32_t> pixels = testPicture();
    ShownWindow shown(state, zoom, pixels);
    if (!shown.window) return;
    const QImage picture(reinterpret_cast<const uchar*>(pixels.data()), kWidth, kHeight,
                         QImage::Format_RGB32);
    PlainPictureWidget plain(picture, zoom, shown.area.size());
    kel::bench::paired(
        state, 1.5, "plain", [&] { shown.render(); }, [&] { plain.render(shown.target); });
}

BENCHMARK(PaintVideoArea)->DenseRange(1, 4);
BENCHMARK(PlainWidgetPaint)->DenseRange(1, 4);
BENCHMARK(PairedPaint)->DenseRange(1, 4)->Repetitions(5);

}  // namespace

// The application lives in main(), so that it is gone before the exit handlers run.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return kel::bench::runPaired(argc, argv);
}
