/*
 * Checks the result codes and side effects of connecting, enumerating, disconnecting and
 * delivering to pins, using small filters from the testkit. Each test builds its own filters and
 * walks them through a fixed order of calls, because the state left by one call decides the code
 * of the next. Moving a connection, a flush or a state change therefore changes what the later
 * lines should expect.
 */
#include <gtest/gtest.h>

#include "com/ComPtr.h"
#include "graph/FormatBlocks.h"
#include "graph/MemAllocator.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/PassThrough.h"
#include "graph/testkit/PatternSource.h"
#include "graph/testkit/RecordingEventSink.h"
#include "graph/testkit/Teardown.h"

namespace kel::graph::testkit {
namespace {

using namespace kel::base;
using kel::com::ComPtr;

MediaType audio(std::uint16_t channels) {
    return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                     writeWaveFormatEx(pcmFormat(8000, channels, 16)));
}

ComPtr<PatternSource> source(const MediaType& type) {
    PatternConfig config;
    config.type = type;
    return ComPtr<PatternSource>::adopt(PatternSource::create(config));
}

TEST(Pins, NegotiationRefusalsGiveTheirCodes) {
    auto src = source(audio(1));
    auto pass = ComPtr<PassThrough>::adopt(PassThrough::create());
    auto videoSink = ComPtr<CaptureSink>::adopt(
        CaptureSink::create(CaptureSink::Keep::Bytes, MediaType(MEDIATYPE_Video, GUID_NULL)));
    auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());

    // Output to output, and an output pin of a transform whose input is free.
    EXPECT_EQ(src->output()->Connect(pass->output(), nullptr), VFW_E_INVALID_DIRECTION);
    // The transform has no type to offer until its input is connected; the same call succeeds
    // further down once it is.
    EXPECT_EQ(pass->output()->Connect(sink->input(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    // The source's one type is refused by the video-only sink; a complete type is tried alone.
    EXPECT_EQ(src->output()->Connect(videoSink->input(), nullptr), VFW_E_TYPE_NOT_ACCEPTED);
    const MediaType stereo = audio(2);
    // The source itself refuses stereo, as its QueryAccept shows below, so the one type tried
    // fails.
    EXPECT_EQ(src->output()->Connect(sink->input(), &stereo), VFW_E_TYPE_NOT_ACCEPTED);
    // A GUID_NULL subtype makes this type partial, so it filters the source's list instead of
    // being tried itself; no audio entry matches video, hence the different code.
    const MediaType video(MEDIATYPE_Video, GUID_NULL);
    EXPECT_EQ(src->output()->Connect(sink->input(), &video), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_FALSE(src->GetPin(0)->isConnected());
    EXPECT_FALSE(sink->input()->isConnected());

    // The major type matches and the open subtype is filled from the source's offer, giving the
    // full mono format checked below.
    const MediaType partial(MEDIATYPE_Audio, GUID_NULL);
    ASSERT_EQ(src->output()->Connect(pass->input(), &partial), S_OK);
    EXPECT_EQ(src->output()->Connect(pass->input(), nullptr), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(pass->input()->ReceiveConnection(src->output(), &stereo), VFW_E_ALREADY_CONNECTED);
    MediaType connected;
    ASSERT_EQ(pass->input()->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected, audio(1));
    EXPECT_EQ(sink->input()->ConnectionMediaType(&connected), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(pass->input()->QueryAccept(&stereo), S_OK);
    EXPECT_EQ(src->output()->QueryAccept(&stereo), S_FALSE);
    ComPtr<IPin> peer;
    EXPECT_EQ(sink->input()->ConnectedTo(peer.put()), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(pass->output()->Connect(sink->input(), nullptr), S_OK);
    ASSERT_EQ(sink->input()->ConnectedTo(peer.put()), S_OK);
    EXPECT_EQ(peer.get(), static_cast<IPin*>(pass->output()));
    PIN_INFO info;
    ASSERT_EQ(pass->output()->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"XForm Out");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    // QueryPinInfo hands out a reference on the filter, which the caller has to release.
    info.pFilter->Release();
    disconnectAll({src.get(), pass.get(), sink.get()});
}

TEST(Pins, EnumeratorsGoStaleWhenTheListChanges) {
    auto src = source(audio(1));
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(src->output()->EnumMediaTypes(types.put()), S_OK);
    // Changing the offered type makes the open enumerator stale; Reset brings it back in step with
    // the new list.
    src->setOfferedType(audio(2));
    MediaType* got[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(types->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    ASSERT_EQ(types->Reset(), S_OK);
    // Two types are asked for and one exists, so S_FALSE goes with a fetched count of 1, and the
    // caller deletes the returned type.
    ASSERT_EQ(types->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(*got[0], audio(2));
    delete got[0];

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(src->EnumPins(pins.put()), S_OK);
    // The pin itself stays the same; raising the version is enough to make the enumerator stale.
    src->incrementPinVersion();
    IPin* pin = nullptr;
    EXPECT_EQ(pins->Next(1, &pin, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    ASSERT_EQ(pins->Reset(), S_OK);
    ASSERT_EQ(pins->Next(1, &pin, &fetched), S_OK);
    EXPECT_EQ(pin, src->output());
    pin->Release();
    EXPECT_EQ(pins->Next(1, &pin, &fetched), S_FALSE);
}

TEST(Pins, DisconnectWhileActiveOnlyWithTheFlag) {
    for (bool flag : {false, true}) {
        auto src = source(audio(1));
        auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
        ASSERT_EQ(src->output()->Connect(sink->input(), nullptr), S_OK);
        ASSERT_EQ(sink->Pause(), S_OK);
        sink->input()->setCanReconnectWhenActive(flag);
        const HRESULT expected = flag ? S_OK : VFW_E_NOT_STOPPED;
        EXPECT_EQ(sink->input()->Disconnect(), expected);
        EXPECT_EQ(sink->input()->isConnected(), !flag);
        // With the flag, only the sink's end was disconnected, so the source still holds the
        // connection type that is handed back here.
        if (flag) {
            // Reconnecting while active is allowed for the same pin.
            EXPECT_EQ(sink->input()->ReceiveConnection(src->output(), &src->GetPin(0)->connectionType()),
                      S_OK);
        } else {
            EXPECT_EQ(src->output()->Connect(sink->input(), nullptr), VFW_E_ALREADY_CONNECTED);
        }
        ASSERT_EQ(sink->Stop(), S_OK);
        // Both branches arrive here with the sink connected, so the first call disconnects and the
        // second finds nothing to do.
        EXPECT_EQ(sink->input()->Disconnect(), S_OK);
        EXPECT_EQ(sink->input()->Disconnect(), S_FALSE);
        disconnectAll({src.get()});
    }
}

TEST(Pins, StreamingCheckCodesAndRefusedAttachedType) {
    auto events = ComPtr<RecordingEventSink>::adopt(RecordingEventSink::create());
    auto src = source(audio(1));
    auto sink = ComPtr<CaptureSink>::adopt(
        CaptureSink::create(CaptureSink::Keep::Bytes, MediaType(MEDIATYPE_Audio, GUID_NULL)));
    sink->JoinFilterGraph(events.get(), nullptr);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(MemAllocator::create(allocator.put()), S_OK);
    ALLOCATOR_PROPERTIES props{2, 64, 1, 0}, actual;
    allocator->SetProperties(&props, &actual);
    allocator->Commit();
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);

    RendererInputPin* in = sink->input();
    // The same sample is delivered in each state, so the pin's state decides the code:
    // unconnected, then connected but stopped.
    EXPECT_EQ(in->Receive(sample.get()), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(src->output()->Connect(in, nullptr), S_OK);
    EXPECT_EQ(in->Receive(sample.get()), VFW_E_WRONG_STATE);
    ASSERT_EQ(sink->Run(0), S_OK);
    in->BeginFlush();
    EXPECT_EQ(in->Receive(sample.get()), S_FALSE);
    in->EndFlush();
    // The sink takes audio only, so this attached type is refused. Receive returns one code, and
    // the single EC_ERRORABORT event carries the refusal's own code in param1.
    MediaType video(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
    sample->SetMediaType(&video);
    EXPECT_EQ(in->Receive(sample.get()), VFW_E_INVALIDMEDIATYPE);
    ASSERT_EQ(events->count(EC_ERRORABORT), 1u);
    EXPECT_EQ(events->events()[0].param1, VFW_E_TYPE_NOT_ACCEPTED);
    // Removing the type does not repair the stream: the earlier failure sticks until a flush.
    sample->SetMediaType(nullptr);
    EXPECT_EQ(in->Receive(sample.get()), VFW_E_RUNTIME_ERROR);
    // A flush clears the runtime error.
    in->BeginFlush();
    in->EndFlush();
    EXPECT_EQ(in->Receive(sample.get()), S_OK);
    // The five earlier deliveries were turned away without being rendered.
    EXPECT_EQ(sink->rendered(), 1);
    sink->Stop();
    sink->JoinFilterGraph(nullptr, nullptr);
    disconnectAll({src.get(), sink.get()});
}

}  // namespace
}  // namespace kel::graph::testkit
