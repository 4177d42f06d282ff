#pragma once
// Media elements (video, audio, animation) and the host's media hooks: an element whose
// interval begins is handed to the host (state 1 requested, 2 started, 3 ended), its progress
// reported when its time went back or forward by more than 100 ms, its end releasing the host's
// object. The host answers with pictures (IMAGE_DATA) and natural sizes (MEDIA_SIZE).

#include <cstdint>

#include "SvgContext.h"

namespace kel::svg {

struct SvgPictureSources;

struct SvgDocument;
struct SvgNode;
struct SvgResources;
struct SvgSurface;

inline constexpr std::int32_t kMediaProgressStep = 100;

struct SvgMediaEntry {
    SvgNode* node;
    void* media;  // the host's object
    std::uint8_t state;
    std::int32_t lastProgress;
    std::int32_t width, height;  // natural size, 0 when unknown
    SvgSurface* picture;         // the newest picture the host handed over
    std::uint16_t volume;        // the level last reported, kMediaNoVolume before the first
};
inline constexpr std::uint16_t kMediaNoVolume = 0xFFFF;

struct SvgImageDataParam {
    SvgNode* element;
    const std::uint8_t* data;  // PNG or JPEG bytes
    std::uint32_t length;
};
struct SvgMediaSizeParam {
    SvgNode* element;
    std::int32_t width, height;
};

void svgMediaInit(SvgResources* resources);
// Ends every started element and frees the records.
void svgMediaFree(SvgResources* resources);
void svgMediaSubtreeRemoved(SvgResources* resources, SvgNode* root);
// The element's reference changed: a started element ends, and starts again with the new one.
void svgMediaRestart(SvgResources* resources, SvgNode* element);
// After the clock moved: start, progress and end calls for the media elements of `document`
// (the main document or one of its sub-documents) by its clock; those of a document not shown
// now end.
void svgMediaSync(SvgResources* resources, SvgDocument* document, bool shown);
// The newest picture the host gave a video element, or null.
const SvgSurface* svgMediaPicture(SvgNode* element);
// Gives picture paints the video frames.
bool svgMediaRegisterPictureSources(SvgPictureSources* sources);

// Handlers of IMAGE_DATA and MEDIA_SIZE.
SvgStatus svgMediaMessage(SvgContext* context, std::uint32_t code, void* param);

// Registers this part's messages with the engine's handler table.
bool svgMediaRegisterHandlers(SvgHandlerTable* table);

}  // namespace kel::svg
