// The player control's open path, for compare-open.sh.
//
//   kelwidget_bench_open song OUT.jiv BYTES
//       writes a Kel song of notes of about BYTES bytes (chords of 64 notes every 10 ms)
//   kelwidget_bench_open open FILE [COUNT]
//       puts FileName COUNT times (1 by default) into a control made through the registry and
//       waits for each FileChanged; prints the milliseconds from the first put to its
//       FileChanged ("put to FileChanged: MS"); exits non-zero when one does not arrive

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "OpenBench.h"
#include "base/TextConversion.h"
#include "com/Activation.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/ConnectionPoints.h"
#include "com/ScopedVariant.h"
#include "kelwidget/IKELPlayCtl.h"

namespace {

using namespace kel::com;
using kel::widget::_IKELPlayCtlEvents;
using kel::widget::bench::FileChangedCounter;

int writeSong(const char* path, long bytes) {
    return kel::widget::bench::writeBenchSong(path, bytes) ? 0 : 1;
}

int openFile(int argc, char** argv, const char* path, int count) {
    QCoreApplication app(argc, argv);
    ComPtr<IDispatch> control;
    if (FAILED(CoCreateInstance(kel::widget::CLSID_KELPlayCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                control.putVoid()))) {
        std::fprintf(stderr, "kelwidget_bench_open: the control is not registered\n");
        return 1;
    }
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    auto* counter = new FileChangedCounter();
    counter->AddRef();
    DWORD cookie = 0;
    if (FAILED(control.queryInterface(container)) ||
        FAILED(container->FindConnectionPoint(_IKELPlayCtlEvents::kIid, point.put())) ||
        FAILED(point->Advise(static_cast<IUnknown*>(counter), &cookie)))
        return 1;
    const auto firstPut = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        ScopedVariant name = ScopedVariant::utf8(path);
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{name.get(), &named, 1, 1};
        UINT bad = 0;
        control->Invoke(kel::widget::kDispidFileName, kel::base::GUID{}, 0x400, DISPATCH_PROPERTYPUT, &params,
                        nullptr, nullptr, &bad);
    }
    const bool all = counter->changes == count;
    if (count > 0 && counter->changes > 0)
        std::printf("put to FileChanged: %.1f\n",
                    std::chrono::duration<double, std::milli>(counter->firstChange - firstPut).count());
    point->Unadvise(cookie);
    counter->Release();
    if (!all)
        std::fprintf(stderr, "kelwidget_bench_open: %d of %d opens changed the file\n", counter->changes,
                     count);
    return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "song" && argc == 4) return writeSong(argv[2], std::atol(argv[3]));
    if (mode == "open" && (argc == 3 || argc == 4))
        return openFile(argc, argv, argv[2], argc == 4 ? std::atoi(argv[3]) : 1);
    std::fprintf(stderr, "usage: kelwidget_bench_open song OUT.jiv BYTES | open FILE [COUNT]\n");
    return 2;
}
