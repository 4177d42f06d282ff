// The video surface table and the video frame sink's window.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Support.h"
#include "graph/FilterGraph.h"
#include "graph/FormatBlocks.h"
#include "graph/filters/VideoFrameSink.h"
#include "graph/testkit/PatternSource.h"
#include "videosurface/VideoSurface.h"

namespace kel::graph::filters::test {
namespace {

using namespace kel::base;
using kel::com::ComPtr;
using testkit::PatternConfig;
using testkit::PatternSource;

// Records what reaches it, as "present WxH", "place L,T,W,H", "show 1".
class RecordingSurface : public videosurface::IVideoSurface {
public:
    void present(std::int32_t width, std::int32_t height, std::span<const std::uint32_t> pixels,
                 bool) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("present " + std::to_string(width) + "x" + std::to_string(height));
        // Copies the pixels, so a test can compare them after the call has returned. Each frame
        // replaces the one before, while the call list grows by one entry per frame.
        m_lastPixels.assign(pixels.begin(), pixels.end());
    }
    void place(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("place " + std::to_string(left) + "," + std::to_string(top) + "," +
                          std::to_string(width) + "," + std::to_string(height));
    }
    void show(bool visible) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::string("show ") + (visible ? "1" : "0"));
    }
    // Returns a copy made under the lock, so the caller can walk or compare it while further calls
    // are being recorded.
    std::vector<std::string> calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::uint32_t> lastPixels() {
        std::lock_guard lock(m_mutex);
        return m_lastPixels;
    }
    // Counts over the copy from calls() and takes no lock itself: m_mutex is not recursive, so
    // holding it here would deadlock. The prefix "show" matches both "show 0" and "show 1".
    int count(const std::string& prefix) {
        int n = 0;
        for (const auto& call : calls()) n += call.starts_with(prefix);
        return n;
    }

private:
    // Guards the call list and the pixels together, so surface calls and the test's reads may come
    // from different threads.
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<std::uint32_t> m_lastPixels;
};

// Registers a surface for a scope.
class ScopedSurface {
public:
    // Keeps the handle alone, not the surface. Declare the surface before this object, so that the
    // destructor unregisters it while it still exists.
    ScopedSurface(videosurface::VideoSurfaceHandle handle, videosurface::IVideoSurface& surface)
        : m_handle(handle) {
        EXPECT_TRUE(videosurface::registerVideoSurface(handle, surface));
    }
    ~ScopedSurface() { videosurface::unregisterVideoSurface(m_handle); }

private:
    videosurface::VideoSurfaceHandle m_handle;
};

MediaType rgb32(std::int32_t w, std::int32_t h) {
    VideoInfoHeader info;
    info.bmiHeader.biWidth = w;
    // A negative height marks the rows as top-down; the rectangles below keep the positive one.
    // For 6 x 4 this gives biHeight -4 and an image size of 96 bytes.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biSizeImage = static_cast<std::uint32_t>(w * h * 4);
    info.rcSource = {0, 0, w, h};
    info.rcTarget = info.rcSource;
    return MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, writeVideoInfoHeader(info));
}

// Plays count top-down 6 x 4 frames into sink.
void playFrames(VideoFrameSink* sink, int count) {
    PatternConfig config;
    config.type = rgb32(6, 4);
    config.count = count;
    // The 96 bytes of one frame at 4 bytes a pixel, equal to the biSizeImage that rgb32(6, 4)
    // writes.
    config.size = 6 * 4 * 4;
    Chain chain;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    // The pins are joined before the filters go into the chain, which wants them upstream first:
    // source, then sink. A failed ASSERT leaves just this helper, and the calling test goes on to
    // its own checks.
    ASSERT_EQ(source->output()->Connect(sink->input(), nullptr), S_OK);
    chain.add(source.get());
    chain.add(sink);
    ASSERT_TRUE(chain.runToCompletion());
}

TEST(VideoSurfaceTable, RegistersOneSurfacePerHandleAndUnbindsOnRemoval) {
    RecordingSurface first, second;
    EXPECT_FALSE(videosurface::registerVideoSurface(0, first));
    EXPECT_FALSE(videosurface::bindVideoSurface(0x51));
    ASSERT_TRUE(videosurface::registerVideoSurface(0x51, first));
    // A handle in use refuses another surface and keeps the one it has: the "show 1" sent below
    // arrives at first.
    EXPECT_FALSE(videosurface::registerVideoSurface(0x51, second));
    videosurface::VideoSurfaceBinding binding = videosurface::bindVideoSurface(0x51);
    ASSERT_TRUE(binding);
    EXPECT_TRUE(binding.show(true));
    videosurface::unregisterVideoSurface(0x51);
    // The binding outlives the registration but reaches nothing; the handle is free again
    // and a surface registered under it now is not the old binding's.
    EXPECT_FALSE(binding.show(false));
    EXPECT_FALSE(binding.place(0, 0, 1, 1));
    ASSERT_TRUE(videosurface::registerVideoSurface(0x51, second));
    EXPECT_FALSE(binding.present(1, 1, std::vector<std::uint32_t>{0}, false));
    videosurface::unregisterVideoSurface(0x51);
    // The handle is already free here, so this removal must pass as a call without effect.
    videosurface::unregisterVideoSurface(0x51);
    EXPECT_EQ(first.calls(), std::vector<std::string>{"show 1"});
    EXPECT_TRUE(second.calls().empty());
}

TEST(VideoFrameSink, ShowsFramesPlaceAndVisibilityOnTheOwnersSurface) {
    RecordingSurface surface;
    ScopedSurface registration(0x7001, surface);
    auto sink = ComPtr<VideoFrameSink>::adopt(VideoFrameSink::create());
    ComPtr<IVideoWindow> window;
    // The window is asked for through IBaseFilter, as a caller that knows the sink just as a
    // filter would reach it.
    ASSERT_EQ(ComPtr<IBaseFilter>(sink.get()).queryInterface(window), S_OK);
    ASSERT_EQ(window->put_Owner(0x7001), S_OK);
    // Style and message drain are accepted but leave no entry in the expected list; neither is
    // passed to the surface.
    EXPECT_EQ(window->put_WindowStyle(0x46000000), S_OK);
    EXPECT_EQ(window->put_MessageDrain(0x7001), S_OK);
    EXPECT_EQ(window->SetWindowPosition(4, 8, 176, 200), S_OK);
    // A negative width is refused before anything reaches the surface, so the list below has a
    // single "place" entry, from the valid call.
    EXPECT_EQ(window->SetWindowPosition(0, 0, -1, 10), E_INVALIDARG);
    EXPECT_EQ(window->put_Visible(OATRUE), S_OK);
    playFrames(sink.get(), 3);
    const auto calls = surface.calls();
    // The first "show 0" comes from put_Owner: binding passes on the current state, which is
    // hidden, with no position set and no frame yet. The position and visibility calls then add
    // one entry each, and the three frames one "present" each.
    const std::vector<std::string> expected = {"show 0",      "place 4,8,176,200", "show 1",
                                               "present 6x4", "present 6x4",       "present 6x4"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(surface.lastPixels(), sink->lastFrame().pixels);
}

TEST(VideoFrameSink, WithoutASurfaceKeepsTheLastFrameAndShowsItOnceBound) {
    auto sink = ComPtr<VideoFrameSink>::adopt(VideoFrameSink::create());
    // No surface under this handle: the window calls succeed, the frames stay in the sink.
    ASSERT_EQ(sink->put_Owner(0x7002), S_OK);
    // With nothing bound, position and visibility are remembered in the sink; the binding further
    // down replays them.
    EXPECT_EQ(sink->SetWindowPosition(1, 2, 30, 40), S_OK);
    EXPECT_EQ(sink->put_Visible(OATRUE), S_OK);
    playFrames(sink.get(), 2);
    EXPECT_EQ(sink->frameCount(), 2);

    RecordingSurface surface;
    {
        ScopedSurface registration(0x7002, surface);
        // Setting the same owner again makes the sink look the handle up anew, now that a surface
        // is registered under it.
        ASSERT_EQ(sink->put_Owner(0x7002), S_OK);
        // Binding replays the stored state in this order: position, last frame, visibility. The
        // picture is thus in place before the surface is shown. Of the two frames played, just the
        // last is presented.
        const std::vector<std::string> expected = {"place 1,2,30,40", "present 6x4", "show 1"};
        EXPECT_EQ(surface.calls(), expected);
        EXPECT_EQ(surface.lastPixels(), sink->lastFrame().pixels);
    }
    // Gone with its window: nothing more reaches it.
    EXPECT_EQ(sink->put_Visible(OAFALSE), S_OK);
    // The surface object outlives its registration, so it can still be asked. The one "show" is
    // from the binding; hiding the window after the removal added none.
    EXPECT_EQ(surface.count("show"), 1);
    ASSERT_EQ(sink->put_Owner(0), S_OK);
    EXPECT_EQ(sink->owner(), 0);
}

TEST(VideoFrameSink, GraphForwardsTheWindowToIt) {
    RecordingSurface surface;
    ScopedSurface registration(0x7003, surface);
    ComPtr<FilterGraph> graph(new FilterGraph());
    auto sink = ComPtr<VideoFrameSink>::adopt(VideoFrameSink::create());
    ASSERT_EQ(graph->AddFilter(sink.get(), u"video"), S_OK);
    ComPtr<IVideoWindow> window;
    // The window comes from the graph, not from the sink, so the calls below reach the surface
    // only if the graph passes them on to the filter it holds.
    ASSERT_EQ(ComPtr<IFilterGraph2>(graph.get()).queryInterface(window), S_OK);
    EXPECT_EQ(window->put_Owner(0x7003), S_OK);
    EXPECT_EQ(window->SetWindowPosition(0, 0, 176, 200), S_OK);
    EXPECT_EQ(window->put_Visible(OATRUE), S_OK);
    EXPECT_EQ(sink->owner(), 0x7003);
    // The same opening sequence as with a window taken from the sink itself; no frame is played,
    // so there is no "present".
    const std::vector<std::string> expected = {"show 0", "place 0,0,176,200", "show 1"};
    EXPECT_EQ(surface.calls(), expected);
    graph->RemoveFilter(sink.get());
}

}  // namespace
}  // namespace kel::graph::filters::test
