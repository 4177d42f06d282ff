/*
 * Exercises the player's message protocol, from loading a document to measuring, rendering and
 * closing. ProtocolHost plays the host: its callback logs notifications and stores the latest
 * continuation, and pump() calls that until the instance settles. On the engine side scripted()
 * answers messages from a Script, reached through the context, and logs them. The usual order is
 * create, pump, then measure or render, then destroy. Other tests send messages straight to a
 * context, fill the registration tables to their limits, run CSvgPlayer and the svgframe program,
 * and work on two threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "SvgAnimate.h"
#include "SvgClip.h"
#include "SvgEngineStart.h"
#include "SvgHit.h"
#include "SvgHostHooks.h"
#include "SvgInstance.h"
#include "SvgListeners.h"
#include "SvgPaint.h"
#include "SvgParser.h"
#include "SvgPathData.h"
#include "SvgResources.h"
#include "SvgText.h"
#include "SvgUse.h"
#include "SvgValues.h"
#include "SvgWalk.h"
#include "base/Process.h"
#include "base/TempFile.h"
#include "svg/SvgPlayer.h"

namespace kel::svg {
namespace {

// Only the address of this object is used: PARSE_BEGIN stores it as the context's document, so
// that the engine's check for a loaded document passes.
struct DummyDocument {
    int unused;
};

// What the scripted engine answers, and what it saw.
struct Script {
    std::vector<std::uint32_t> sent;
    // One length for each PARSE_DATA. An empty document still adds an entry, {0}, so an empty list
    // means that nothing has been fed yet, while a sum of zero means that no bytes came.
    std::vector<std::uint32_t> chunks;
    std::int32_t width = 200, height = 100;
    std::int32_t endsAt =
        0;  // 0: nothing timed; -1: runs without end; -2: always pending; else the end in ms
    // Moved by SET_TIME to an absolute time and by ADVANCE by an amount; GET_TIMELINE_STATE
    // compares it with endsAt.
    std::int32_t now = 0;
    // How many of the coming RENDER or RENDER_CONTINUE messages answer SVG_PENDING before one
    // completes.
    int renderPendings = 0;
    int frameBuffersSet = 0;
    std::function<void(SvgContext*)> duringRender;
    DummyDocument document{};
};

// The context must have been created with a Script as its script pointer, since the cast cannot
// check it. A context created with null there must not use scripted().
Script& scriptOf(SvgContext* context) {
    return *static_cast<Script*>(context->script);
}

// One function serves the whole scripted table and branches on the code. The code is logged first,
// so a message that is answered with an error is in sent as well.
SvgStatus scripted(SvgContext* context, std::uint32_t code, void* param) {
    Script& script = scriptOf(context);
    script.sent.push_back(code);
    switch (code) {
        case SVG_MSG_PARSE_BEGIN:
            context->document = reinterpret_cast<SvgDocument*>(&script.document);
            context->flags |= kContextParsing;
            return SVG_OK;
        case SVG_MSG_PARSE_DATA:
            script.chunks.push_back(static_cast<SvgParseRequest*>(param)->length);
            return SVG_OK;
        case SVG_MSG_PARSE_END: {
            // The complement is cast back to 16 bits so that the mask has the width of the flags.
            // Clearing the bit ends the parse whether or not the document turns out to be valid.
            context->flags &= static_cast<std::uint16_t>(~kContextParsing);
            std::uint64_t total = 0;
            for (auto c : script.chunks) total += c;
            // Judged by bytes, not by chunks: an empty document arrives as one chunk of length 0
            // and must fail here. The document pointer is cleared too, so a failed parse leaves
            // none behind.
            if (total == 0) {
                svgStrCopy(static_cast<SvgParseRequest*>(param)->errorText, "Parser, no root element parsed");
                context->document = nullptr;
                return SVG_ERR_PARSE;
            }
            return SVG_OK;
        }
        case SVG_MSG_GET_SIZE: {
            // The size is known from the first chunk on, even while parsing goes on. That lets a
            // test see that the instance announces it before the remaining chunks.
            if (script.chunks.empty()) return SVG_ERR_NOT_ALLOWED;
            auto* size = static_cast<SvgSizeParam*>(param);
            size->width = script.width;
            size->height = script.height;
            return SVG_OK;
        }
        case SVG_MSG_GET_DOCUMENT_HANDLE:
            *static_cast<std::uintptr_t*>(param) = 0x1234;
            return SVG_OK;
        case SVG_MSG_SET_TIME:
            script.now = static_cast<SvgTimeParam*>(param)->time;
            return SVG_OK;
        case SVG_MSG_ADVANCE: {
            auto* advance = static_cast<SvgAdvanceParam*>(param);
            script.now += advance->amount;
            advance->timeReached = script.now;
            advance->redraw = 1;
            return SVG_OK;
        }
        case SVG_MSG_GET_TIMELINE_STATE: {
            // 0 means finished or nothing timed, 1 endless, 2 still pending. With endsAt 2050 the
            // answer is 2 at time 2000 and 0 at time 2100, which is why a measurement in steps of
            // 100 ends at 2100.
            std::int32_t state = script.endsAt == 0            ? 0
                                 : script.endsAt == -1         ? 1
                                 : script.endsAt == -2         ? 2
                                 : script.now >= script.endsAt ? 0
                                                               : 2;
            *static_cast<std::int32_t*>(param) = state;
            return SVG_OK;
        }
        case SVG_MSG_RENDER:
        case SVG_MSG_RENDER_CONTINUE:
            // Runs before the pending count is looked at and while the engine is still inside the
            // render, so the hook can try to re-enter both the instance and the context.
            if (script.duringRender) script.duringRender(context);
            if (script.renderPendings > 0) {
                --script.renderPendings;
                return SVG_PENDING;
            }
            return SVG_OK;
        case SVG_MSG_SET_FRAME_BUFFER: {
            auto* frame = static_cast<SvgFrameBufferParam*>(param);
            // The width is widened to 64 bits before multiplying, so large frames cannot wrap. A
            // 200 x 100 frame needs 80000 bytes; one byte less is refused and not counted in
            // frameBuffersSet.
            if (frame->bytes < std::uint64_t{frame->width} * frame->height * 4) return SVG_ERR_NOT_ALLOWED;
            ++script.frameBuffersSet;
            return SVG_OK;
        }
        default:
            return SVG_OK;
    }
}

// The codes the scripted table knows. SVG_MSG_DECODE_NEXT_RESOURCE is left out, which EntryChecks
// uses to send a code without a handler.
constexpr std::uint32_t kScriptedCodes[] = {
    SVG_MSG_SET_ALPHA_MODE,
    SVG_MSG_REPAINT,
    SVG_MSG_PARSE_BEGIN,
    SVG_MSG_PARSE_DATA,
    SVG_MSG_PARSE_END,
    SVG_MSG_SET_RENDER_POLL,
    SVG_MSG_SET_BACKGROUND,
    SVG_MSG_SET_LANGUAGE_FONT,
    SVG_MSG_GET_SIZE,
    SVG_MSG_GET_DOCUMENT_HANDLE,
    SVG_MSG_SET_TIME,
    SVG_MSG_ADVANCE,
    SVG_MSG_GET_TIMELINE_STATE,
    SVG_MSG_RENDER,
    SVG_MSG_RENDER_CONTINUE,
    SVG_MSG_SET_FRAME_BUFFER,
    SVG_MSG_PAN,
};

std::vector<SvgHandler> scriptedTable() {
    std::vector<SvgHandler> table;
    for (std::uint32_t code : kScriptedCodes) table.push_back({code, scripted});
    return table;
}

// A host holding the document and the notifications it heard.
struct ProtocolHost {
    std::vector<std::uint8_t> document;
    std::vector<std::int32_t> heard;
    std::vector<std::uint32_t> chunkSizes;
    std::uint32_t frameBufferSize = 0;
    SvgDocumentInfo info{};
    // No test expects -100, so a duration that was never reported cannot pass for a measured one;
    // -1 would not do, as it is a real result.
    std::int32_t duration = -100;
    std::string failure;
    SvgContinuation next{};
    SvgFrameReady ready{};
    // Round brackets give 64000 zero bytes; braces would be read as a list of elements.
    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(64000);
    std::vector<SvgHandler> table = scriptedTable();
    Script script;
    SvgInstance* instance = nullptr;

    // Static, so that it fits the plain function pointer in the config; the host comes back
    // through user. It can run while svgCreateScripted has yet to return, so it must not rely on
    // the instance member. The type is logged before it is handled, which lets tests and pump()
    // look at heard.back().
    static void callback(std::int32_t type, void* user, void* data) {
        auto* host = static_cast<ProtocolHost*>(user);
        host->heard.push_back(type);
        switch (type) {
            // Here data points the other way: the host writes the length for the instance to read.
            case SVG_NOTIFY_DOCUMENT_LENGTH:
                *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(host->document.size());
                break;
            case SVG_NOTIFY_DATA_REQUEST: {
                auto* feed = static_cast<SvgFeed*>(data);
                host->chunkSizes.push_back(feed->chunk);
                // An empty document asks for a chunk of 0 bytes, and data() of an empty vector may
                // be null, which memcpy does not allow even for a length of 0.
                if (feed->chunk != 0)
                    std::memcpy(feed->data, host->document.data() + feed->offset, feed->chunk);
                // The continuation is stored and not called here, so chunks do not nest inside
                // each other's callbacks. pump() runs it once the callback has returned.
                host->next = feed->continuation;
                break;
            }
            case SVG_NOTIFY_YIELD:
                host->next = *static_cast<SvgContinuation*>(data);
                break;
            case SVG_NOTIFY_FRAME_BUFFER_SIZE:
                host->frameBufferSize = *static_cast<std::uint32_t*>(data);
                break;
            case SVG_NOTIFY_DOCUMENT_INFO:
                host->info = *static_cast<SvgDocumentInfo*>(data);
                break;
            case SVG_NOTIFY_DURATION:
                host->duration = *static_cast<std::int32_t*>(data);
                break;
            case SVG_NOTIFY_FAILED:
                host->failure = static_cast<const char*>(data);
                break;
            case SVG_NOTIFY_FRAME_READY:
                host->ready = *static_cast<SvgFrameReady*>(data);
                break;
            default:
                break;
        }
    }

    // The 320 x 240 frame differs on purpose from the 200 x 100 that Script reports, so tests can
    // tell which size was used. The config carries this and the arena's address, so the host must
    // stay where it is while the instance lives.
    SvgConfig config() {
        SvgConfig c{};
        c.callback = callback;
        c.user = this;
        c.arenaBlock = arena.data();
        c.arenaSize = static_cast<std::uint32_t>(arena.size());
        c.frameWidth = 320;
        c.frameHeight = 240;
        c.resolution = 90;
        c.background = 0xFFFFFFFF;
        c.uri = "TempForTimeBeing";
        c.maxDurationMs = 600000;
        return c;
    }
    // False means that creation was refused and instance is null. Notifications may already be in
    // heard either way.
    bool create(SvgConfig c) {
        instance = svgCreateScripted(&c, table.data(), table.size(), &script);
        return instance != nullptr;
    }
    // Calls the continuation until the instance is idle, failed or closed.
    void pump() {
        // The last notification decides. After a data request or a yield there is a continuation
        // to call; READY, FAILED, DURATION and FRAME_READY end the loop, as does a missing
        // continuation, for instance after closing.
        while (!heard.empty() && heard.back() != SVG_NOTIFY_READY && heard.back() != SVG_NOTIFY_FAILED &&
               heard.back() != SVG_NOTIFY_DURATION && heard.back() != SVG_NOTIFY_FRAME_READY &&
               next.function) {
            SvgContinuation go = next;
            // Cleared before the call because the call may store a new continuation through
            // callback(). Clearing afterwards would lose that one, and not clearing would call the
            // old one twice.
            next = {};
            go.function(go.argument);
        }
    }
};

TEST(SvgProtocol, DocumentsArriveInChunksOf3200) {
    struct Case {
        std::size_t length;
        std::vector<std::uint32_t> chunks;
        bool loads;
    } cases[] = {
        {3200, {3200}, true}, {3201, {3200, 1}, true}, {0, {0}, false}, {7000, {3200, 3200, 600}, true}};
    // 3200 bytes make one chunk with no empty one after it, 3201 make 3200 + 1, and 7000 make 3200
    // + 3200 + 600. Comparing both lists shows that the engine is fed exactly what the host was
    // asked for.
    for (const Case& c : cases) {
        ProtocolHost host;
        host.document.assign(c.length, 'x');
        ASSERT_TRUE(host.create(host.config())) << c.length;
        host.pump();
        EXPECT_EQ(host.chunkSizes, c.chunks) << c.length;
        EXPECT_EQ(host.script.chunks, c.chunks) << c.length;
        if (c.loads) {
            EXPECT_EQ(host.heard.back(), SVG_NOTIFY_READY);
            EXPECT_EQ(svgState(host.instance), 6);
            svgDestroy(host.instance);
            EXPECT_EQ(host.heard.back(), SVG_NOTIFY_CLOSED);
        } else {
            EXPECT_EQ(host.heard.back(), SVG_NOTIFY_FAILED);
            EXPECT_EQ(host.failure, "Parser, no root element parsed");
            // A failed instance is closed: destroying it does nothing and says nothing.
            std::size_t heard = host.heard.size();
            svgDestroy(host.instance);
            EXPECT_EQ(host.heard.size(), heard);
        }
    }
}

TEST(SvgProtocol, TheDocumentsOwnSizeWins) {
    ProtocolHost host;
    // 5000 bytes take two chunks, 3200 and 1800. With a single chunk, the count of data requests
    // below could not tell "after the first chunk" from "after the whole document".
    host.document.assign(5000, 'x');
    ASSERT_TRUE(host.create(host.config()));
    host.pump();
    EXPECT_EQ(host.frameBufferSize, 80000u);
    // The size is announced after the first chunk that parsed.
    auto size = std::find(host.heard.begin(), host.heard.end(), SVG_NOTIFY_FRAME_BUFFER_SIZE);
    ASSERT_NE(size, host.heard.end());
    EXPECT_EQ(std::count(host.heard.begin(), size, SVG_NOTIFY_DATA_REQUEST), 1);
    EXPECT_EQ(host.info.width, 200);
    EXPECT_EQ(host.info.height, 100);
    EXPECT_EQ(host.info.kind, 4);
    EXPECT_EQ(host.info.documentHandle, 0x1234u);
    svgDestroy(host.instance);

    // A frame width of 0 is refused during creation: FAILED is the only notification, no data is
    // requested, and there is no instance to destroy.
    ProtocolHost zero;
    zero.document.assign(10, 'x');
    SvgConfig config = zero.config();
    config.frameWidth = 0;
    EXPECT_FALSE(zero.create(config));
    EXPECT_EQ(zero.heard, std::vector<std::int32_t>{SVG_NOTIFY_FAILED});
}

TEST(SvgProtocol, DurationsAreMeasuredInStepsOf100) {
    struct Case {
        std::int32_t endsAt;
        std::int32_t maxDuration;
        std::int32_t duration;
    } cases[] = {{0, 600000, 100}, {-1, 600000, -1}, {2050, 600000, 2100}, {-2, 1000, -1}, {900, 1000, 900}};
    // A document with nothing timed still takes one step, giving 100, and 2050 is rounded up to
    // 2100. An endless timeline gives -1 at once, and a pending one gives -1 when the limit of
    // 1000 runs out; an end at 900 lies within that limit and is reported.
    for (const Case& c : cases) {
        ProtocolHost host;
        host.document.assign(100, 'x');
        host.script.endsAt = c.endsAt;
        SvgConfig config = host.config();
        config.maxDurationMs = c.maxDuration;
        ASSERT_TRUE(host.create(config));
        host.pump();
        std::vector<std::uint8_t> frame(200 * 100 * 4);
        svgMeasureDuration(host.instance, frame.data(), static_cast<std::uint32_t>(frame.size()));
        // Measuring may hand back a continuation instead of finishing in one call. If DURATION was
        // already the last notification, pump() returns at once.
        host.pump();
        EXPECT_EQ(host.duration, c.duration) << c.endsAt;
        EXPECT_EQ(svgState(host.instance), 6);
        svgDestroy(host.instance);
    }
}

TEST(SvgProtocol, RenderingBindsTheBufferOnceAndRefusesWhatItMust) {
    ProtocolHost host;
    host.document.assign(100, 'x');
    ASSERT_TRUE(host.create(host.config()));
    host.pump();
    std::vector<std::uint8_t> frame(200 * 100 * 4);
    // One byte short of the 80000 that a 200 x 100 frame needs. The refusal must come without a
    // buffer having been bound.
    SvgRenderRequest shortBuffer{0, frame.data(), static_cast<std::uint32_t>(frame.size() - 1), 0};
    EXPECT_FALSE(svgRenderAt(host.instance, &shortBuffer));
    EXPECT_EQ(host.script.frameBuffersSet, 0);

    SvgRenderRequest request{40, frame.data(), static_cast<std::uint32_t>(frame.size()), 0};
    EXPECT_TRUE(svgRenderAt(host.instance, &request));
    EXPECT_EQ(host.heard.back(), SVG_NOTIFY_FRAME_READY);
    EXPECT_EQ(host.ready.time, 40);
    EXPECT_EQ(host.ready.frame, frame.data());
    // The same request again reaches 80, not 40, so its time is a step added to the current time.
    // svgAdvanceTo further down takes an absolute time instead: 500 is reached as 500.
    EXPECT_TRUE(svgRenderAt(host.instance, &request));
    EXPECT_EQ(host.ready.time, 80);
    // Both renders used the same buffer, so the second one must not bind it again.
    EXPECT_EQ(host.script.frameBuffersSet, 1);

    // A render that yields: state 14 refuses rendering until continued.
    host.script.renderPendings = 1;
    svgAdvanceTo(host.instance, 500);
    EXPECT_EQ(host.heard.back(), SVG_NOTIFY_YIELD);
    EXPECT_EQ(svgState(host.instance), 14);
    EXPECT_FALSE(svgRenderAt(host.instance, &request));
    host.pump();
    EXPECT_EQ(host.heard.back(), SVG_NOTIFY_FRAME_READY);
    EXPECT_EQ(host.ready.time, 500);

    // From inside a render (state 15): another render is refused, and so is any message
    // to the busy context.
    bool refused = false;
    SvgStatus reentered = 0;
    // The script keeps this lambda and it captures locals by reference, so they must outlive the
    // last render. The hook runs inside svgAdvanceTo, and both results can therefore be checked as
    // soon as that returns. They start at values the checks reject, so a hook that never ran is
    // noticed.
    host.script.duringRender = [&](SvgContext* context) {
        refused = !svgRenderAt(host.instance, &request);
        SvgColourParam colour{1, 2, 3};
        reentered = svgSendMessage(context, SVG_MSG_SET_BACKGROUND, &colour);
    };
    svgAdvanceTo(host.instance, 600);
    EXPECT_TRUE(refused);
    EXPECT_EQ(reentered, SVG_ERR_NOT_ALLOWED);
    svgDestroy(host.instance);
    // The second call must do nothing: CLOSED may be heard only once.
    svgDestroy(host.instance);
    EXPECT_EQ(std::count(host.heard.begin(), host.heard.end(), SVG_NOTIFY_CLOSED), 1);
}

TEST(SvgProtocol, MeasuringOutsideTheIdleStateFailsTheInstance) {
    ProtocolHost host;
    host.document.assign(5000, 'x');
    ASSERT_TRUE(host.create(host.config()));
    // pump() is left out on purpose. Creation has asked for the first chunk and returned, so the
    // instance is still loading when it is told to measure.
    ASSERT_EQ(host.heard.back(), SVG_NOTIFY_DATA_REQUEST);
    std::vector<std::uint8_t> frame(200 * 100 * 4);
    svgMeasureDuration(host.instance, frame.data(), static_cast<std::uint32_t>(frame.size()));
    EXPECT_EQ(host.heard.back(), SVG_NOTIFY_FAILED);
    EXPECT_EQ(svgState(host.instance), 0);
}

// Gives each test a context over the scripted table, with no instance in between, so the checks
// made by svgSendMessage itself show. The arena lies in block and the context in the arena; script
// and table are members and outlive the context, which TearDown destroys first.
class SvgContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        arena = svgArenaInit(block, sizeof block);
        context =
            svgContextCreate(200, 100, 90, nullptr, arena, nullptr, table.data(), table.size(), &script);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override { svgContextDestroy(context); }
    alignas(8) std::uint8_t block[1 << 17];  // the context holds the renderer and its scanline tables
    SvgArena* arena = nullptr;
    std::vector<SvgHandler> table = scriptedTable();
    Script script;
    SvgContext* context = nullptr;
};

TEST_F(SvgContextTest, EntryChecks) {
    SvgColourParam colour{1, 2, 3};
    SvgSizeParam size{};
    SvgParseRequest request{};
    std::uint8_t finish = 0;
    EXPECT_EQ(svgSendMessage(nullptr, SVG_MSG_REPAINT, nullptr), SVG_ERR_NO_CONTEXT);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_BACKGROUND, nullptr), SVG_ERR_NO_PARAM);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_GET_SIZE, &size), SVG_ERR_NO_DOCUMENT);
    // ZOOM is not in the scripted table, yet the answer is the missing document, so that check
    // comes before the search for a handler.
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_ZOOM, &size), SVG_ERR_NO_DOCUMENT);
    // Without a pending render there is nothing to continue, and this is reported ahead of the
    // missing document.
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_RENDER_CONTINUE, &finish), SVG_ERR_NOT_ALLOWED);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_PARSE_DATA, &request), SVG_ERR_NOT_ALLOWED);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_PARSE_BEGIN, &request), SVG_OK);
    // While parsing: feeding and a few others only.
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_BACKGROUND, &colour), SVG_ERR_NOT_ALLOWED);
    // A length above 0 matters twice: the script then answers GET_SIZE, and PARSE_END does not
    // fail for lack of bytes.
    request.length = 10;
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_PARSE_DATA, &request), SVG_OK);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_GET_SIZE, &size), SVG_OK);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_RENDER, nullptr), SVG_OK);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_PARSE_END, &request), SVG_OK);
    // In text-order mode: SET_TIME refused, PAN and RENDER served.
    context->textOrderMode = 1;
    SvgTimeParam time{10};
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_TIME, &time), SVG_ERR_NOT_ALLOWED);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_PAN, &size), SVG_OK);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_RENDER, nullptr), SVG_OK);
    context->textOrderMode = 0;
    // A pending render lets only RENDER_CONTINUE through.
    script.renderPendings = 1;
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_RENDER, nullptr), SVG_PENDING);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_TIME, &time), SVG_ERR_NOT_ALLOWED);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_RENDER_CONTINUE, &finish), SVG_OK);
    // The previous message completed the render, so the pending state is gone and continuing again
    // is refused.
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_RENDER_CONTINUE, &finish), SVG_ERR_NOT_ALLOWED);
    // A code no handler serves.
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_DECODE_NEXT_RESOURCE, nullptr), SVG_ERR_NOT_ALLOWED);
    // The pointer still holds the script's DummyDocument, which is no real document, so it is
    // cleared before TearDown hands the context to svgContextDestroy.
    context->document = nullptr;
}

// Asks for 16 MiB, far beyond the arenas used here, and still returns SVG_OK. The error must
// therefore come from svgSendMessage looking at the arena after the handler. The registration
// tests reuse it as a plain function pointer and never run it.
SvgStatus exhaust(SvgContext* context, std::uint32_t, void*) {
    svgArenaAlloc(context->arena, 1 << 24);
    return SVG_OK;
}

TEST(SvgContext, AMessageThatRanOutOfMemoryAnswers517) {
    alignas(8) static std::uint8_t block[1 << 17];
    SvgArena* arena = svgArenaInit(block, sizeof block);
    // The allocation hook returns null, so the arena cannot grow past its 128 KiB block and the
    // request fails for certain.
    svgArenaSetHooks(
        arena, nullptr, 0x8000, [](void*, std::size_t) -> void* { return nullptr; }, [](void*, void*) {});
    SvgHandler table[] = {{SVG_MSG_FIT_TO_FRAME, exhaust}};
    SvgContext* context = svgContextCreate(20, 10, 90, nullptr, arena, nullptr, table, 1, nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_FIT_TO_FRAME, nullptr), SVG_ERR_NO_MEMORY);
    // The failure mark is cleared once it has been reported, so one message that ran out of memory
    // does not make the next one fail.
    EXPECT_FALSE(svgArenaFailed(arena));
    svgContextDestroy(context);
}

TEST(SvgContext, TheEnginesOwnHandlersStoreWhatTheHostSets) {
    alignas(8) static std::uint8_t block[1 << 17];
    SvgArena* arena = svgArenaInit(block, sizeof block);
    // With no table passed, the context uses the engine's own handlers.
    SvgContext* context = svgContextCreate(20, 10, 90, nullptr, arena, nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(svgContextCreate(0, 10, 90, nullptr, arena, nullptr), nullptr);
    SvgColourParam colour{0x12, 0x34, 0x56};
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_BACKGROUND, &colour), SVG_OK);
    EXPECT_EQ(context->background, 0x123456u);
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_CLEAR_COLOUR, &colour), SVG_OK);
    EXPECT_EQ(context->clearColour, 0x123456u);
    SvgContext* got = nullptr;
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_GET_CONTEXT, &got), SVG_OK);
    EXPECT_EQ(got, context);
    SvgLanguageFontParam language{"de-CH-x-long-tag", 1, 1, nullptr, 0, 1};
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_LANGUAGE_FONT, &language), SVG_OK);
    // The tag is cut after 8 characters, even though that leaves a trailing hyphen.
    EXPECT_EQ(std::u16string(context->language), u"de-CH-x-");
    EXPECT_EQ(context->deferDecoding, 1);
    SvgValuePair pair{7, -8};
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_VALUE_18, &pair), SVG_OK);
    EXPECT_EQ(context->values[2].second, -8);
    // Static so that the hook, a lambda without captures, can count through its user pointer even
    // after the settings variable is gone. The count is read after svgContextDestroy and must be
    // 1.
    static int destroyed = 0;
    SvgSettingsD settings{[](void* user) { ++*static_cast<int*>(user); }, &destroyed, {}};
    settings.bytes[11] = 9;
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_SETTINGS_D, &settings), SVG_OK);
    // Byte 11 was given as 9 but reads back as 0, so these settings are not stored byte for byte.
    EXPECT_EQ(context->settingsD.bytes[11], 0);
    // Parsing is the engine's own; feeding outside a parse is refused.
    SvgParseRequest request{};
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_PARSE_DATA, &request), SVG_ERR_NOT_ALLOWED);
    const char document[] = "<svg width='10' height='20'/>";
    request.data = reinterpret_cast<const std::uint8_t*>(document);
    // One less than sizeof, to leave the string's terminator out of the document.
    request.length = sizeof document - 1;
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_PARSE_ALL, &request), SVG_OK);
    SvgSizeParam size{};
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_GET_SIZE, &size), SVG_OK);
    // The document's 10 x 20 is the context's own 20 x 10 turned round, so an answer taken from
    // the context would be noticed.
    EXPECT_EQ(size.width, 10);
    EXPECT_EQ(size.height, 20);
    svgContextDestroy(context);
    EXPECT_EQ(destroyed, 1);
}

// Every message the engine knows is served by exactly one registered handler.
TEST(SvgContext, EachMessageHasOneRegisteredHandler) {
    constexpr std::uint32_t kCodes[] = {
        SVG_MSG_SET_ALPHA_MODE,
        SVG_MSG_REPAINT,
        SVG_MSG_FIT_TO_FRAME,
        SVG_MSG_CLOSE_DOCUMENT,
        SVG_MSG_DECODE_NEXT_RESOURCE,
        SVG_MSG_RENDER,
        SVG_MSG_REVEAL_FOCUS,
        SVG_MSG_PARSE_ALL,
        SVG_MSG_PARSE_BEGIN,
        SVG_MSG_PARSE_END,
        SVG_MSG_SET_REQUEST_HOOK,
        SVG_MSG_SET_RESOURCES_HOOK,
        SVG_MSG_SET_TIMELINE_HOOK,
        SVG_MSG_SET_RENDER_POLL,
        SVG_MSG_SET_VALUE_16,
        SVG_MSG_SET_VALUE_17,
        SVG_MSG_SET_VALUE_18,
        SVG_MSG_SET_VALUE_19,
        SVG_MSG_SET_KEY_HOOK,
        SVG_MSG_SET_FRAME_BUFFER,
        SVG_MSG_SET_BACKGROUND,
        SVG_MSG_SET_CLEAR_COLOUR,
        SVG_MSG_GET_VIEW,
        SVG_MSG_SET_VIEW,
        SVG_MSG_SET_LANGUAGE_FONT,
        SVG_MSG_SET_EVENT_HOOK,
        SVG_MSG_GET_CONTEXT,
        SVG_MSG_SET_SETTINGS_A,
        SVG_MSG_SET_SETTINGS_B,
        SVG_MSG_IMAGE_DATA,
        SVG_MSG_SET_SETTINGS_C,
        SVG_MSG_IMAGE_DATA_2,
        SVG_MSG_MEDIA_SIZE,
        SVG_MSG_SET_SETTINGS_D,
        SVG_MSG_PARSE_DATA,
        SVG_MSG_DELIVER_RESOURCE,
        SVG_MSG_GET_PENDING_RESOURCE,
        SVG_MSG_SET_TIME,
        SVG_MSG_ADVANCE,
        SVG_MSG_GET_SNAPSHOT_TIME,
        SVG_MSG_GET_TIMELINE_STATE,
        SVG_MSG_RENDER_CONTINUE,
        SVG_MSG_MEASURE_DURATION,
        SVG_MSG_GET_FEATURES,
        SVG_MSG_CALL_HANDLER,
        SVG_MSG_ZOOM,
        SVG_MSG_PAN,
        SVG_MSG_ROTATE,
        SVG_MSG_GET_SIZE,
        SVG_MSG_SET_TEXT_ORDER_MODE,
        SVG_MSG_GET_DOCUMENT_HANDLE,
        SVG_MSG_POINTER_DOWN,
        SVG_MSG_POINTER_MOVE,
        SVG_MSG_POINTER_UP,
        SVG_MSG_POINTER_CLICK,
        SVG_MSG_POINTER_QUERY,
        SVG_MSG_KEY_PRESS,
        SVG_MSG_KEY_DOWN,
        SVG_MSG_KEY_UP,
        SVG_MSG_ACTIVATE_FOCUS,
        SVG_MSG_MOVE_FOCUS,
        SVG_MSG_SET_FOCUS_TEXT,
        SVG_MSG_GET_FOCUS_INFO,
    };
    std::size_t count = 0;
    const SvgHandler* handlers = svgDefaultHandlers(&count);
    // The equal counts and the loop work together: the loop finds a missing code (0) or a doubled
    // one (2), and the count finds a handler whose code is not listed. A new message therefore
    // needs an entry in kCodes too.
    EXPECT_EQ(count, std::size(kCodes));
    for (std::uint32_t code : kCodes) {
        // A handler without a function does not count as serving its code.
        int served = 0;
        for (std::size_t i = 0; i < count; ++i)
            served += handlers[i].code == code && handlers[i].run != nullptr;
        EXPECT_EQ(served, 1) << std::hex << code;
    }
}

TEST(SvgContext, TheHandlerTableRefusesATakenCodeAndOverflow) {
    SvgHandlerTable table{};
    EXPECT_TRUE(svgHandlerAdd(&table, SVG_MSG_ZOOM, exhaust));
    EXPECT_FALSE(svgHandlerAdd(&table, SVG_MSG_ZOOM, exhaust));
    EXPECT_EQ(table.count, 1u);
    // ZOOM already holds one place, so codes 1, 2, 3 and so on fill the rest. This needs ZOOM's
    // code to lie outside that run, or the assert would fail on a duplicate.
    for (std::uint32_t code = 1; table.count < kSvgHandlerCapacity; ++code)
        ASSERT_TRUE(svgHandlerAdd(&table, code, exhaust));
    EXPECT_FALSE(svgHandlerAdd(&table, SVG_MSG_PAN, exhaust));
    // A refused entry must leave the table unchanged.
    EXPECT_EQ(table.count, kSvgHandlerCapacity);
}

// The lower floors' hook tables: a feature that registers twice, or a claim that is taken, out of
// range or over a full list, is refused (and stops the engine at start-up).
TEST(SvgContext, TheHookTablesRefuseASecondClaimAndOverflow) {
    SvgValueKinds kinds{};
    SvgParserHooks parser{};
    SvgWalkHooks walk{};
    // The features share three tables, as they would in one engine. The first call of each must
    // succeed beside the claims already made by the others, so two features that want the same
    // slot fail here as well.
    const std::function<bool()> registrations[] = {
        [&] { return svgPaintRegisterValueKinds(&kinds); },
        [&] { return svgPathRegisterValueKinds(&kinds); },
        [&] { return svgAnimateRegisterValueKinds(&kinds); },
        [&] { return svgListenersRegisterValueKinds(&kinds); },
        [&] { return svgResourcesRegisterParserHooks(&parser); },
        [&] { return svgHostHooksRegisterParserHooks(&parser); },
        [&] { return svgUseRegisterWalkHooks(&walk); },
        [&] { return svgClipRegisterWalkHooks(&walk); },
        [&] { return svgHitRegisterWalkHooks(&walk); },
        [&] { return svgTextRegisterWalkHooks(&walk); },
        [&] { return svgHostHooksRegisterWalkHooks(&walk); },
    };
    for (std::size_t i = 0; i < std::size(registrations); ++i) {
        EXPECT_TRUE(registrations[i]()) << i;
        EXPECT_FALSE(registrations[i]()) << i;
    }

    const SvgValueParser parse = svgParseStringValue;
    EXPECT_FALSE(svgValueKindAdd(&kinds, SVG_VALUE_STRING, parse, nullptr));  // the builder's own
    EXPECT_FALSE(svgValueKindAdd(&kinds, SVG_VALUE_CLASS | SVG_VALUE_SPLINE_MARK, parse, nullptr));
    // The plain class kind is accepted after the combined value was refused, which shows that the
    // added mark was the reason and the slot was still free.
    EXPECT_TRUE(svgValueKindAdd(&kinds, SVG_VALUE_CLASS, parse, nullptr));

    const SvgElementEndHook end = [](SvgParser*, SvgNode*) {};
    // kSvgElementCount is one past the last element index, the smallest value that must be
    // refused.
    EXPECT_FALSE(svgParserAddElementEnd(&parser, static_cast<std::uint8_t>(kSvgElementCount), end));
    // The same hook is added again and again: activate hooks form a list with a limit, not slots
    // with one owner each. The pass-end hooks below behave the same way.
    const SvgActivateHook activate = [](SvgParser*, SvgDocument*) { return true; };
    while (parser.activateCount < kSvgActivateHooks) ASSERT_TRUE(svgParserAddActivate(&parser, activate));
    EXPECT_FALSE(svgParserAddActivate(&parser, activate));

    const SvgWalkElementHook draw = [](SvgWalk*, SvgNode*) { return true; };
    EXPECT_FALSE(svgWalkAddDraw(&walk, static_cast<std::uint8_t>(kSvgElementCount), draw));
    EXPECT_FALSE(svgWalkAddEnter(&walk, static_cast<std::uint8_t>(kSvgElementCount), draw, nullptr));
    const auto passEnd = [](SvgWalk*) {};
    while (walk.passEndCount < kSvgWalkPassEnds) ASSERT_TRUE(svgWalkAddPassEnd(&walk, passEnd));
    EXPECT_FALSE(svgWalkAddPassEnd(&walk, passEnd));
}

TEST(SvgPlayerTest, BrokenDocumentsFailCleanlyWithTheParsersText) {
    CSvgPlayer player;
    // The closing tag is missing, so the fault can only be found when the document ends.
    const char document[] = "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>";
    EXPECT_FALSE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document), sizeof document - 1,
                                       0, 320, 240));
    EXPECT_EQ(player.state(), SVG_NOTIFY_FAILED);
    // rfind with position 0 looks at the start of the text only, so this tests for a prefix.
    EXPECT_EQ(player.errorText().rfind("Parser ", 0), 0u) << player.errorText();
    // A player whose load failed refuses to render, and the null arguments must do no harm on that
    // path.
    EXPECT_FALSE(player.RenderFrame(0, nullptr, nullptr, nullptr));
    EXPECT_FALSE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document), sizeof document - 1,
                                       1, 320, 240));

    auto file = base::TempFile::create("svgframe", ".svg");
    file->write(std::span(reinterpret_cast<const std::uint8_t*>(document), sizeof document - 1));
    // Needs the svgframe program to be built under KEL_BINARY_DIR. It ends with 2 for a document
    // that fails to load and with 1 for wrong arguments, and its error output must contain the
    // same parser text that the player gave.
    auto run = base::Process::start({std::string(KEL_BINARY_DIR) + "/bin/svgframe", file->path().string()},
                                    base::CaptureOutput::Yes);
    EXPECT_EQ(run->wait(), 2);
    EXPECT_NE(run->standardError().find(player.errorText()), std::string::npos) << run->standardError();
    auto usage = base::Process::start({std::string(KEL_BINARY_DIR) + "/bin/svgframe", "--size", "x"},
                                      base::CaptureOutput::Yes);
    EXPECT_EQ(usage->wait(), 1);
}

TEST(SvgThreads, InstancesOnTwoThreadsNeverCross) {
    // The seeds 1 and 2 put the threads out of step. In round 0 the first thread expects 3400
    // bytes and a duration of 200, the second 6700 bytes and 300, so state leaking between them
    // would change a result.
    auto work = [](int seed) {
        for (int round = 0; round < 40; ++round) {
            ProtocolHost host;
            // The lengths are 100, 3400 and 6700 bytes, which take one, two and three chunks.
            host.document.assign(static_cast<std::size_t>(100 + 3300 * ((seed + round) % 3)), 'x');
            // Multiples of 100 from 100 to 700 agree with the measuring step, so the duration must
            // equal endsAt exactly, without rounding.
            host.script.endsAt = 100 * (1 + (seed + round) % 7);
            ASSERT_TRUE(host.create(host.config()));
            host.pump();
            std::vector<std::uint8_t> frame(200 * 100 * 4);
            svgMeasureDuration(host.instance, frame.data(), static_cast<std::uint32_t>(frame.size()));
            host.pump();
            EXPECT_EQ(host.duration, host.script.endsAt);
            svgDestroy(host.instance);
            CSvgPlayer player;
            const char document[] = "<svg/>";
            // The same player first loads all 6 bytes and then only 5, which cuts off the final
            // bracket. The second load must fail in spite of the first one's success.
            EXPECT_TRUE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document), 6, 0, 64, 64));
            EXPECT_FALSE(
                player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document), 5, 0, 64, 64));
        }
    };
    std::thread first(work, 1), second(work, 2);
    // Both threads must be joined before their objects go out of scope, as destroying a joinable
    // std::thread ends the program.
    first.join();
    second.join();
}

}  // namespace
}  // namespace kel::svg
