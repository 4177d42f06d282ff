// One 320 x 240 picture painted into the control window's video area at zoom 1 to 4
// (offscreen), next to QImage::scaled with Qt::FastTransformation to the same sizes: the
// window's paint should stay within 1.5 times the bare scaling.

#include <QApplication>
#include <QImage>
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

void PaintVideoArea(benchmark::State& state) {
    const std::vector<std::uint32_t> pixels = testPicture();
    ShownWindow shown(state, static_cast<int>(state.range(0)), pixels);
    if (!shown.window) return;
    for (auto _ : state) shown.render();
    state.SetItemsProcessed(state.iterations() * shown.area.width() * shown.area.height());
}

void QImageScaled(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const std::vector<std::uint32_t> pixels = testPicture();
    const QImage picture(reinterpret_cast<const uchar*>(pixels.data()), kWidth, kHeight,
                         QImage::Format_RGB32);
    for (auto _ : state) {
        QImage scaled =
            picture.scaled(kWidth * zoom, kHeight * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * zoom * kHeight * zoom);
}

// Both in turns, judged on processor time: the paint within 1.5x.
void PairedPaint(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const std::vector<std::uint32_t> pixels = testPicture();
    ShownWindow shown(state, zoom, pixels);
    if (!shown.window) return;
    const QImage picture(reinterpret_cast<const uchar*>(pixels.data()), kWidth, kHeight,
                         QImage::Format_RGB32);
    kel::bench::paired(
        state, 1.5, "scaled", [&] { shown.render(); },
        [&] {
            // At zoom 1 QImage::scaled hands back the same picture without touching a pixel; the
            // peer there is the copy that the window's paint makes.
            QImage scaled = zoom == 1 ? picture.copy()
                                      : picture.scaled(kWidth * zoom, kHeight * zoom, Qt::IgnoreAspectRatio,
                                                       Qt::FastTransformation);
            benchmark::DoNotOptimize(scaled.constBits());
        });
}

BENCHMARK(PaintVideoArea)->DenseRange(1, 4);
BENCHMARK(QImageScaled)->DenseRange(1, 4);
BENCHMARK(PairedPaint)->DenseRange(1, 4)->Repetitions(5);

}  // namespace

// The application lives in main(), so that it is gone before the exit handlers run.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return kel::bench::runPaired(argc, argv);
}
