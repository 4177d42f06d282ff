// The animation filter in a graph: its pins and output type, the screen size taken from the
// input and passed on by reconnecting the output, and the end of the stream sent downstream when
// a sample cannot be shown.

#include <gtest/gtest.h>

#include "AnimationStreams.h"
#include "HeapSample.h"
#include "com/ComPtr.h"
#include "graph/BaseFilter.h"
#include "graph/BaseOutputPin.h"
#include "graph/FilterGraph.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/Teardown.h"
#include "kelfilters/KelFilterIds.h"
#include "kelvideo/CKELAnimationFilter.h"

namespace kel::filters::test {

using kel::graph::VFW_E_TYPE_NOT_ACCEPTED;
using kel::graph::VFW_S_NO_MORE_ITEMS;

using namespace kel::video;

namespace {

using namespace kel::base;
using kel::com::ComPtr;
using kel::graph::MediaType;
using kel::graph::testkit::CaptureSink;

// The block holds four 32-bit fields, width, height and two zeros, which is 16 bytes. The final
// resize then cuts or zero-pads it to blockSize: 12 drops the last field, 17 adds one stray byte.
// That lets a test vary the length while the leading fields stay valid.
MediaType animationType(std::int32_t width, std::int32_t height, std::size_t blockSize = 16) {
    AnimBytes block;
    for (std::int32_t v : {width, height, 0, 0}) appendField(block, v);
    block.resize(blockSize, 0);
    return MediaType(kel::graph::MEDIATYPE_Video, MEDIASUBTYPE_KelAnimation, FORMAT_KelFrame, block);
}

// Offers one fixed type, and its check compares subtypes only, so a type with the same subtype but
// another screen size also passes.
class AnimationPin final : public kel::graph::BaseOutputPin {
public:
    AnimationPin(kel::graph::BaseFilter& filter, MediaType type)
        : BaseOutputPin(filter, u"Animation"), m_type(std::move(type)) {}
    HRESULT CheckMediaType(const MediaType& type) override {
        return type.subtype == m_type.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        // A negative position is a caller's error, while one past the single type is the normal
        // end of the enumeration, so the two get different codes.
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override {
        // No sample travels through this pin: the test calls Receive on the filter's input itself.
        // The request only has to let the connection complete.
        return RequestBuffers(allocator, *request, 1, 64);
    }

private:
    MediaType m_type;
};

class AnimationSource final : public kel::graph::BaseFilter {
public:
    // The base is constructed before m_pin, so the pin can be given a reference to this filter
    // from the initialiser list.
    explicit AnimationSource(MediaType type)
        : BaseFilter(CLSID_KELFileParser, u"source"), m_pin(*this, type) {}
    int GetPinCount() override { return 1; }
    kel::graph::BasePin* GetPin(int index) override { return index == 0 ? &m_pin : nullptr; }

private:
    AnimationPin m_pin;
};

// Takes a reference on the new object before adopt, so that the ComPtr has one to own and give
// back when it goes.
template <typename T, typename... Args>
ComPtr<T> make(Args&&... args) {
    auto* object = new T(std::forward<Args>(args)...);
    object->NonDelegatingAddRef();
    return ComPtr<T>::adopt(object);
}

// Reads the format from the sink's side of the connection, so it shows what really arrived
// downstream and not what the filter would offer. Gives nullopt while the pin has no connection
// type.
std::optional<kel::graph::VideoInfoHeader> sinkFormat(CaptureSink& sink) {
    MediaType type;
    if (sink.input()->ConnectionMediaType(&type) != S_OK) return std::nullopt;
    return kel::graph::readVideoInfoHeader(type.format());
}

TEST(AnimationGraph, InputTypesOutputTypeAndPins) {
    auto filter = make<CKELAnimationFilter>();
    EXPECT_EQ(filter->CheckInputType(animationType(240, 320)), S_OK);
    // Only 16 bytes will do. 15 and 17 miss by one byte, 12 and 20 by one whole field, and 0 is an
    // empty block.
    for (std::size_t size : {0, 12, 15, 17, 20})
        EXPECT_EQ(filter->CheckInputType(animationType(240, 320, size)), VFW_E_TYPE_NOT_ACCEPTED) << size;
    // The block stays a valid one, so the refusal can only come from the subtype.
    MediaType image = animationType(240, 320);
    image.subtype = MEDIASUBTYPE_KelImage;
    EXPECT_EQ(filter->CheckInputType(image), VFW_E_TYPE_NOT_ACCEPTED);

    // The output type is built from the input's screen size, so the input type has to be set
    // before GetMediaType is asked for position 0.
    ASSERT_EQ(filter->SetMediaType(kel::graph::PINDIR_INPUT, animationType(176, 144)), S_OK);
    MediaType out;
    EXPECT_EQ(filter->GetMediaType(-1, &out), E_INVALIDARG);
    EXPECT_EQ(filter->GetMediaType(1, &out), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(filter->GetMediaType(0, nullptr), E_POINTER);
    ASSERT_EQ(filter->GetMediaType(0, &out), S_OK);
    EXPECT_EQ(out.subtype, kel::graph::MEDIASUBTYPE_RGB32);
    // A VIDEOINFOHEADER is 88 bytes: two 16-byte rectangles, 16 bytes of rates and frame time, and
    // the 40-byte BITMAPINFOHEADER.
    EXPECT_EQ(out.format().size(), 88u);
    const auto format = kel::graph::readVideoInfoHeader(out.format());
    ASSERT_TRUE(format);
    EXPECT_EQ(format->bmiHeader.biWidth, 176);
    // A negative height marks rows stored from the top down. The image size still uses the
    // magnitude: 176 * 144 * 4 = 101376 bytes.
    EXPECT_EQ(format->bmiHeader.biHeight, -144);
    EXPECT_EQ(format->bmiHeader.biBitCount, 32);
    EXPECT_EQ(format->bmiHeader.biSizeImage, 176u * 144 * 4);
    // Only the subtype changes while the 32-bit format block stays, so acceptance of ARGB32 and
    // refusal of RGB565 both rest on the subtype.
    MediaType argb = out;
    argb.subtype = kel::graph::MEDIASUBTYPE_ARGB32;
    EXPECT_EQ(filter->CheckTransform(animationType(176, 144), argb), S_OK);
    argb.subtype = kel::graph::MEDIASUBTYPE_RGB565;
    EXPECT_EQ(filter->CheckTransform(animationType(176, 144), argb), VFW_E_TYPE_NOT_ACCEPTED);

    ASSERT_NE(filter->GetPin(0), nullptr);
    ASSERT_NE(filter->GetPin(1), nullptr);
    EXPECT_EQ(filter->GetPin(2), nullptr);
    EXPECT_EQ(filter->GetPin(0)->name(), u"XForm In");
    EXPECT_EQ(filter->GetPin(1)->name(), u"XForm Out");
}

TEST(AnimationGraph, AScreenSizeChangeReconnectsTheOutputAndAFailedSampleEndsTheStream) {
    auto graph = make<kel::graph::FilterGraph>();
    auto source = make<AnimationSource>(animationType(80, 60));
    auto filter = make<CKELAnimationFilter>();
    auto sink = ComPtr<CaptureSink>::adopt(
        CaptureSink::create(CaptureSink::Keep::Bytes, MediaType(kel::graph::MEDIATYPE_Video, GUID_NULL)));
    graph->AddFilter(source.get(), u"source");
    graph->AddFilter(filter.get(), u"animation");
    graph->AddFilter(sink.get(), u"sink");
    // The source is connected first, because the output type offered to the sink takes its 80 x 60
    // from the input.
    ASSERT_EQ(source->GetPin(0)->Connect(filter->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(filter->GetPin(1)->Connect(sink->input(), nullptr), S_OK);
    auto format = sinkFormat(*sink);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->bmiHeader.biWidth, 80);
    EXPECT_EQ(format->bmiHeader.biHeight, -60);

    // Setting the input type again while the output is connected must change the type the sink
    // holds. The height here is already negative and stays -40, whereas 60 became -60 above, so
    // the output is top-down for either sign.
    ASSERT_EQ(filter->SetMediaType(kel::graph::PINDIR_INPUT, animationType(100, -40)), S_OK);
    format = sinkFormat(*sink);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->bmiHeader.biWidth, 100);
    EXPECT_EQ(format->bmiHeader.biHeight, -40);
    EXPECT_EQ(format->bmiHeader.biSizeImage, 100u * 40 * 4);

    // The sink runs before the filter, so the downstream side is ready before anything can be
    // delivered to it.
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    const AnimBytes command = frameSample(0, 1, 1, 0, 0, 0);
    keltest::HeapSample sample(command.size());
    kel::graph::BYTE* bytes = nullptr;
    sample.GetPointer(&bytes);
    std::memcpy(bytes, command.data(), command.size());
    sample.SetActualDataLength(static_cast<kel::graph::LONG>(command.size()));
    // A frame command before any load.
    EXPECT_EQ(filter->input()->Receive(&sample), E_FAIL);
    // The refused sample must still end the stream for the sink. The whole record list is
    // searched, since EndOfStream need not be the first entry.
    EXPECT_TRUE(sink->waitUntil([](const CaptureSink& s) {
        for (auto r : s.records())
            if (r == kel::graph::testkit::Record::EndOfStream) return true;
        return false;
    }));
    // Teardown goes in order: streaming stops, the pins are disconnected, and the filters leave
    // the graph while the ComPtrs still own them.
    filter->Stop();
    sink->Stop();
    kel::graph::testkit::disconnectAll({source.get(), filter.get(), sink.get()});
    for (kel::graph::IBaseFilter* f : {static_cast<kel::graph::IBaseFilter*>(source.get()),
                                       static_cast<kel::graph::IBaseFilter*>(filter.get()),
                                       static_cast<kel::graph::IBaseFilter*>(sink.get())})
        graph->RemoveFilter(f);
}

}  // namespace
}  // namespace kel::filters::test
