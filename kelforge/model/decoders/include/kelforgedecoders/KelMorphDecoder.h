#pragma once
// The morph animation decoder: draws the frames of "morp" streams with the morph engine and the
// morph shapes. As a KelDecoder it plays the animation packets of a model's first track (data
// packets load a stream, frame packets draw a frame with its transparency mask at the packet's
// time); renderAllFrames draws every frame of one stream for the animation resource.
// The engine is process-wide: one decoder at a time may use it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagecodec/KelImage.h"
#include "kelforgedecoders/KelDecoder.h"
#include "kelforgedecoders/KelSimMorphShape.h"
#include "kelforgedecoders/MorphEngine.h"
#include "kelraster/Bitmap32.h"

namespace kel::forge {

class KelMorphDecoder final : public KelDecoder {
public:
    static constexpr const char* kVersionMismatch = "Decoder Error: Invalid file format - Version mismatch";
    static constexpr const char* kCorrupted = "Decoder Error: Invalid file format - File is corrupted";
    static constexpr const char* kBadFrameId = "Decoder Error: Invalid frame ID requested for decoding";
    static constexpr const char* kOutOfMemory = "Decoder Error: Critical Error! - Out of memory";
    static constexpr const char* kDataOutsideBounds =
        "MORPH_KEL_GET_DATA requested data outside bounds of the data image";
    static constexpr const char* kUnknownStatus =
        "Unknown status information received in the registered callback";
    static constexpr const char* kNotPrepared =
        "KelMorphDecoder::decode - Morph frame ID packet encountered, but morph engine has not been prepared";
    static constexpr const char* kFrameIdSize =
        "KelMorphDecoder::decode - MORPH frame ID is not the proper size";
    static constexpr const char* kBadTempoPercent =
        "KelMorphDecoder::decode - the tempo percent must be above 0";
    static constexpr const char* kTooManyPixels =
        "KelMorphDecoder::renderAllFrames - the animation's frames hold too many pixels to draw";
    static constexpr const char* kPastAllowance =
        "KelMorphDecoder::renderAllFrames - the animations drawn already hold too many pixels to draw "
        "this one";
    static constexpr const char* kNoHeader = "KelMorphDecoder - the morph engine delivered no header";
    // At most this many pixels in all frames of one renderAllFrames call.
    static constexpr std::uint64_t kMaxFramePixels = std::uint64_t{1} << 27;

    KelMorphDecoder();
    // Ends a run of the engine still waiting on this decoder.
    ~KelMorphDecoder() override;

    KelDecoder& configure(const model::KelFile& model, KelDecoderFormat& format,
                          const KelDecoderRect& rectangle, const void* extra) override;
    void release() override {}
    int reset() override;
    // Throws std::runtime_error with the texts above; the output keeps the frames appended before.
    void decode(const KelDecodeRequest& request) override;

    // Draws frames 0 to frame count - 1 of the stream at the rectangle's size (without masks) and
    // appends them at 24 bits. Returns the header words: the value at offset 4; version | frame
    // interval << 16; frame count | key-frame count << 16. Frames of more than kMaxFramePixels
    // pixels in all are refused with kTooManyPixels, frames of more than `allowance` with
    // kPastAllowance, both before any frame is drawn.
    std::array<std::uint32_t, 3> renderAllFrames(const std::vector<std::uint8_t>& data,
                                                 const KelDecoderRect& rectangle,
                                                 std::vector<imagecodec::KelImage>& images,
                                                 std::uint64_t allowance = kMaxFramePixels);

private:
    static void callback(unsigned kind, animengines::EngineHandle handle, void* data);
    void onEvent(unsigned kind, void* data);

    std::int32_t width() const;
    std::int32_t height() const;
    void setupEngine();
    // Calls the pending continuation until one of the final kinds arrives; then throws a failure
    // the callback recorded (after ending the run).
    void pump(unsigned finalKind);
    void runToHeader();
    bool decodeFrame(std::uint32_t number);
    void drawFrame(raster::Bitmap32& bitmap);
    void drawShapes(raster::DeviceContext& dc, bool mask);
    void renderFrameWithMask(KelSynthRenderInfo& output, double time);
    void repeatLastFrame(KelSynthRenderInfo& output, double time);

    std::array<std::unique_ptr<KelSimMorphShape>, 6> m_shapes;
    const model::KelFile* m_model = nullptr;
    std::size_t m_cursor = 0;
    double m_lastWindowEnd = -1.0;
    KelDecoderRect m_rectangle;
    bool m_prepared = false;
    std::shared_ptr<KelDecodedFrame> m_last;
    std::vector<std::uint8_t> m_data;
    std::vector<std::uint8_t> m_work;
    unsigned m_lastKind = 0;
    std::optional<animengines::EngineResumePoint> m_pending;
    std::array<std::uint32_t, 3> m_header{};
    bool m_haveHeader = false;
    std::optional<MorphFrame> m_frame;
    std::uint32_t m_errorCode = 0;
    std::optional<std::string> m_failure;
};

}  // namespace kel::forge
