#pragma once
// The video mixer filter: the parser's "Video Mixer" pin in (pin 0: screen size and which
// picture inputs to make), up to three picture inputs (pins 2-4: the image, animation and
// text frames, each the layer its chain from the parser names) and RGB video out (pin 1).
// The output pin's worker composes the layers on white, 30 frames per second of stream
// time, each frame once every live input has a picture for its end.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "graph/BaseFilter.h"
#include "graph/MediaType.h"
#include "kelmixerinput/CKELMixerInputPin.h"
#include "kelpicture/VideoCompose.h"

namespace kel::video {

using kel::base::HRESULT;
using kel::mixerinput::MixerInputOwner;

class CKELVideoMixerControlPin;
class CKELVideoMixerOutputPin;
class CKELVideoInputPin;

class CKELVideoMixer final : public kel::graph::BaseFilter, public MixerInputOwner {
public:
    static constexpr int kMaxInputs = 3;
    enum LayerNumber { kNoLayer = 0, kImageLayer = 1, kAnimationLayer = 2, kTextLayer = 3 };

    explicit CKELVideoMixer(kel::com::IUnknown* outer = nullptr);
    ~CKELVideoMixer() override;
    static kel::com::HRESULT CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                            void** object) noexcept;

    int GetPinCount() override;
    kel::graph::BasePin* GetPin(int index) override;
    // Fails without a control connection, and with E_FAIL for a control block of other
    // than 16 bytes.
    HRESULT Pause() override;
    HRESULT Stop() override;

    // Only while stopped: the new screen size for the output and the picture inputs, whose
    // connections are remade with it.
    HRESULT SetOutputSize(std::int32_t width, std::int32_t height);
    // One picture input per bit of 1, 2 and 4 that the new mask sets and the old did not.
    void AddInputPins(std::int32_t oldMask, std::int32_t newMask);
    // RGB32, top-down, of the screen size.
    kel::graph::MediaType BuildOutputType();
    // 1 when a connected picture input flushes, 0 when one is live, else E_FAIL.
    HRESULT InputsState();
    // Whether any picture input is connected: a mixer whose picture streams could not be
    // rendered has nothing to wait for.
    bool HasConnectedInput() const;
    // Delivers begin (end) flush downstream when the control input and every connected
    // picture input flush.
    HRESULT ForwardBeginFlush();
    HRESULT ForwardEndFlush();
    // Flushes begun on any input so far: a frame made across one is not delivered.
    std::uint64_t flushesBegun() const { return m_flushesBegun; }

    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    int inputCount() const { return m_inputCount; }
    CKELVideoInputPin* input(int index);
    CKELVideoMixerOutputPin& output() { return *m_output; }
    CKELVideoMixerControlPin& control() { return *m_control; }

    // Worker side.
    kel::picture::Layer& layer(int number) { return m_layers[number - 1]; }
    // Brings every connected picture input's layer up to the frame ending at frameStop; false
    // when an input that has not ended stopped waiting for its samples first (a command, a
    // flush): its layer may still hold what came before, so no frame is made of them.
    bool PrepareLayers(const std::atomic<kel::graph::REFERENCE_TIME>& frameStop);
    // The layers that have a picture, image first, onto the canvas; E_FAIL when one fails.
    HRESULT Compose(kel::picture::Picture& canvas);
    bool stopping() const { return m_stopping; }
    // Waits up to ms for a frame on an input or a command to the worker.
    void WaitForInputs(std::uint32_t ms);

    // MixerInputOwner
    HRESULT OnInputBeginFlush() override { return ForwardBeginFlush(); }
    HRESULT OnInputEndFlush() override { return ForwardEndFlush(); }
    HRESULT OnInputEnded() override { return kel::base::S_OK; }

private:
    std::unique_ptr<CKELVideoMixerControlPin> m_control;
    std::unique_ptr<CKELVideoMixerOutputPin> m_output;
    std::array<std::unique_ptr<CKELVideoInputPin>, kMaxInputs> m_inputs;
    std::atomic<int> m_inputCount{0};
    std::atomic<std::int32_t> m_width{320};
    std::atomic<std::int32_t> m_height{320};
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_flushesBegun{0};
    std::array<kel::picture::Layer, 3> m_layers;
};

}  // namespace kel::video
