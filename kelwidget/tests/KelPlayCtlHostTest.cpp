// The control as a Qt program hosts it: created by class id from the registered server,
// activated in the host's window, given the host's peer bus, and played with the real
// playback objects. The pictures it shows are the video road's frames as `kelgraph
// frames` writes them; closing and reopening while it plays ends cleanly.

#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "EventRecorder.h"
#include "WindowHarness.h"
#include "com/Activation.h"
#include "com/ComPtr.h"
#include "com/ConnectionPoints.h"
#include "com/ScopedVariant.h"
#include "kelwidget/IKELPlayCtl.h"
#include "kelwidget/IKelControlActivation.h"
#include "kelwidget/IKelPlayCtlHost.h"
#include "kelwidget/PeerBusPoster.h"
#include "peer/PeerMessages.h"
#include "peer/QtPeerDispatcher.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace keltest {
namespace {

namespace fs = std::filesystem;
using namespace kel::widget;
using kel::com::ComPtr;
using kel::com::ScopedVariant;

::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

fs::path example(const char* name) {
    return fs::path(KEL_EXAMPLES_DIR) / name;
}

// The mixer's frames are 1/30 s long from the content's start.
std::int64_t frameIndexAt(std::int64_t ms) {
    // Works in 100 ns units, where a frame is 333333 long, and rounds down. 700 ms gives 7000000 /
    // 333333 = 21, and 2500 ms gives 75. As the divisor is slightly short of 1/30 s, a time
    // exactly on a frame boundary lands on the frame that starts there.
    return ms * 10000 / 333333;
}

std::string frameName(std::int64_t index) {
    char name[64];
    // The index is zero-padded to six digits, so frame 21 is "Video Renderer-000021.png". It must
    // match the names the frames tool writes, or the reference picture fails to load.
    std::snprintf(name, sizeof name, "Video Renderer-%06lld.png", static_cast<long long>(index));
    return name;
}

// Each pixel of the picture as a zoom x zoom block.
QImage blocks(const QImage& picture, int zoom) {
    // RGB32 matches what grabArea() returns; QImage's == is false for images of different formats,
    // even when their pixels look alike.
    QImage out(picture.width() * zoom, picture.height() * zoom, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) out.setPixel(x, y, picture.pixel(x / zoom, y / zoom));
    return out;
}

// Counts differing pixels with the external compare program. A missing program or unreadable
// output gives -1, so a check against 0 fails instead of passing by accident.
long differingPixels(const fs::path& a, const fs::path& b) {
    const std::string compare = kel::testsupport::findProgram("compare");
    if (compare.empty()) return -1;
    const auto result =
        kel::testsupport::runTool({compare, "-metric", "AE", a.string(), b.string(), "null:"});
    try {
        // The count is read from the error stream, where compare writes its metric. stol takes the
        // leading number and throws when there is none.
        return std::stol(result.errors);
    } catch (...) {
        return -1;
    }
}

// Holds one control, activated in a host window, for each test. The tests drive it through three
// interfaces of the same object: control for playing, activation for window and zoom, and hostSide
// for the peer poster.
class PlayCtlHost : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef KEL_SYNTH_SERVERS_BUILT
        // The skip leaves SetUp at once, but TearDown still runs. That is why TearDown tests its
        // pointers for null before using them.
        GTEST_SKIP() << "kelfilters or the synthesizer servers are not built";
#endif
        bus = std::make_unique<kel::peer::PeerBus>();
        dispatcher = std::make_unique<kel::peer::QtPeerDispatcher>(*bus);
        poster = std::make_unique<PeerBusPoster>(*bus, 0);
        ASSERT_EQ(kel::com::CoCreateInstance(CLSID_KELPlayCtl, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                             IKELPlayCtl::kIid, control.putVoid()),
                  hr::S_OK);
        ASSERT_EQ(control->QueryInterface(IKelControlActivation::kIid, activation.putVoid()), hr::S_OK);
        ASSERT_EQ(control->QueryInterface(IKelPlayCtlHost::kIid, hostSide.putVoid()), hr::S_OK);
        // The control gets a raw pointer while the fixture owns the poster, so TearDown takes it
        // back before the poster is destroyed.
        hostSide->setPeerPoster(poster.get());

        events = adviseRecorder(*control);
        ASSERT_TRUE(events);

        host = new QWidget();
        // Closing the host also destroys it, which leaves the raw host pointer dangling. hostGuard
        // turns null by itself, so TearDown deletes the widget when it still exists and does
        // nothing otherwise.
        host->setAttribute(Qt::WA_DeleteOnClose);
        host->resize(800, 1100);
        hostGuard = host;
        ASSERT_EQ(activation->Activate(host, &window), hr::S_OK);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    void TearDown() override {
        // The order matters: the control leaves the window while the host still exists, then loses
        // its poster, then the host goes, and the interfaces are released last.
        if (activation) activation->Deactivate();
        if (hostSide) hostSide->setPeerPoster(nullptr);
        delete hostGuard.data();
        activation = nullptr;
        hostSide = nullptr;
        control = nullptr;
    }

    hr::HRESULT open(const fs::path& path) {
        ScopedVariant name = ScopedVariant::utf8(path.string());
        return control->put_FileName(*name.get());
    }
    QRect videoArea() const {
        return window->property("videoArea").toRect();
    }
    QImage grabArea() {
        // Lets waiting events, such as repaints and queued updates, run first, so that the grab
        // shows the current picture.
        QApplication::processEvents();
        return window->grab(videoArea()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    kel::testsupport::ScratchDir dir{"kelwidget-host"};
    // Declared after dir because its initializer uses dir's path. It is in place before SetUp
    // creates the bus, and processes started by the tests inherit it, so both sides look in the
    // same folder.
    kel::testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    std::unique_ptr<kel::peer::PeerBus> bus;
    std::unique_ptr<kel::peer::QtPeerDispatcher> dispatcher;
    std::unique_ptr<PeerBusPoster> poster;
    ComPtr<IKELPlayCtl> control;
    ComPtr<IKelControlActivation> activation;
    ComPtr<IKelPlayCtlHost> hostSide;
    ComPtr<EventRecorder> events;
    QWidget* host = nullptr;
    QPointer<QWidget> hostGuard;
    QWidget* window = nullptr;
};

TEST_F(PlayCtlHost, PausedPicturesEqualTheVideoRoadsFramesAtEveryZoom) {
    struct Case {
        const char* file;
        std::int64_t ms;
    };
    // One frame dump for each content file. An empty path marks the first visit, when the tool
    // runs and the control opens the file. Cases of the same file must therefore stay next to each
    // other, or the control would still show the other file.
    std::map<std::string, fs::path> dumps;
    for (const Case& c : {Case{"pictures.jiv", 700}, Case{"pictures.jiv", 1600}, Case{"text.jiv", 400},
                          Case{"text.jiv", 2500}}) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.ms));
        fs::path& frames = dumps[c.file];
        if (frames.empty()) {
            frames = dir.path() / c.file;
            const auto run = kel::testsupport::runTool(
                {KEL_GRAPH_TOOL, "frames", example(c.file).string(), frames.string()});
            ASSERT_EQ(run.exitCode, 0) << run.errors;
            // The control shows the content at the size the road rendered it.
            const QImage first(QString::fromStdString((frames / frameName(0)).string()));
            ASSERT_FALSE(first.isNull());
            ASSERT_EQ(control->put_ImageWidth(first.width()), hr::S_OK);
            ASSERT_EQ(control->put_ImageHeight(first.height()), hr::S_OK);
            ASSERT_EQ(open(example(c.file)), hr::S_OK);
        }
        const fs::path expected = frames / frameName(frameIndexAt(c.ms));
        const QImage reference =
            QImage(QString::fromStdString(expected.string())).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(reference.isNull()) << expected;

        // The previous case left the zoom at 2, and the size check below needs one screen pixel
        // for each picture pixel.
        ASSERT_EQ(activation->SetZoom(1), hr::S_OK);
        ASSERT_EQ(control->Pause(), hr::S_OK);
        ASSERT_EQ(control->Seek(static_cast<double>(c.ms)), hr::S_OK);
        ASSERT_EQ(videoArea().size(), reference.size());
        // The picture may arrive some time after Seek returns, so the area is grabbed again until
        // it equals the reference.
        EXPECT_TRUE(waitUntil([&] { return grabArea() == reference; }));
        // A second comparison goes through saved PNG files and the external program, and so does
        // not depend on QImage's own equality.
        const fs::path shown = dir.path() / "shown.png";
        ASSERT_TRUE(grabArea().save(QString::fromStdString(shown.string())));
        EXPECT_EQ(differingPixels(shown, expected), 0);

        ASSERT_EQ(activation->SetZoom(2), hr::S_OK);
        EXPECT_EQ(grabArea(), blocks(reference, 2));
    }
    ASSERT_EQ(activation->SetZoom(1), hr::S_OK);
}

TEST_F(PlayCtlHost, ClosingTheHostWhilePlayingTellsThePeer) {
    QProcess listener;
    listener.start(QString::fromLatin1(KEL_PEER_TOOL), {QStringLiteral("listen")});
    ASSERT_TRUE(listener.waitForStarted());
    // The listener's first line is its window number. It has to be read before the control can be
    // given a peer.
    ASSERT_TRUE(waitUntil([&] { return listener.canReadLine(); }));
    // toLong gives 0 for text that is not a number, which the next check rejects.
    const auto peer = listener.readLine().trimmed().toLong();
    ASSERT_GT(peer, 0);
    ASSERT_EQ(control->put_PeerWnd(static_cast<LONG>(peer)), hr::S_OK);
    ASSERT_EQ(open(example("pictures.jiv")), hr::S_OK);
    ASSERT_EQ(control->Play(), hr::S_OK);
    QTest::qWait(300);

    host->close();
    ASSERT_TRUE(waitUntil([&] { return hostGuard.isNull(); }));
    QByteArray heard;
    EXPECT_TRUE(waitUntil([&] {
        // Output can arrive in pieces, so it is collected and the whole text is searched each
        // time.
        heard += listener.readAllStandardOutput();
        return heard.contains(" 0x468 ");
    })) << heard.toStdString();
    listener.kill();
    listener.waitForFinished();
    int zoom = 0;
    // The control outlives its window because the fixture still holds references. Calls that need
    // the window now fail, while Stop still succeeds.
    EXPECT_EQ(activation->GetZoom(&zoom), hr::E_UNEXPECTED);
    EXPECT_EQ(control->Stop(), hr::S_OK);
}

TEST_F(PlayCtlHost, ASecondOpenWhilePlayingReplacesTheContent) {
    ASSERT_EQ(open(example("pictures.jiv")), hr::S_OK);
    ASSERT_EQ(control->Play(), hr::S_OK);
    QTest::qWait(300);
    // Drops the events of the first open, so the last event checked below must come from the
    // second one.
    events->events.clear();
    // Closes a box that should not appear, so that the test fails on seen() instead of hanging in
    // the box.
    ModalHandler unexpected([](QWidget& modal) { modal.close(); });
    ASSERT_EQ(open(example("text.jiv")), hr::S_OK);
    EXPECT_FALSE(unexpected.seen());
    ASSERT_FALSE(events->events.empty());
    EXPECT_EQ(events->events.back().id, kDispidFileChanged);
    ASSERT_EQ(control->Play(), hr::S_OK);
    QTest::qWait(300);
}

TEST_F(PlayCtlHost, DamagedFilesGiveBoxesOwnedByTheWindow) {
    // The second entry is a bare 12-byte RIFF header: its little-endian size field is 4, which
    // covers just the form type, and no chunks follow.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
        {"three bytes", {'l', 'u', 'd'}},
        {"RIFF AVI", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}},
    };
    for (const char* name : {"pictures.jiv", "text.jiv"}) {
        std::ifstream in(example(name), std::ios::binary);
        const std::vector<std::uint8_t> whole{std::istreambuf_iterator<char>(in), {}};
        // Cuts at 10, 30 and 60 percent. A file of 1000 bytes gives pieces of 100, 300 and 600
        // bytes; with the two entries above that makes eight damaged files.
        for (std::size_t part : {1u, 3u, 6u})
            files.push_back(
                {std::string(name) + " cut at " + std::to_string(part) + "/10",
                 std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() * part / 10)});
    }
    int boxes = 0;
    for (const auto& [name, bytes] : files) {
        const fs::path path = dir.path() / "damaged.jiv";
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the control opens the path.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        QWidget* owner = nullptr;
        ModalHandler handler([&](QWidget& modal) {
            owner = modal.parentWidget();
            modal.close();
        });
        // The result is left unchecked, as a cut file may still open. What counts is who owns a
        // box if one appears, and that the control answers afterwards.
        open(path);
        if (handler.seen()) {
            ++boxes;
            EXPECT_EQ(owner, window) << name;
        }
        // Still answering after it.
        LONG height = 0;
        EXPECT_EQ(control->get_DialogHeight(&height), hr::S_OK);
        EXPECT_EQ(height, window->height()) << name;
    }
    EXPECT_GE(boxes, 2);
}

}  // namespace
}  // namespace keltest
