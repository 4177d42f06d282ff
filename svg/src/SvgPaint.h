#pragma once
// Values that refer to other things: IRI references, paints and colours, navigation
// targets and base64 data. Paints and navigation targets are immediates; references are
// records (SvgIriValue) behind a pointer slot.

#include <cstddef>
#include <cstdint>

#include "SvgFixed.h"
#include "SvgNode.h"

namespace kel::svg {

struct SvgValueKinds;

struct SvgArena;
struct SvgParser;
struct SvgSurface;

// Colour words.
inline constexpr std::uint32_t kPaintValueNone = 0x80000000u;
inline constexpr std::uint32_t kPaintValueInherit = 0x40000000u;
inline constexpr std::uint32_t kPaintValueCurrent = 0x20000000u;
inline constexpr std::uint32_t kPaintValueReference = 0x10000000u;  // or-ed with the id index
inline constexpr std::uint32_t kPaintValueUnusable = 0x90000000u;
inline constexpr std::uint32_t kPaintValueIdMask = 0x0FFFFFFFu;

// Navigation targets besides an id index.
inline constexpr std::uint32_t kNavAuto = 0x80000000u;
inline constexpr std::uint32_t kNavSelf = 0x7FFFFFFFu;

enum SvgIriKind : std::uint8_t {
    kIriLocal = 0,     // first: the id index, or kIriNoId
    kIriView = 1,      // first: the document part (text) or null; view: the transform
    kIriResource = 2,  // first: the resource node once known; second: the text
    kIriOther = 3,     // first: the text
    kIriPicture = 4,   // a data: picture; first: its decoded SvgSurface, or null when it failed
};
inline constexpr std::uintptr_t kIriNoId = 0x80000000u;

struct SvgIriValue {
    SvgIriKind kind;
    void* first;
    void* second;
    SvgMatrix* view;
};

// Where pictures come from above the drawing core: the resources' decode queue (data: pictures
// wait there like delivered ones) and the media hooks (video frames); set once at start-up.
struct SvgResource;
struct SvgPictureSources {
    SvgDocument* (*home)(SvgDocument* document);  // the main document, whose arena keeps the bytes
    SvgResource* (*queueBytes)(SvgDocument* document, std::uint8_t* bytes, std::uint32_t length);
    void (*retain)(SvgResource* resource);
    void (*release)(SvgResource* resource);
    const SvgSurface* (*resourcePicture)(const SvgIriValue* value);
    const SvgSurface* (*mediaPicture)(SvgNode* element);
};
// Makes `sources` the paints'; done once at start-up, before any document is read.
void svgPictureSourcesInstall(const SvgPictureSources* sources);

SvgIriValue* svgIriValueNew(SvgArena* arena, SvgIriKind kind);
// Copies the texts and the view; false when memory runs out (the destination is then empty).
bool svgIriValueCopy(SvgArena* arena, SvgIriValue* destination, const SvgIriValue* source);
void svgIriValueFree(SvgArena* arena, SvgIriValue* record);
// The element a local reference names, or null.
SvgNode* svgIriTarget(SvgDocument* document, const SvgIriValue* record);
// The decoded picture of an image element's data: reference, or null.
const SvgSurface* svgImagePicture(SvgNode* image);
// The text of a kind 2 or 3 reference, or null.
const char* svgIriText(const SvgIriValue* record);

// Dispatcher entries (parser, text, slot).
std::uint32_t svgParseIriValue(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgParsePaintValue(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgParseNavValue(SvgParser* parser, const char* text, SvgSlot* slot);
// Adds the paint, IRI and navigation value kinds.
bool svgPaintRegisterValueKinds(SvgValueKinds* kinds);

// RFC 4648 base64: the decoded length (0 for an empty text or when memory runs out) and a
// new buffer of that many bytes in *output.
std::size_t svgBase64Decode(SvgArena* arena, const char* text, std::size_t length, std::uint8_t** output);

}  // namespace kel::svg
