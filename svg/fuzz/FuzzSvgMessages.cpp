// A document and a run of interaction messages from the input: pointer, keys, focus, view
// changes, text-order mode, renders, the document check, calls of the handlers that a script
// hook registered (each script registers one under its length modulo 4), and the
// external-resource protocol (requests handed out, deliveries of arbitrary bytes, deferred
// decodes, and the host's answers for media elements through hooks that keep what they were
// given). Nothing may crash or hang, every answer is a known status, and closing frees everything.
//   input: 2 bytes document length n (little-endian; bit 15 defers decoding), n bytes of
//   document, then records of 6 bytes: an operation byte and 5 bytes of arguments; a delivery
//   or a media picture is followed by its bytes (the record says how many).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzHeap.h"
#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgEngineStart.h"
#include "SvgHostHooks.h"
#include "SvgMediaHooks.h"
#include "SvgResources.h"
#include "SvgSurface.h"

namespace {

using namespace kel::svg;

// Loads a document into one SvgContext and sends it messages decoded from the rest of the input.
// The entry point sets up arena, context, frame buffer and hooks, then passes six-byte records to
// run, which turns a record into a message and leaves the resource protocol to resources. Hooks
// and resource requests fill Host with elements and URIs, from which later records pick. Each
// record's status must pass known, and after the context is destroyed and the arena released, the
// counting heap must hold no blocks.
constexpr std::uint16_t kWidth = 64, kHeight = 48;

// SVG_ERR_RESOURCE and SVG_ERR_PARSE are left out on purpose: they are acceptable only as answers
// to deliveries and decodes, where resources turns them into SVG_OK. From any other message they
// trap.
bool known(SvgStatus status) {
    switch (status) {
        case SVG_OK:
        case SVG_OK_REDRAW:
        case SVG_PENDING:
        case SVG_ERR_NO_MEMORY:
        case SVG_ERR_RENDER:
        case SVG_ERR_NOT_ALLOWED:
        case SVG_ERR_NO_DOCUMENT:
        case SVG_ERR_VIEW:
            return true;
        default:
            return false;
    }
}

// Without the top bit, high is dropped and low folds into -4 to 67: 0 gives -4, 71 gives 67 and 72
// gives -4 again. With it, the pair reads as a negative 16-bit number, so callers that pass 0 for
// high stay near the frame.
std::int16_t coordinate(std::uint8_t low, std::uint8_t high) {
    // Mostly inside the frame, sometimes anywhere.
    if (high & 0x80) return static_cast<std::int16_t>((high << 8) | low);
    return static_cast<std::int16_t>(low % (kWidth + 8)) - 4;
}

// Keeps sending the continue message while the render is pending, with a bound on the number of
// rounds so that the loop ends. Any other status comes straight back.
SvgStatus finishRender(SvgContext* context, SvgStatus status) {
    for (int n = 0; status == SVG_PENDING && n < (1 << 20); ++n) {
        std::uint8_t finish = 1;
        status = svgSendMessage(context, SVG_MSG_RENDER_CONTINUE, &finish);
    }
    return status;
}

// The host's side: the URIs handed out and the media elements started, kept as plain values (an
// element may be gone when the host names it again; the engine compares, never follows).
struct Host {
    std::vector<std::string> uris;
    // Used only as values to send back, never followed here, because an element may be gone by
    // then.
    std::vector<SvgNode*> media;
    // Its address serves as the handle the hooks return, which needs to be non-null and to outlast
    // the context; the number itself doesn't matter.
    int handles = 0;
    int calls = 0;
};

void onCall(void* user, std::uint8_t, std::intptr_t, std::intptr_t) {
    ++*static_cast<int*>(user);
}

// The entries are matched to the members of SvgHostHooks by position, so their order must follow
// that type. The lambdas capture nothing, as plain function pointers require, and reach their
// state through user.
const SvgHostHooks kHooks{
    [](void* user, SvgNode* element, const char*, const char*) -> void* {
        auto* host = static_cast<Host*>(user);
        if (host->media.size() < 64) host->media.push_back(element);
        return &host->handles;
    },
    [](void*, void*, std::int32_t) {},
    [](void*, void*) {},
    [](void* user, const char*, SvgNode*) -> void* { return &static_cast<Host*>(user)->handles; },
    [](void*, void*) {},
    [](void* user, SvgNode* node, const SvgChar*, std::uint32_t length, std::uint32_t) {
        svgScriptHandlerRegister(node, length % 4, onCall, &static_cast<Host*>(user)->calls);
    },
    [](void*, void*, std::uint8_t) {},
    [](void*, void*, SvgSurface* frame, SvgFixed, SvgFixed, SvgFixed, SvgFixed, const SvgMatrix*) {
        // Touches the frame as a host drawing into it would.
        if (frame != nullptr && frame->pixels != nullptr && frame->width > 0 && frame->height > 0)
            frame->pixels[0] ^= 1;
    },
};

// The bytes a record carries after it: its length field (r[2], r[3]) cut to what is left.
std::size_t carried(const std::uint8_t* r, std::size_t left) {
    // Low byte first: 0x10, 0x01 asks for 272 bytes, but with 100 left the result is 100. This cut
    // keeps the caller's position inside the input.
    const std::size_t length = r[2] | (std::size_t{r[3]} << 8);
    return length < left ? length : left;
}

// Arbitrary bytes are expected to be rejected as a resource or as a document, so these two
// statuses count as a normal outcome of a delivery.
bool delivered(SvgStatus status) {
    return status == SVG_ERR_RESOURCE || status == SVG_ERR_PARSE;
}

// The resource operations; `used` receives the number of bytes taken after the record.
SvgStatus resources(SvgContext* context, Host* host, const std::uint8_t* r, const std::uint8_t* rest,
                    std::size_t left, std::size_t* used) {
    switch (r[0] % 5) {
        case 0: {
            SvgPendingResourceParam pending{};
            const SvgStatus status = svgSendMessage(context, SVG_MSG_GET_PENDING_RESOURCE, &pending);
            if (status == SVG_OK && pending.found) {
                // A URI handed to the host must hold no control characters. The cast matters where
                // char is signed: a byte such as 0xC3 would be negative and wrongly fall below
                // 0x20.
                for (const char* c = pending.uri; *c != 0; ++c)
                    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) __builtin_trap();
                if (host->uris.size() < 64) host->uris.emplace_back(pending.uri);
            }
            return status;
        }
        case 1: {
            *used = carried(r, left);
            // Now and then a URI never handed out.
            const std::string uri = host->uris.empty() || r[1] == 0xFF ? std::string("http://fuzz/none")
                                                                       : host->uris[r[1] % host->uris.size()];
            SvgDeliverParam deliver{uri.c_str(), rest, static_cast<std::uint32_t>(*used)};
            const SvgStatus status = svgSendMessage(context, SVG_MSG_DELIVER_RESOURCE, &deliver);
            return delivered(status) ? SVG_OK : status;
        }
        case 2: {
            const SvgStatus status = svgSendMessage(context, SVG_MSG_DECODE_NEXT_RESOURCE, nullptr);
            return delivered(status) ? SVG_OK : status;
        }
        case 3: {
            *used = carried(r, left);
            // With no media element started yet, the message goes out with a null element rather
            // than being skipped.
            SvgNode* element = host->media.empty() ? nullptr : host->media[r[1] % host->media.size()];
            SvgImageDataParam image{element, rest, static_cast<std::uint32_t>(*used)};
            const SvgStatus status = svgSendMessage(context, SVG_MSG_IMAGE_DATA, &image);
            return delivered(status) ? SVG_OK : status;
        }
        default: {
            SvgNode* element = host->media.empty() ? nullptr : host->media[r[1] % host->media.size()];
            // The signed bytes give sizes from -5120 to 5080, so zero and negative ones are sent
            // too.
            SvgMediaSizeParam size{element, static_cast<std::int8_t>(r[2]) * 40,
                                   static_cast<std::int8_t>(r[3]) * 40};
            return svgSendMessage(context, SVG_MSG_MEDIA_SIZE, &size);
        }
    }
}

// Sends the message chosen by the record and returns its status. `used` stays as the caller set
// it, except for the resource operations that take bytes after the record.
SvgStatus run(SvgContext* context, Host* host, const std::uint8_t* r, const std::uint8_t* rest,
              std::size_t left, std::size_t* used) {
    // The modulus must equal the number of operations; 22 lands in the default case.
    const std::uint8_t op = r[0] % 23;
    switch (op) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4: {
            // Indexed by the operation, so the order here decides what 0 to 4 send.
            static constexpr std::uint32_t kCodes[] = {SVG_MSG_POINTER_DOWN, SVG_MSG_POINTER_MOVE,
                                                       SVG_MSG_POINTER_UP, SVG_MSG_POINTER_CLICK,
                                                       SVG_MSG_POINTER_QUERY};
            SvgPointerParam p{};
            p.x = coordinate(r[1], r[2]);
            p.y = coordinate(r[3], r[4]);
            return svgSendMessage(context, kCodes[op], &p);
        }
        case 5:
        case 6:
        case 7: {
            SvgKeyParam p{static_cast<std::uint16_t>(r[1] | (r[2] << 8)), 0};
            // Relies on the three key messages having consecutive numbers from SVG_MSG_KEY_PRESS.
            return svgSendMessage(context, SVG_MSG_KEY_PRESS + (op - 5), &p);
        }
        case 8: {
            SvgActivateParam p{};
            const SvgStatus status = svgSendMessage(context, SVG_MSG_ACTIVATE_FOCUS, &p);
            // The text comes from the context's arena and is the caller's to free. p starts
            // zeroed, so the field has a definite value even when the message fails.
            svgArenaFree(context->arena, p.text);
            return status;
        }
        case 9: {
            // The remainder keeps the sign of the byte, giving -13 to 13: 0xFF becomes -1 and
            // 0x80, which is -128, becomes -2.
            SvgMoveFocusParam p{static_cast<std::int8_t>(r[1]) % 14, 0, 0};
            return svgSendMessage(context, SVG_MSG_MOVE_FOCUS, &p);
        }
        case 10: {
            std::uint8_t moved = 0;
            return svgSendMessage(context, SVG_MSG_REVEAL_FOCUS, (r[1] & 1) ? &moved : nullptr);
        }
        case 11: {
            // The first unit can be any 16-bit value, including half of a surrogate pair such as
            // 0xD800. The second is at most 0xFF, so it can't complete the pair.
            const char16_t text[] = {static_cast<char16_t>(r[1] | (r[2] << 8)), static_cast<char16_t>(r[3]),
                                     0};
            SvgFocusTextParam p{text};
            return svgSendMessage(context, SVG_MSG_SET_FOCUS_TEXT, &p);
        }
        case 12: {
            SvgFocusInfo info{};
            return svgSendMessage(context, SVG_MSG_GET_FOCUS_INFO, &info);
        }
        case 13: {
            // r[1] is the signed upper part and r[2] the bits just below it: 1 and 0x80 give
            // 0x18000, while 0xFF makes the factor negative.
            SvgZoomParam p{
                static_cast<SvgFixed>((std::int32_t{static_cast<std::int8_t>(r[1])} << 16) | (r[2] << 8)),
                coordinate(r[3], 0), coordinate(r[4], 0), static_cast<std::uint8_t>(r[5] & 1)};
            if (r[5] & 2) p.x = p.y = -1;
            return svgSendMessage(context, SVG_MSG_ZOOM, &p);
        }
        case 14: {
            SvgPanParam p{
                coordinate(r[1], r[2]), coordinate(r[3], r[4]), static_cast<std::uint8_t>(r[5] & 1), {}};
            return svgSendMessage(context, SVG_MSG_PAN, &p);
        }
        case 15: {
            SvgRotateParam p{coordinate(r[1], r[2]), coordinate(r[3], 0), static_cast<std::int8_t>(r[4]) * 3,
                             static_cast<std::uint8_t>(r[5] & 1)};
            return svgSendMessage(context, SVG_MSG_ROTATE, &p);
        }
        case 16: {
            std::uint8_t on = r[1] & 1;
            return svgSendMessage(context, SVG_MSG_SET_TEXT_ORDER_MODE, &on);
        }
        case 17: {
            // The four values are independent, so the rectangle may be inverted or lie partly
            // outside the frame. The render is carried on here, while rect is still alive.
            SvgRenderRect rect{coordinate(r[1], 0), coordinate(r[2], 0), coordinate(r[3], 0),
                               coordinate(r[4], 0)};
            return finishRender(context,
                                svgSendMessage(context, SVG_MSG_RENDER, (r[5] & 1) ? &rect : nullptr));
        }
        case 18: {
            std::uint8_t bytes[6];
            return svgSendMessage(context, SVG_MSG_GET_FEATURES, bytes);
        }
        case 19: {
            SvgAdvanceParam p{r[1] * 10, 0, 0};
            return svgSendMessage(context, SVG_MSG_ADVANCE, &p);
        }
        case 20: {
            // Scripts register under 0 to 3, so 4 and 5 ask for a handler that no script
            // registered.
            SvgCallHandlerParam p{r[1] % 6u, r[2], -r[3], r[4]};
            return svgSendMessage(context, SVG_MSG_CALL_HANDLER, &p);
        }
        case 21: {
            // Reorders the record for resources: r[4] picks the operation, r[1] the list entry,
            // and r[2] and r[3] the length or the size.
            const std::uint8_t sub[4] = {r[4], r[1], r[2], r[3]};
            return resources(context, host, sub, rest, left, used);
        }
        default: {
            SvgTimeParam p{(r[1] | (r[2] << 8)) * 4};
            return svgSendMessage(context, SVG_MSG_SET_TIME, &p);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool defer = (data[1] & 0x80) != 0;
    // Bytes 0x05, 0x81 mean deferred decoding and a document of 0x105 = 261 bytes.
    const std::size_t length = data[0] | (static_cast<std::size_t>(data[1] & 0x7F) << 8);
    if (length > size - 2) return 0;
    const std::uint8_t* document = data + 2;
    const std::uint8_t* records = document + length;
    const std::uint8_t* end = data + size;

    fuzz::Heap heap;
    // 64-bit elements give the arena's first block its alignment; it is 16384 * 8 bytes, or 128
    // KiB. It isn't counted by heap, which sees only what the arena grows by.
    std::vector<std::uint64_t> block(1 << 14);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(arena, &heap, 1 << 16, fuzz::heapGrow, fuzz::heapRelease);
    std::vector<std::uint32_t> pixels(std::size_t{kWidth} * kHeight, 0);
    SvgContext* context = svgContextCreate(kWidth, kHeight, 90, nullptr, arena, nullptr);
    if (context == nullptr) __builtin_trap();
    SvgFrameBufferParam frame{pixels.data(), kWidth, kHeight, static_cast<std::uint32_t>(pixels.size() * 4),
                              nullptr,       nullptr};
    svgSendMessage(context, SVG_MSG_SET_FRAME_BUFFER, &frame);
    Host host;
    SvgHostHookSettings settings{&kHooks, &host, {}};
    SvgSettingsC record{};
    // Copies as many bytes as the generic record holds, so SvgHostHookSettings must not be smaller
    // than SvgSettingsC. The message goes out before the parse so that the hooks are in place when
    // scripts and media elements turn up.
    std::memcpy(&record, &settings, sizeof record);
    svgSendMessage(context, SVG_MSG_SET_SETTINGS_C, &record);
    if (defer) {
        SvgLanguageFontParam font{nullptr, 1, 1, nullptr, 0, 0};
        svgSendMessage(context, SVG_MSG_SET_LANGUAGE_FONT, &font);
    }
    SvgParseRequest request{};
    request.uri = "http://fuzz/dir/fuzz.svg";
    request.data = document;
    request.length = static_cast<std::uint32_t>(length);
    // A document that isn't accepted gets no messages but goes through the same teardown, which
    // must free whatever the parse had built.
    if (svgSendMessage(context, SVG_MSG_PARSE_ALL, &request) == SVG_OK) {
        const std::uint8_t* r = records;
        // Takes whole records only and stops after 200, which bounds the time one input can use.
        for (int n = 0; end - r >= 6 && n < 200; ++n) {
            std::size_t used = 0;
            const std::size_t left = static_cast<std::size_t>(end - r) - 6;
            if (!known(run(context, &host, r, r + 6, left, &used))) __builtin_trap();
            // Skips the record and the bytes it carried. carried never returns more than `left`,
            // so r can't pass end.
            r += 6 + used;
        }
        // Leaves text-order mode before a last render without a rectangle, so that each accepted
        // document is also drawn after its messages.
        std::uint8_t off = 0;
        svgSendMessage(context, SVG_MSG_SET_TEXT_ORDER_MODE, &off);
        if (!known(finishRender(context, svgSendMessage(context, SVG_MSG_RENDER, nullptr)))) __builtin_trap();
    }
    // The order matters: the context gives its memory back to the arena, the arena is checked
    // while it still exists, and its release must then return the last grown block to heap.
    svgContextDestroy(context);
    if (!svgArenaCheck(arena)) __builtin_trap();
    svgArenaRelease(arena);
    if (heap.blocks != 0) __builtin_trap();
    return 0;
}
