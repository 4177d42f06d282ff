/*
 * VideoRig wires the whole graph in its constructor and leaves the outcome in connected, which a
 * test should check before anything else. The test then queues frames on sources and control,
 * calls run, waits for the end of the stream and reads the sink's records, using pixel to look
 * into a frame. Frames travel from a source through the mixer to the sink, while the parser pins
 * only give each source something upstream. The destructor stops, discards, disconnects and then
 * takes the filters out of their graph, in that order.
 */
#pragma once
// A video mixer wired by hand: a parser stand-in (the parser's class id, three output pins
// of the image, animation and text subtypes that never deliver), behind each of its pins
// a frame source that pushes the ARGB32 frames a test queues, a control source on pin 0,
// a capture sink on the output, and an event recorder for a graph.

#include <cstring>
#include <memory>
#include <vector>

#include "PushSource.h"
#include "com/ComPtr.h"
#include "graph/BaseInputPin.h"
#include "graph/BaseOutputPin.h"
#include "graph/Guids.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/RecordingEventSink.h"
#include "graph/testkit/Teardown.h"
#include "kelfilters/KelFilterIds.h"
#include "kelpicture/VideoCompose.h"
#include "kelvideo/CKELVideoMixer.h"

namespace kel::filters::test {

using namespace kel::video;

using namespace kel::base;
using kel::com::ComPtr;
using kel::graph::testkit::CaptureSink;
using kel::graph::testkit::RecordingEventSink;

// Reference times count units of 100 nanoseconds, so ten million make a second and kFrame is a
// thirtieth of a second, rounded down.
inline constexpr REFERENCE_TIME kSecond = 10'000'000;
inline constexpr REFERENCE_TIME kFrame = 333333;

// The format block starts with four 32-bit integers: width, height, a zero and the mask. A
// blockSize other than 16 gives a block of the wrong length on purpose: 8 keeps only width and
// height, 24 adds eight zero bytes.
inline MediaType videoMixType(std::int32_t width, std::int32_t height, std::int32_t mask,
                              std::size_t blockSize = 16) {
    std::vector<std::uint8_t> block(blockSize, 0);
    const std::int32_t values[] = {width, height, 0, mask};
    // The smaller of the two sizes keeps the copy inside a block shorter than the four values.
    std::memcpy(block.data(), values, std::min(blockSize, sizeof values));
    return MediaType(MEDIATYPE_KelMix, MEDIASUBTYPE_KelVideoMix, FORMAT_KelFrame, block);
}

// Takes the type the mixer itself would put out at this size and changes only the subtype, so the
// rest of the format stays as GetMixerOutputType filled it in.
inline MediaType argbType(std::int32_t width, std::int32_t height) {
    MediaType type;
    kel::picture::GetMixerOutputType(0, width, height, &type);
    type.subtype = kel::graph::MEDIASUBTYPE_ARGB32;
    return type;
}

// A frame of one colour (0xAARRGGBB), with a rectangle of another.
inline std::vector<std::uint8_t> argbFrame(std::int32_t width, std::int32_t height, std::uint32_t fill,
                                           std::uint32_t inside = 0, std::int32_t left = 0,
                                           std::int32_t top = 0, std::int32_t right = 0,
                                           std::int32_t bottom = 0) {
    // Rows follow each other from the top without padding, four bytes a pixel.
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            // Right and bottom lie outside the rectangle: left 2 and right 4 colour columns 2 and
            // 3. The default rectangle of zeros is therefore empty, and the whole frame gets fill.
            const std::uint32_t p = x >= left && x < right && y >= top && y < bottom ? inside : fill;
            std::memcpy(&bytes[(std::size_t(y) * width + x) * 4], &p, 4);
        }
    return bytes;
}

// Offers a single media type and accepts any type with the same subtype, whatever its format block
// holds.
class ParserPin final : public kel::graph::BaseOutputPin {
public:
    ParserPin(kel::graph::BaseFilter& filter, std::u16string name, const GUID& subtype)
        : BaseOutputPin(filter, std::move(name)),
          m_type(kel::graph::MEDIATYPE_Video, subtype, FORMAT_KelFrame, std::vector<std::uint8_t>(16, 0)) {}
    HRESULT CheckMediaType(const MediaType& type) override {
        return type.subtype == m_type.subtype ? S_OK : kel::graph::VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return kel::graph::VFW_S_NO_MORE_ITEMS;
        *type = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override {
        // No sample ever passes through this pin, so a token request is enough to complete the
        // connection.
        return RequestBuffers(allocator, *request, 1, 16);
    }

private:
    MediaType m_type;
};

class ParserStandIn final : public kel::graph::BaseFilter {
public:
    ParserStandIn() : BaseFilter(CLSID_KELFileParser, u"Parser stand-in") {
        // The first three pins must stay in the order of the Layer values, because VideoRig passes
        // a Layer straight to GetPin.
        m_pins.push_back(std::make_unique<ParserPin>(*this, u"Image", MEDIASUBTYPE_KelImage));
        m_pins.push_back(std::make_unique<ParserPin>(*this, u"Animation", MEDIASUBTYPE_KelAnimation));
        m_pins.push_back(std::make_unique<ParserPin>(*this, u"Text", MEDIASUBTYPE_KelTextEvents));
        // A fourth pin with a subtype that is none of the three layers. No Layer value leads to
        // it, so VideoRig leaves it unconnected.
        m_pins.push_back(std::make_unique<ParserPin>(*this, u"Other", MEDIASUBTYPE_KelAudioMix));
    }
    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    kel::graph::BasePin* GetPin(int index) override {
        // An index out of range, negative ones included, gives null.
        return index >= 0 && index < GetPinCount() ? m_pins[index].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<ParserPin>> m_pins;
};

// Accepts every type, so one class of source can stand behind a parser pin of whatever subtype.
class AnyInput final : public kel::graph::BaseInputPin {
public:
    explicit AnyInput(kel::graph::BaseFilter& filter) : BaseInputPin(filter, u"In") {}
    HRESULT CheckMediaType(const MediaType&) override { return S_OK; }
};

// A push source with one input: the filter between a parser pin and the mixer.
class FrameSource final : public PushSource {
public:
    explicit FrameSource(const MediaType& type) : PushSource(type), m_input(*this) {}
    int GetPinCount() override { return 2; }
    kel::graph::BasePin* GetPin(int index) override {
        // Index 1 is the added input; every other index is left to PushSource to answer.
        return index == 1 ? &m_input : PushSource::GetPin(index);
    }
    kel::graph::IPin* input() { return &m_input; }

private:
    AnyInput m_input;
};

// Takes one reference by hand and lets the ComPtr adopt it, so the pointer holds exactly that
// reference and its release balances the one taken here.
template <typename T, typename... Args>
ComPtr<T> make(Args&&... args) {
    auto* object = new T(std::forward<Args>(args)...);
    object->NonDelegatingAddRef();
    return ComPtr<T>::adopt(object);
}

// Each value serves both as the index of a parser pin and as the index into VideoRig::sources.
enum Layer { kImage = 0, kAnimation = 1, kText = 2 };

struct VideoRig {
    // sink: the renderer (a capture sink of any video type when null); graph: a graph the
    // filters join (the event recorder when null).
    explicit VideoRig(std::int32_t width, std::int32_t height, std::int32_t mask = 7,
                      std::initializer_list<Layer> layers = {kImage, kAnimation, kText},
                      ComPtr<CaptureSink> renderer = nullptr, kel::graph::IFilterGraph* graph = nullptr)
        : width(width), height(height), graph(graph) {
        mixer = make<CKELVideoMixer>();
        parser = make<ParserStandIn>();
        control = ComPtr<PushSource>::adopt(PushSource::create(videoMixType(width, height, mask)));
        sink = renderer ? renderer
                        : ComPtr<CaptureSink>::adopt(CaptureSink::create(
                              CaptureSink::Keep::Bytes, MediaType(kel::graph::MEDIATYPE_Video, GUID_NULL)));
        events = ComPtr<RecordingEventSink>::adopt(RecordingEventSink::create());
        // With a graph, the filters are added to it and the event recorder stays unused. Without
        // one, only the mixer joins anything, namely the recorder.
        if (graph != nullptr) {
            graph->AddFilter(mixer.get(), u"mixer");
            graph->AddFilter(parser.get(), u"parser");
            graph->AddFilter(control.get(), u"control");
            graph->AddFilter(sink.get(), u"sink");
        } else {
            mixer->JoinFilterGraph(events.get(), u"mixer");
        }
        connected = control->output()->Connect(mixer->GetPin(0), nullptr) == S_OK;
        // Mixer pin 0 is the control input and pin 1 the output, so layers start at pin 2 and take
        // pins in the order of the list. With {kImage, kText}, image goes to pin 2 and text to pin
        // 3, and sources[kAnimation] stays null.
        int pin = 2;
        for (Layer layer : layers) {
            auto source = make<FrameSource>(argbType(width, height));
            if (graph != nullptr) graph->AddFilter(source.get(), nullptr);
            // The parser side is connected first, so the source already has its upstream pin when
            // the mixer meets it. After one failure the && skips all later connections, and
            // connected stays false.
            connected = connected && parser->GetPin(layer)->Connect(source->input(), nullptr) == S_OK &&
                        source->output()->Connect(mixer->GetPin(pin++), nullptr) == S_OK;
            sources[layer] = source;
        }
        connected = connected && mixer->GetPin(1)->Connect(sink->input(), nullptr) == S_OK;
    }
    // Everything must be stopped before queued frames are dropped and pins are taken apart.
    // Entries of sources can be null, for layers the test did not ask for.
    ~VideoRig() {
        stop();
        for (auto& source : sources)
            if (source) source->discard();
        control->discard();
        std::vector<kel::graph::IBaseFilter*> all{mixer.get(), parser.get(), control.get(), sink.get()};
        for (auto& source : sources)
            if (source) kel::graph::testkit::disconnectAll({source.get()});
        kel::graph::testkit::disconnectAll({mixer.get(), parser.get(), control.get(), sink.get()});
        if (graph != nullptr) {
            for (auto& source : sources)
                if (source) graph->RemoveFilter(source.get());
            for (kel::graph::IBaseFilter* filter : all) graph->RemoveFilter(filter);
        } else {
            // The recorder is the last member declared and so the first one released; the mixer
            // leaves it here, before that happens.
            mixer->JoinFilterGraph(nullptr, nullptr);
        }
    }
    // Starts the receiving end first, so the sink and mixer are running before a source pushes its
    // first frame. Only the mixer's result is returned. The parser is not run, as it delivers
    // nothing.
    HRESULT run() {
        sink->Run(0);
        const HRESULT hr = mixer->Run(0);
        for (auto& source : sources)
            if (source) source->Run(0);
        control->Run(0);
        return hr;
    }
    // The layer sources stop before the mixer they feed. The destructor calls this again, even
    // after a test has stopped the rig itself.
    void stop() {
        for (auto& source : sources)
            if (source) source->Stop();
        mixer->Stop();
        control->Stop();
        sink->Stop();
    }
    bool waitForEnd() const {
        return sink->waitUntil([](const CaptureSink& s) {
            for (auto r : s.records())
                if (r == kel::graph::testkit::Record::EndOfStream) return true;
            return false;
        });
    }
    std::size_t endsOfStream() const {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise, so a test can tell one end of stream
        // from several.
        for (auto r : sink->records()) n += r == kel::graph::testkit::Record::EndOfStream;
        return n;
    }
    // Pixel (x, y) of a delivered RGB32 top-down frame as 0x00RRGGBB.
    std::uint32_t pixel(const kel::graph::testkit::CapturedSample& frame, std::int32_t x,
                        std::int32_t y) const {
        // Uses the rig's own width as the row length, so the frame must have that width. At width
        // 320, pixel (5, 2) starts at byte (2 * 320 + 5) * 4 = 2580. The bytes are blue, green and
        // red; the fourth is ignored.
        const std::uint8_t* p = &frame.bytes[(std::size_t(y) * width + x) * 4];
        return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }

    std::int32_t width, height;
    kel::graph::IFilterGraph* graph;
    ComPtr<CKELVideoMixer> mixer;
    ComPtr<ParserStandIn> parser;
    ComPtr<PushSource> control;
    ComPtr<FrameSource> sources[3];
    ComPtr<CaptureSink> sink;
    ComPtr<RecordingEventSink> events;
    // True only if every connection returned exactly S_OK; another success code counts as a
    // failure.
    bool connected = false;
};

}  // namespace kel::filters::test
