// Picture bytes decoded as PNG and as JPEG into a capped arena and drawn stretched, then embedded
// as a data: picture in a small document that is rendered: nothing may crash, abort or leak, and
// the arena must come out whole.
//   input: 1 byte of drawing choices, then the picture bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzHeap.h"
#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgEngineStart.h"
#include "SvgPicture.h"
#include "SvgRenderer.h"
#include "SvgSurface.h"

namespace {

using namespace kel::svg;

using fuzz::Heap;

// Packs three bytes at a time into a 24-bit group and emits four 6-bit digits. A short last group
// leaves its low bits zero and puts '=' for each absent byte: the single byte 0xFF gives v =
// 0xFF0000, digits 63 and 48, so "/w==". Empty input gives an empty string.
std::string base64(const std::uint8_t* data, std::size_t size) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        if (i + 1 < size) v |= std::uint32_t{data[i + 1]} << 8;
        if (i + 2 < size) v |= data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Runs the same bytes through both decoders on one arena and one frame, so whatever the first
// decode leaves behind is present for the second.
void decodeAndDraw(std::uint8_t choices, const std::uint8_t* data, std::size_t size) {
    Heap heap;
    heap.cap = std::size_t{48} << 20;
    // 2^14 words of 8 bytes, 128 KiB, is the arena's first block; anything larger has to come
    // through the heap hooks. The 64-bit element type keeps the block 8-byte aligned.
    std::vector<std::uint64_t> block(1 << 14);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(arena, &heap, 1 << 16, fuzz::heapGrow, fuzz::heapRelease);
    SvgSurface* frame = svgSurfaceCreate(arena, 37, 29, 4, false);
    // Either creation may fail; the decoders still run then, and only the drawing is skipped.
    SvgRenderer* renderer = frame != nullptr ? svgRendererCreate(arena, nullptr, frame) : nullptr;
    if (renderer != nullptr) {
        // 16.16 coordinates, one less than the frame's 37 and 29.
        const SvgFixed box[4] = {0, 0, 36 << 16, 28 << 16};
        svgRendererSetClip(renderer, box);
        svgMatrixIdentity(&renderer->transform);
        if (choices & 4) svgMatrixRotate(&renderer->transform, 30 << 16);
    }
    SvgPixelFormat format;
    svgPixelFormatInit(&format);
    // The type is imposed and not sniffed, so each decoder also meets bytes meant for the other.
    for (std::uint32_t type : {SVG_IMAGE_PNG, SVG_IMAGE_JPEG}) {
        SvgSurface* picture = nullptr;
        int calls = 0;
        // The callback captures nothing, so the locals it sets reach it through the user pointer.
        // They live for one round of the loop, so the callback has to run before that round ends.
        struct Done {
            SvgSurface** picture;
            int* calls;
        } done{&picture, &calls};
        const SvgImageLoader loader{arena, &format,
                                    [](void* user, SvgNode*, void*, SvgSurface* decoded) {
                                        auto* d = static_cast<Done*>(user);
                                        *d->picture = decoded;
                                        ++*d->calls;
                                    },
                                    &done, 0};
        // An empty input is exempt from the call count below, but its result and picture must
        // still agree.
        const std::uint32_t result = svgImageDecode(type, &loader, nullptr, nullptr, data, size);
        // A decode that starts completes once, with a picture exactly when it succeeded.
        if (size != 0 && calls != 1) __builtin_trap();
        if ((result == kPictureOk) != (picture != nullptr)) __builtin_trap();
        if (picture != nullptr && renderer != nullptr) {
            renderer->fillOpacity = static_cast<std::uint8_t>(choices & 0x80 ? 128 : 255);
            // The low two bits move the picture by half pixels: choices & 3 = 3 gives 3 << 15, or
            // 1.5 in 16.16. 7 << 18 is 28.
            svgDrawImage(renderer, picture, (choices & 3) << 15, 3 << 16, 31 << 16, 7 << 18,
                         choices & 8 ? kSampleNearest : kSampleBilinear);
        }
        // The picture handed to the callback is owned here and goes back before the next type is
        // tried.
        svgSurfaceDestroy(arena, picture);
    }
    // The renderer goes before the frame it was created on, and both before the arena is checked.
    svgRendererDestroy(renderer);
    svgSurfaceDestroy(arena, frame);
    if (!svgArenaCheck(arena)) __builtin_trap();
    // Hands the grown blocks back to the heap, so the block count can be tested only after this.
    svgArenaRelease(arena);
    if (heap.blocks != 0) __builtin_trap();
}

// The picture's height comes from the top four bits, 5 to 20: choices 0xA3 gives 5 + 10 = 15. The
// label says PNG whatever the bytes are, and base64 has no quote or markup characters, so they
// cannot break the attribute.
void renderDocument(std::uint8_t choices, const std::uint8_t* data, std::size_t size) {
    const std::string document =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='40' "
        "height='30'><image x='1' y='2' width='35' height='" +
        std::to_string(5 + (choices >> 4)) + "' xlink:href='data:image/png;base64," + base64(data, size) +
        "'/><rect width='4' height='4'/></svg>";
    Heap heap;
    // The parse below may fail only once heap.used has reached 40 MiB, close to this cap; with
    // less in use, a failure traps.
    heap.cap = std::size_t{48} << 20;
    std::vector<std::uint64_t> block(1 << 14);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(arena, &heap, 1 << 16, fuzz::heapGrow, fuzz::heapRelease);
    std::vector<std::uint32_t> pixels(40 * 30, 0);
    SvgContext* context = svgContextCreate(40, 30, 90, nullptr, arena, nullptr);
    if (context == nullptr) __builtin_trap();
    SvgParseRequest request{};
    request.uri = "fuzz.svg";
    request.data = reinterpret_cast<const std::uint8_t*>(document.data());
    request.length = static_cast<std::uint32_t>(document.size());
    // A picture that does not decode leaves the document loaded.
    if (svgSendMessage(context, SVG_MSG_PARSE_ALL, &request) != SVG_OK && heap.used < (std::size_t{40} << 20))
        __builtin_trap();
    SvgFrameBufferParam frame{pixels.data(), 40,     30, static_cast<std::uint32_t>(pixels.size() * 4),
                              nullptr,       nullptr};
    svgSendMessage(context, SVG_MSG_SET_FRAME_BUFFER, &frame);
    svgSendMessage(context, SVG_MSG_RENDER, nullptr);
    svgContextDestroy(context);
    if (!svgArenaCheck(arena)) __builtin_trap();
    svgArenaRelease(arena);
    if (heap.blocks != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One byte is enough: the picture is then empty. At the upper limit, 1048575 picture bytes
    // become 1398100 base64 characters in the document.
    if (size < 1 || size > (1 << 20)) return 0;
    decodeAndDraw(data[0], data + 1, size - 1);
    renderDocument(data[0], data + 1, size - 1);
    return 0;
}
