// External resources by message: pictures, external use, animation documents and stroke fonts
// requested, handed out and delivered; the decode bookkeeping and the resources-complete hook;
// deferred decoding; elements that require their resources; the initial view; sub-document slots;
// the media, foreignObject and script hooks; and bad deliveries.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "SvgHostHooks.h"
#include "SvgKeywords.h"
#include "SvgMediaHooks.h"
#include "SvgNode.h"
#include "SvgResources.h"
#include "SvgStrokeFont.h"
#include "SvgSurface.h"
#include "SvgTestEngine.h"

namespace kel::svg::svg_resources_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A solid w x h PNG (8-bit RGB, stored deflate).
Bytes png(int w, int h, std::uint32_t rgb) {
    // Each row is one zero byte, the PNG filter type for unfiltered data, followed by three bytes
    // per pixel. An 8 x 8 picture therefore gives 8 * (1 + 24) = 200 raw bytes, and a decoder that
    // knows the header expects exactly that many.
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            raw.push_back(static_cast<std::uint8_t>(rgb >> 16));
            raw.push_back(static_cast<std::uint8_t>(rgb >> 8));
            raw.push_back(static_cast<std::uint8_t>(rgb));
        }
    }
    // compressBound gives the largest size the output can have. compress then overwrites
    // packedLength with the size it used, and the vector is cut to it so that no stray bytes enter
    // the IDAT chunk.
    uLongf packedLength = compressBound(raw.size());
    Bytes packed(packedLength);
    compress(packed.data(), &packedLength, raw.data(), raw.size());
    packed.resize(packedLength);
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Appends one chunk to out: length, type, data and checksum. The length counts the data alone,
    // while the checksum covers type and data, which is why the two are joined in body before
    // crc32 sees them.
    auto chunk = [&](const char* type, const Bytes& data) {
        const std::uint32_t n = static_cast<std::uint32_t>(data.size());
        // PNG integers are big-endian, so the top byte goes out first: a length of 13 is written
        // as 0, 0, 0, 13.
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        const std::uint32_t crc =
            static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
    };
    Bytes header;
    // Width comes before height, four bytes each, and the five single-byte fields added next bring
    // the header to the 13 bytes that IHDR must have.
    for (int v : {w, h})
        for (int s = 24; s >= 0; s -= 8) header.push_back(static_cast<std::uint8_t>(v >> s));
    // Eight bits per sample, colour type 2 (RGB without alpha or palette), then the standard
    // compression and filter methods and no interlacing. The three bytes per pixel written above
    // depend on this colour type.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", packed);
    // An empty chunk still carries a zero length and a checksum over its four type letters.
    chunk("IEND", {});
    return out;
}

// A solid w x h JPEG through libjpeg.
Bytes jpeg(int w, int h, std::uint32_t rgb) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard manager ends the process on a fatal error, so there is no failure
    // path to handle here.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // A null buffer with size zero makes jpeg_mem_dest allocate the output itself. The block then
    // belongs to the caller and is released with free at the end.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // jpeg_set_defaults picks its settings from in_color_space, so the colour space must be set
    // before it, and the quality after it, or the defaults would replace it.
    jpeg_set_defaults(&info);
    // High quality keeps the solid colour close to the one asked for, but not exact. Tests compare
    // JPEG pixels through near for that reason.
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[x * 3] = static_cast<unsigned char>(rgb >> 16);
        row[x * 3 + 1] = static_cast<unsigned char>(rgb >> 8);
        row[x * 3 + 2] = static_cast<unsigned char>(rgb);
    }
    // The picture is solid, so one prepared row serves every scanline. jpeg_write_scanlines moves
    // next_scanline on, which is what ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // buffer and size hold their final values once jpeg_finish_compress has flushed the output.
    // The memory survives jpeg_destroy_compress, so it can still be copied afterwards.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The bytes carry no terminating zero, so whatever reads them has to go by the length.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Wraps the body in a root element that declares both the SVG and the xlink namespace, since the
// bodies use xlink:href. The default size equals the 64 x 48 frame of Host, so one user unit falls
// on one pixel and tests can read coordinates straight from the markup.
std::string document(const std::string& body, const char* size = "width='64' height='48'") {
    return std::string(
               "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' ") +
           size + ">" + body + "</svg>";
}

// An engine with a frame of its own and the host's side of the resource protocol: hooks that
// count, the pending list, deliveries and frames.
class Host {
public:
    // Hooks and frame are set up before any document is loaded, so requests raised during the
    // parse are already counted. With defer set, a language font record is sent as well; in the
    // tests that use it, delivered pictures then stay queued until SVG_MSG_DECODE_NEXT_RESOURCE.
    explicit Host(std::size_t heapCap = std::size_t{1} << 30, bool defer = false) : m_engine(heapCap) {
        // The engine gets this as the user pointer of both hooks, so a Host must stay at its
        // address for as long as its engine may call them.
        SvgHookPair request{reinterpret_cast<void*>(&Host::requested), this};
        SvgHookPair complete{reinterpret_cast<void*>(&Host::completed), this};
        svgSendMessage(context(), SVG_MSG_SET_REQUEST_HOOK, &request);
        svgSendMessage(context(), SVG_MSG_SET_RESOURCES_HOOK, &complete);
        if (defer) {
            SvgLanguageFontParam font{nullptr, 1, 1, nullptr, 0, 0};
            svgSendMessage(context(), SVG_MSG_SET_LANGUAGE_FONT, &font);
        }
        // The frame describes m_pixels in place: its size is given in bytes, four per pixel, and
        // the vector must not be resized afterwards because that could move the pixels away from
        // the address the engine was given.
        SvgFrameBufferParam frame{
            m_pixels.data(), 64, 48, static_cast<std::uint32_t>(m_pixels.size() * 4), nullptr, nullptr};
        svgSendMessage(context(), SVG_MSG_SET_FRAME_BUFFER, &frame);
    }

    SvgStatus load(const std::string& bytes, const char* uri = "file:///a/b/doc.svg",
                   const SvgMatrix* view = nullptr) {
        // Starting from an empty request keeps a view or pointer of an earlier load from leaking
        // into this one.
        m_request = SvgParseRequest{};
        m_request.uri = uri;
        m_request.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        m_request.length = static_cast<std::uint32_t>(bytes.size());
        m_request.initialView = view;
        return svgSendMessage(context(), SVG_MSG_PARSE_ALL, &m_request);
    }
    // Every URI the engine hands out, in order.
    std::vector<std::string> pending() {
        // Asks again until found is zero. Handing out a URI takes it off the list, so a second
        // call returns just what was requested in between, and tests use that to show that nothing
        // new was asked for.
        std::vector<std::string> uris;
        for (;;) {
            SvgPendingResourceParam param{};
            EXPECT_EQ(svgSendMessage(context(), SVG_MSG_GET_PENDING_RESOURCE, &param), SVG_OK);
            if (!param.found) break;
            // The URI is copied at once, so the returned list does not depend on how long the
            // engine keeps its own string.
            uris.emplace_back(param.uri);
        }
        return uris;
    }
    // The uri must be the resolved form that pending returned, not the text in the markup. The
    // status is the engine's direct answer to this delivery; the outcome of the whole set of
    // requests arrives separately through completions.
    SvgStatus deliver(const std::string& uri, const Bytes& bytes) {
        SvgDeliverParam param{uri.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size())};
        return svgSendMessage(context(), SVG_MSG_DELIVER_RESOURCE, &param);
    }
    // The time is absolute and in milliseconds, so begin='1s' is reached by seek(1000), and going
    // back is allowed.
    SvgStatus seek(std::int32_t time) {
        SvgTimeParam param{time};
        return svgSendMessage(context(), SVG_MSG_SET_TIME, &param);
    }
    // A frame may come back unfinished as SVG_PENDING, and is then continued with the finish flag
    // set. The loop is bounded so that an engine which never finishes returns SVG_PENDING and
    // fails the test, instead of hanging it.
    SvgStatus render() {
        SvgStatus status = svgSendMessage(context(), SVG_MSG_RENDER, nullptr);
        for (int n = 0; status == SVG_PENDING && n < 100000; ++n) {
            std::uint8_t finish = 1;
            status = svgSendMessage(context(), SVG_MSG_RENDER_CONTINUE, &finish);
        }
        return status;
    }
    // The top byte is masked off, so expected values are plain 0xRRGGBB. The row length is fixed
    // at 64 and nothing is checked: x must lie in 0 to 63 and y in 0 to 47.
    std::uint32_t pixel(int x, int y) const {
        return m_pixels[static_cast<std::size_t>(y) * 64 + x] & 0xFFFFFF;
    }

    SvgContext* context() { return m_engine.context(); }
    SvgDocument* document() { return m_engine.document(); }
    // The records belong to the document, so there are none before a document exists.
    SvgResources* resources() { return document() != nullptr ? document()->resources : nullptr; }
    // Looks in the main document unless another is passed. Identifiers of a sub-document are found
    // only by passing that sub-document.
    SvgNode* byId(const char* id, SvgDocument* in = nullptr) {
        return svgIdFind(in != nullptr ? in : document(), 0, id, std::strlen(id));
    }

    // Both counters are declared ahead of m_engine and so are destroyed after it, which keeps them
    // valid for a hook that runs while the engine shuts down.
    int requests = 0;
    // What the resources-complete hook was given: a status, which is 1 when all went well and an
    // error code otherwise, and the number of decodes, failed ones included.
    struct Completion {
        std::uint16_t status;
        std::uint32_t decodes;
    };
    std::vector<Completion> completions;

private:
    // The engine takes plain function pointers, so the hooks are static and find their Host again
    // through the user pointer.
    static void requested(void* user) { ++static_cast<Host*>(user)->requests; }
    static void completed(void* user, std::uint16_t status, std::uint32_t decodes) {
        static_cast<Host*>(user)->completions.push_back({status, decodes});
    }

    Engine m_engine;
    // Written with parentheses because braces would make a vector of the two values 3072 and 0.
    // The pixels start at zero, so a white pixel in a test shows that the engine really painted
    // the background.
    std::vector<std::uint32_t> m_pixels = std::vector<std::uint32_t>(64 * 48, 0);
    SvgParseRequest m_request{};
};

// Compares channel by channel, so an error in one cannot be hidden by another. With tolerance 8,
// 0x0603FA is near 0x0000FF, as the differences are 5, 3 and 6 in size, while 0x0C00FF is not,
// because its red is off by 12.
bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int s = 0; s < 24; s += 8) {
        const int d = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// Follows pictures through the whole protocol: request, hand-out, delivery, completion, drawing.
// Three elements name two URIs, and the counts of two further on rest on the sharing of one
// request by the first two elements.
TEST(SvgResources, PicturesAreRequestedOncePerUriHandedOutResolvedAndDrawnOnDelivery) {
    Host host;
    ASSERT_EQ(host.load(document("<image x='0' y='0' width='8' height='8' xlink:href='../p/red.png'/>"
                                 "<image x='10' y='0' width='8' height='8' xlink:href='../p/red.png'/>"
                                 "<image x='20' y='0' width='8' height='8' xlink:href='photo.jpg'/>")),
              SVG_OK);
    EXPECT_EQ(host.requests, 2) << "two images of one URI make one request";
    EXPECT_TRUE(host.completions.empty()) << "nothing delivered yet";
    const auto uris = host.pending();
    ASSERT_EQ(uris, (std::vector<std::string>{"file:///a/p/red.png", "file:///a/b/photo.jpg"}));
    EXPECT_TRUE(host.pending().empty()) << "each URI is handed out once";
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(4, 4), 0xFFFFFFu) << "undelivered pictures draw nothing";

    // The hook reports the set as a whole. It stays silent while another request is open, even
    // though this picture is decoded already.
    EXPECT_EQ(host.deliver(uris[0], png(8, 8, 0xFF0000)), SVG_OK);
    EXPECT_TRUE(host.completions.empty()) << "the JPEG is still outstanding";
    EXPECT_EQ(host.deliver(uris[1], jpeg(8, 8, 0x0000FF)), SVG_OK);
    ASSERT_EQ(host.completions.size(), 1u);
    EXPECT_EQ(host.completions[0].status, 1);
    // Decodes are counted per request and not per element: two here, although three images are
    // drawn.
    EXPECT_EQ(host.completions[0].decodes, 2u);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(4, 4), 0xFF0000u);
    EXPECT_EQ(host.pixel(14, 4), 0xFF0000u) << "one delivery serves both elements";
    // JPEG is lossy, so the blue is compared with a tolerance, while the PNG colours have to match
    // exactly.
    EXPECT_TRUE(near(host.pixel(24, 4), 0x0000FF, 8));
    EXPECT_EQ(host.resources()->decodesInProgress, 0u);
}

// One delivery is offered to every record of its URI, and a failure in one must not stop the next.
// The picture record cannot decode SVG text, while the document record can, so the delivery
// returns an error and the use is drawn all the same.
TEST(SvgResources, AFailingRecordGives525AndTheOthersOfItsUriStillLoad) {
    Host host;
    // One URI asked for as a picture and as a document: SVG bytes fail the first and serve the
    // second.
    ASSERT_EQ(host.load(document("<image width='8' height='8' xlink:href='lib.svg'/>"
                                 "<use xlink:href='lib.svg#r'/>")),
              SVG_OK);
    const auto uris = host.pending();
    // The host sees one URI although two records of different kinds wait for it, and the fragment
    // #r is not part of what it fetches.
    ASSERT_EQ(uris, (std::vector<std::string>{"file:///a/b/lib.svg"}));
    EXPECT_EQ(host.deliver(uris[0],
                           text(document("<rect id='r' x='30' y='30' width='10' height='10' fill='lime'/>"))),
              SVG_ERR_RESOURCE);
    ASSERT_EQ(host.completions.size(), 1u);
    EXPECT_EQ(host.completions[0].status, SVG_ERR_RESOURCE);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(35, 35), 0x00FF00u) << "the external use was drawn";
    // The load status starts again after it was reported.
    EXPECT_EQ(host.deliver(uris[0], text(document("<rect id='r' width='1' height='1'/>"))), SVG_ERR_RESOURCE);
    // The second delivery is accepted and reported on its own, so a URI that was served once can
    // be served again.
    ASSERT_EQ(host.completions.size(), 2u);
    EXPECT_EQ(host.completions[1].status, SVG_ERR_RESOURCE);
}

// The escapes %0A and %7F stand for a line feed and a delete character. References that contain
// them raise no request, which leaves ok.png as the only URI handed out.
TEST(SvgResources, DeliveriesForUrisNeverRequestedAnd521AndControlCharactersNeverReachTheHost) {
    Host host;
    ASSERT_EQ(host.load(document("<image width='8' height='8' xlink:href='a%0Ab.png'/>"
                                 "<image width='8' height='8' xlink:href='a%7Fb.png'/>"
                                 "<image width='8' height='8' xlink:href='ok.png'/>")),
              SVG_OK);
    EXPECT_EQ(host.requests, 1);
    EXPECT_EQ(host.pending(), (std::vector<std::string>{"file:///a/b/ok.png"}));
    // Four ways to miss the requested URI: the decoded form of a refused reference, a URI nobody
    // asked for, the reference before it was resolved, and an empty string. Matching works on the
    // full resolved text.
    for (const char* uri : {"file:///a/b/a\nb.png", "file:///a/b/other.png", "ok.png", ""})
        EXPECT_EQ(host.deliver(uri, png(2, 2, 0)), SVG_ERR_NOT_ALLOWED) << uri;
    // A null URI has to be answered with the same refusal and must not be read.
    SvgDeliverParam noUri{nullptr, nullptr, 0};
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_DELIVER_RESOURCE, &noUri), SVG_ERR_NOT_ALLOWED);
    // Nothing is queued, as this host did not ask for deferred decoding, so there is no next
    // decode to run.
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_DECODE_NEXT_RESOURCE, nullptr), SVG_ERR_NOT_ALLOWED);
}

// With deferral a delivery just stores the bytes. Each SVG_MSG_DECODE_NEXT_RESOURCE then decodes
// one picture, in the order of delivery, and the completion hook waits for the last of them.
TEST(SvgResources, DeferredDecodingWaitsForDecodeNextResource) {
    Host host(std::size_t{1} << 30, true);
    ASSERT_EQ(host.load(document("<image width='8' height='8' xlink:href='a.png'/>"
                                 "<image x='10' width='8' height='8' xlink:href='b.png'/>")),
              SVG_OK);
    const auto uris = host.pending();
    ASSERT_EQ(uris.size(), 2u);
    EXPECT_EQ(host.deliver(uris[0], png(8, 8, 0xFF0000)), SVG_OK);
    EXPECT_EQ(host.deliver(uris[1], png(8, 8, 0x00FF00)), SVG_OK);
    SvgPendingResourceParam pending{};
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_GET_PENDING_RESOURCE, &pending), SVG_OK);
    EXPECT_EQ(pending.found, 0);
    // Two pictures wait here and queued is 1, so it is a flag and not a count. It tells the host
    // that decoding is still due although no URI is left to fetch.
    EXPECT_EQ(pending.queued, 1);
    EXPECT_TRUE(host.completions.empty()) << "decodes are still queued";
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(4, 4), 0xFFFFFFu);
    // One message decodes one picture: the first turns red while the second stays blank and no
    // completion is reported.
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_DECODE_NEXT_RESOURCE, nullptr), SVG_OK);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(4, 4), 0xFF0000u);
    EXPECT_EQ(host.pixel(14, 4), 0xFFFFFFu);
    EXPECT_TRUE(host.completions.empty());
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_DECODE_NEXT_RESOURCE, nullptr), SVG_OK);
    ASSERT_EQ(host.completions.size(), 1u);
    // The single report covers both decodes, though they ran in separate messages.
    EXPECT_EQ(host.completions[0].decodes, 2u);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(14, 4), 0x00FF00u);
    // The queue is empty again, and asking for more is refused.
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_DECODE_NEXT_RESOURCE, nullptr), SVG_ERR_NOT_ALLOWED);
}

// Pictures inside data: URIs are decoded without the host, yet they are counted and reported like
// delivered ones. The test encodes its own PNG as base64 and puts it beside a broken one.
TEST(SvgResources, DataPicturesGoThroughTheSameBookkeeping) {
    Host host;
    const Bytes good = png(4, 4, 0x0000FF);
    std::string encoded;
    {
        static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::size_t i = 0;
        for (; i + 2 < good.size(); i += 3) {
            // Three bytes form one 24-bit value, cut into four groups of six bits. The first bytes
            // of a PNG, 0x89 0x50 0x4E, give 34, 21, 1 and 14, which the alphabet turns into iVBO.
            const std::uint32_t v = good[i] << 16 | good[i + 1] << 8 | good[i + 2];
            for (int s = 18; s >= 0; s -= 6) encoded += kAlphabet[(v >> s) & 63];
        }
        Bytes rest(good.begin() + static_cast<std::ptrdiff_t>(i), good.end());
        rest.resize(3, 0);
        const std::uint32_t v = rest[0] << 16 | rest[1] << 8 | rest[2];
        const std::size_t left = good.size() - i;
        for (std::size_t k = 0; k < 4; ++k) encoded += k <= left ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    // One good picture and one whose bytes are no picture at all.
    ASSERT_EQ(host.load(document("<image width='8' height='8' xlink:href='data:image/png;base64," + encoded +
                                 "'/><image x='10' width='8' height='8' "
                                 "xlink:href='data:image/png;base64,iVBORw0KAAAAAAAA'/>")),
              SVG_OK)
        << "a picture that fails does not fail the parse";
    EXPECT_EQ(host.requests, 0) << "data: pictures are never handed to the host";
    EXPECT_TRUE(host.pending().empty());
    // The hook has already fired when load returns, because both pictures were decoded during the
    // parse. The broken one shows in this status and not in the result of load.
    ASSERT_EQ(host.completions.size(), 1u);
    EXPECT_EQ(host.completions[0].status, SVG_ERR_RESOURCE);
    // The failed attempt counts as a decode too.
    EXPECT_EQ(host.completions[0].decodes, 2u);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(4, 4), 0x0000FFu);
}

// Two groups differ only in externalResourcesRequired. The first must hide all its content, the
// plain rectangle included, until its picture is settled, and a failed picture has to settle it as
// well, or the group would stay hidden for good. q.png is not delivered at all, so the second
// group shows that its own missing picture holds nothing back.
TEST(SvgResources, ExternalResourcesRequiredHoldsTheContentUntilDelivery) {
    for (const bool fail : {false, true}) {
        Host host;
        ASSERT_EQ(
            host.load(document("<g externalResourcesRequired='true'><rect width='8' height='8' fill='red'/>"
                               "<image x='10' width='8' height='8' xlink:href='p.png'/></g>"
                               "<g externalResourcesRequired='false'><rect y='20' width='8' height='8' "
                               "fill='blue'/><image x='10' y='20' width='8' height='8' "
                               "xlink:href='q.png'/></g>")),
            SVG_OK);
        ASSERT_EQ(host.render(), SVG_OK);
        EXPECT_EQ(host.pixel(4, 4), 0xFFFFFFu) << "the group waits for its picture";
        EXPECT_EQ(host.pixel(4, 24), 0x0000FFu) << "a group that does not require its resources draws";
        // The same steps run with bytes that cannot be decoded and with a valid picture; only the
        // answer and the picture's own pixel may differ.
        EXPECT_EQ(host.deliver("file:///a/b/p.png", fail ? text("garbage") : png(8, 8, 0x00FF00)),
                  fail ? SVG_ERR_RESOURCE : SVG_OK);
        ASSERT_EQ(host.render(), SVG_OK);
        EXPECT_EQ(host.pixel(4, 4), 0xFF0000u)
            << "a resource that arrived (or failed) ends the wait " << fail;
        // After a failure the rectangle appears and the picture's place stays white.
        EXPECT_EQ(host.pixel(14, 4), fail ? 0xFFFFFFu : 0x00FF00u);
    }
}

// The initial view is laid over the root's transform and must be removable without trace. Scaled
// by two, the square from 5 to 10 covers 10 to 20, so (19,19) is black and (21,21) white; once
// restored, (7,7) is black and (15,15) white.
TEST(SvgResources, InitialViewIsAppliedAndTheRootsOwnTransformRestored) {
    Host host;
    SvgMatrix view{};
    svgMatrixIdentity(&view);
    // Matrix entries are fixed-point numbers, so a factor of two is 2 * kFixOne and not 2.
    view.a = view.d = 2 * kFixOne;
    ASSERT_EQ(host.load(document("<rect x='5' y='5' width='5' height='5' fill='black'/>"), "doc.svg", &view),
              SVG_OK);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(15, 15), 0x000000u) << "drawn at twice the size";
    EXPECT_EQ(host.pixel(19, 19), 0x000000u);
    EXPECT_EQ(host.pixel(21, 21), 0xFFFFFFu);
    svgRestoreRootTransform(svgDocumentRoot(host.document()));
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(7, 7), 0x000000u);
    EXPECT_EQ(host.pixel(15, 15), 0xFFFFFFu) << "the root's own (no) transform is back";
    // Applying a view again and then none also puts the root's own transform back.
    ASSERT_TRUE(svgApplyInitialView(svgDocumentRoot(host.document()), &view));
    ASSERT_TRUE(svgApplyInitialView(svgDocumentRoot(host.document()), nullptr));
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(7, 7), 0x000000u);
    EXPECT_EQ(host.pixel(15, 15), 0xFFFFFFu);
}

// Three uses share one external document: one takes an element of it, one the whole, and one names
// an identifier that does not exist. The missing one draws nothing and does not turn the delivery
// into an error.
TEST(SvgResources, ExternalUseWithAndWithoutFragment) {
    Host host;
    ASSERT_EQ(host.load(document("<use xlink:href='lib.svg#green' x='10'/>"
                                 "<use xlink:href='lib.svg' y='20'/>"
                                 "<use xlink:href='lib.svg#missing'/>")),
              SVG_OK);
    EXPECT_EQ(host.pending(), (std::vector<std::string>{"file:///a/b/lib.svg"}))
        << "a document is fetched once";
    ASSERT_EQ(host.deliver("file:///a/b/lib.svg",
                           text(document("<rect id='green' width='5' height='5' fill='lime'/>"
                                         "<rect id='blue' x='30' width='5' height='5' fill='blue'/>"))),
              SVG_OK);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(12, 2), 0x00FF00u) << "the fragment's element, moved by x";
    EXPECT_EQ(host.pixel(32, 2), 0xFFFFFFu) << "only the fragment's element";
    EXPECT_EQ(host.pixel(2, 22), 0x00FF00u) << "without a fragment the whole document, moved by y";
    EXPECT_EQ(host.pixel(32, 22), 0x0000FFu);
    // The external document keeps its own identifiers.
    SvgDocument* library = host.resources()->first->subDocument;
    ASSERT_NE(library, nullptr);
    // The lookup in the main document must fail even though the element is on screen. Otherwise
    // identifiers of a library could clash with those of the document that uses it.
    EXPECT_EQ(host.byId("green"), nullptr);
    ASSERT_NE(host.byId("green", library), nullptr);
    EXPECT_EQ(svgIdTableOf(host.byId("green", library)), library);
}

// An animation element's document: a square that turns from red to lime half a second into it.
const char* kAnimated =
    "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'><rect width='10' height='10' fill='red'>"
    "<set attributeName='fill' to='lime' begin='0.5s'/></rect></svg>";

// The element is active from 1000 to 2500 ms and again from 3000 to 4500 ms. The sub-document's
// time is the main time less the begin of the current interval, and its square turns lime at 500.
// So 1700 gives 700 and lime, while 3200 gives 200 and red again.
TEST(SvgResources, AnimationDocumentsFollowTheirElementAndRestartAtItsBegin) {
    Host host;
    ASSERT_EQ(host.load(document("<animation xlink:href='a.svg' begin='1s; 3s' dur='1.5s' x='20' y='10' "
                                 "width='30' height='30'/>")),
              SVG_OK);
    int timelines = 0;
    // The unary plus turns the captureless lambda into a plain function pointer, which the cast to
    // void* needs. The hook is installed after the load, so the single call counted below comes
    // from the delivery.
    SvgHookPair timeline{
        reinterpret_cast<void*>(+[](void* user, std::uint8_t) { ++*static_cast<int*>(user); }), &timelines};
    ASSERT_EQ(svgSendMessage(host.context(), SVG_MSG_SET_TIMELINE_HOOK, &timeline), SVG_OK);
    ASSERT_EQ(host.deliver("file:///a/b/a.svg", text(kAnimated)), SVG_OK);
    EXPECT_EQ(host.resources()->subDocuments, 1u);
    EXPECT_EQ(timelines, 1) << "an animated sub-document tells the host its timeline";
    struct Case {
        std::int32_t time;
        std::uint32_t colour;
        const char* what;
    };
    // The order of the rows matters, since the same engine plays them all. The last row goes back
    // into the first interval after the second was shown, so it fails if the sub-document cannot
    // be rewound.
    const Case cases[] = {
        {500, 0xFFFFFF, "not shown before it begins"},
        {1000, 0xFF0000, "shown from its begin"},
        {1200, 0xFF0000, "0.2 s into its document"},
        {1700, 0x00FF00, "0.7 s into its document"},
        {2700, 0xFFFFFF, "not shown after its interval"},
        {3200, 0xFF0000, "begun again: its document restarts"},
        {3600, 0x00FF00, "0.6 s into the second interval"},
        {1200, 0xFF0000, "a seek back"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(host.seek(c.time), SVG_OK);
        ASSERT_EQ(host.render(), SVG_OK);
        // The point lies 5 units right of and below the element's corner at (20,10), which is
        // inside the square of the sub-document.
        EXPECT_EQ(host.pixel(25, 15), c.colour) << c.time << ": " << c.what;
    }
}

// The animation element names the very document it stands in. Loading it must not nest without
// end: the inner reference finds the request that already exists, so there is one sub-document and
// nothing more to fetch.
TEST(SvgResources, SelfReferringAnimationIsBoundedAndTheDocumentStaysUsable) {
    Host host;
    const std::string self = document(
        "<rect width='10' height='10' fill='blue'/>"
        "<animation xlink:href='self.svg' begin='0s' dur='10s' width='64' "
        "height='48'/>");
    ASSERT_EQ(host.load(self, "file:///d/self.svg"), SVG_OK);
    ASSERT_EQ(host.deliver("file:///d/self.svg", text(self)), SVG_OK);
    EXPECT_TRUE(host.pending().empty()) << "the document's own reference shares its request";
    EXPECT_EQ(host.resources()->subDocuments, 1u);
    // The times go forwards and then back, so both playing on and rewinding meet the reference to
    // itself, and the blue square has to stay visible throughout.
    for (std::int32_t t : {0, 100, 5000, 200}) {
        ASSERT_EQ(host.seek(t), SVG_OK);
        ASSERT_EQ(host.render(), SVG_OK);
        EXPECT_EQ(host.pixel(5, 5), 0x0000FFu);
    }
    // Delivered again: the sub-document is replaced, not added.
    ASSERT_EQ(host.deliver("file:///d/self.svg", text(self)), SVG_OK);
    EXPECT_EQ(host.resources()->subDocuments, 1u);
    ASSERT_EQ(host.render(), SVG_OK);
}

// A document holds at most 255 sub-documents, and each animation document takes one slot. The test
// fills all of them, has one more refused, and then frees a slot through a discard element.
TEST(SvgResources, The256thSubDocumentAnswers517AndRemovalGivesSlotsBack) {
    Host host;
    std::string body;
    for (int i = 0; i < 256; ++i)
        body += "<animation xlink:href='s" + std::to_string(i) + ".svg' width='5' height='5'/>";
    body += "<discard xlink:href='#first' begin='1s'/>";
    // The offset 10 is the length of "<animation", so the attribute lands right behind the first
    // tag name. That gives the discard element its target.
    body.insert(body.find("<animation") + 10, " id='first'");
    ASSERT_EQ(host.load(document(body)), SVG_OK);
    const auto uris = host.pending();
    ASSERT_EQ(uris.size(), 256u);
    const Bytes small = text(document("<rect width='1' height='1'/>"));
    for (std::size_t i = 0; i < 255; ++i) ASSERT_EQ(host.deliver(uris[i], small), SVG_OK) << i;
    EXPECT_EQ(host.resources()->subDocuments, 255u);
    // The refusal has to leave the count alone. The request itself survives it, which the later
    // delivery of the same URI depends on.
    EXPECT_EQ(host.deliver(uris[255], small), SVG_ERR_NO_MEMORY);
    EXPECT_EQ(host.resources()->subDocuments, 255u);
    // Replacing one keeps its slot.
    EXPECT_EQ(host.deliver(uris[3], small), SVG_OK);
    // The discarded element releases its request and with it its sub-document's slot.
    ASSERT_EQ(host.seek(2000), SVG_OK);
    EXPECT_EQ(host.byId("first"), nullptr);
    EXPECT_EQ(host.resources()->subDocuments, 254u);
    EXPECT_EQ(host.deliver(uris[255], small), SVG_OK);
    EXPECT_EQ(host.resources()->subDocuments, 255u);
    ASSERT_EQ(host.render(), SVG_OK);
    // The Engine's destructor checks that the arena is whole and every host block came back.
}

// A font-face-uri raises a request at load, with no text in the document that uses the family. The
// broken font is delivered first, while strokeFont is still null, to show that a failed delivery
// does not fill it.
TEST(SvgResources, StrokeFontThroughFontFaceUri) {
    Host host;
    ASSERT_EQ(host.load(document("<font-face font-family='Mine'><font-face-src><font-face-uri "
                                 "xlink:href='fonts/mine.bfsf'/></font-face-src></font-face>"
                                 "<font-face font-family='Bad'><font-face-src><font-face-uri "
                                 "xlink:href='fonts/bad.bfsf'/></font-face-src></font-face>")),
              SVG_OK);
    EXPECT_EQ(host.pending(),
              (std::vector<std::string>{"file:///a/b/fonts/mine.bfsf", "file:///a/b/fonts/bad.bfsf"}));
    EXPECT_EQ(host.document()->strokeFont, nullptr);
    EXPECT_EQ(host.deliver("file:///a/b/fonts/bad.bfsf", text("not a font")), SVG_ERR_RESOURCE);
    EXPECT_EQ(host.document()->strokeFont, nullptr);
    // The engine's built-in font is used as a delivery that is known to parse.
    const Bytes font(kSvgBuiltinStrokeFont, kSvgBuiltinStrokeFont + kSvgBuiltinStrokeFontSize);
    EXPECT_EQ(host.deliver("file:///a/b/fonts/mine.bfsf", font), SVG_OK);
    EXPECT_NE(host.document()->strokeFont, nullptr) << "the delivered font is the document's stroke font";
}

// Feeds random bytes to each kind of request: PNG, JPEG, external use, animation and font. The
// rounds use a fresh Host each, and what counts is that the engine answers with an expected status
// and that the blue rectangle can still be drawn.
TEST(SvgResources, GarbageForEveryKindLeavesTheDocumentUsable) {
    // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        Host host;
        ASSERT_EQ(host.load(document(
                      "<rect width='10' height='10' fill='blue'/>"
                      "<image x='10' width='8' height='8' xlink:href='p.png'/>"
                      "<image x='10' width='8' height='8' xlink:href='j.jpg'/>"
                      "<use xlink:href='u.svg#a'/><animation xlink:href='a.svg' width='9' height='9'/>"
                      "<font-face-uri xlink:href='f.bfsf'/>")),
                  SVG_OK);
        const auto uris = host.pending();
        ASSERT_EQ(uris.size(), 5u);
        for (const std::string& uri : uris) {
            // The length runs from 0 to 1999, so a round may also deliver an empty body.
            Bytes junk(random() % 2000);
            for (auto& b : junk) b = static_cast<std::uint8_t>(random());
            // Signatures make the decoders go further before they give up.
            if (round % 2 == 0 && junk.size() > 16) {
                // The head follows the ending of the URI: .png gets a PNG start and all the others
                // a JPEG start, the SVG and font requests included. Those then see binary data
                // that is not for them.
                const bool isPng = uri.size() > 4 && uri.compare(uri.size() - 4, 4, ".png") == 0;
                const Bytes head = isPng ? png(1, 1, 0) : jpeg(1, 1, 0);
                std::copy(head.begin(), head.begin() + std::min<std::size_t>(16, head.size()), junk.begin());
            }
            const SvgStatus status = host.deliver(uri, junk);
            EXPECT_TRUE(status == SVG_ERR_RESOURCE || status == SVG_ERR_PARSE || status == SVG_OK) << status;
        }
        // The first URI is p.png, the first reference in the document, and it is delivered a
        // second time here, now without any bytes.
        EXPECT_EQ(host.deliver(uris[0], {}), SVG_ERR_RESOURCE) << "an empty delivery";
        ASSERT_EQ(host.render(), SVG_OK);
        EXPECT_EQ(host.pixel(5, 5), 0x0000FFu);
    }
}

// Each image has its own URI, so sharing cannot lower the number and both the request list and the
// lookup on delivery work at full size.
TEST(SvgResources, TenThousandRequestsStayBounded) {
    Host host;
    std::string body;
    for (int i = 0; i < 10000; ++i)
        body += "<image width='1' height='1' xlink:href='p" + std::to_string(i) + ".png'/>";
    ASSERT_EQ(host.load(document(body)), SVG_OK);
    EXPECT_EQ(host.requests, 10000);
    const auto uris = host.pending();
    ASSERT_EQ(uris.size(), 10000u);
    const Bytes picture = png(1, 1, 0);
    // Steps of 97 give 104 deliveries spread over the whole list. Almost 9,900 requests stay open,
    // so the completion hook must not have fired.
    for (std::size_t i = 0; i < uris.size(); i += 97) EXPECT_EQ(host.deliver(uris[i], picture), SVG_OK);
    EXPECT_TRUE(host.completions.empty());
    ASSERT_EQ(host.render(), SVG_OK);
}

// The heap is capped at 4 MiB and the delivery is 8 MiB. The refusal must end the request with a
// completion of its own, and the document has to stay drawable.
TEST(SvgResources, DeliveredBytesCountAgainstTheMemoryCap) {
    Host host(std::size_t{4} << 20);
    ASSERT_EQ(host.load(document("<rect width='10' height='10' fill='blue'/>"
                                 "<image width='8' height='8' xlink:href='big.png'/>")),
              SVG_OK);
    Bytes big = png(8, 8, 0xFF0000);
    // A valid picture is padded with zeros behind its end, so what makes the delivery fail is its
    // size and not its content.
    big.resize(8u << 20, 0);
    EXPECT_EQ(host.deliver("file:///a/b/big.png", big), SVG_ERR_NO_MEMORY);
    ASSERT_EQ(host.completions.size(), 1u);
    EXPECT_EQ(host.completions[0].status, SVG_ERR_NO_MEMORY);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(5, 5), 0x0000FFu);
}

// A 1 x 1 red PNG as a data: URI.
const std::string kRedData =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/"
    "pLvAAAAAElFTkSuQmCC";

// One queued decode comes from a data: URI at load and the other from a delivery. Both elements
// are discarded at 1 s, before anything is decoded, so their queue entries and records have to go
// with them or the queue would lead to elements that no longer exist.
TEST(SvgResources, RemovingAnElementClearsItsPendingDecode) {
    Host host(std::size_t{1} << 30, true);
    ASSERT_EQ(
        host.load(document("<image xml:id='i' width='8' height='8' xlink:href='" + kRedData +
                           "'/>"
                           "<image xml:id='j' width='8' height='8' xlink:href='far.png'/>"
                           "<discard xlink:href='#i' begin='1s'/><discard xlink:href='#j' begin='1s'/>")),
        SVG_OK);
    // The data: picture is not handed out, so far.png is the one URI to fetch.
    ASSERT_EQ(host.pending().size(), 1u);
    ASSERT_EQ(host.deliver("file:///a/b/far.png", png(2, 2, 0)), SVG_OK);
    ASSERT_NE(host.resources()->queueFirst, nullptr);
    ASSERT_EQ(host.seek(1500), SVG_OK);
    EXPECT_EQ(host.resources()->queueFirst, nullptr) << "both queued decodes went with their elements";
    EXPECT_EQ(host.resources()->count, 0u);
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_DECODE_NEXT_RESOURCE, nullptr), SVG_ERR_NOT_ALLOWED);
    ASSERT_EQ(host.render(), SVG_OK);
}

TEST(SvgResources, ASubDocumentsOwnReferencesGoToTheMainDocument) {
    Host host;
    ASSERT_EQ(host.load(document("<use xlink:href='sub/lib.svg#g'/>")), SVG_OK);
    ASSERT_EQ(host.deliver("file:///a/b/sub/lib.svg",
                           text(document("<g id='g'><image width='8' height='8' xlink:href='deep.png'/>"
                                         "<image x='10' width='8' height='8' xlink:href='" +
                                         kRedData + "'/></g>"))),
              SVG_OK);
    EXPECT_EQ(host.pending(), (std::vector<std::string>{"file:///a/b/sub/deep.png"}))
        << "resolved against the sub-document's own URI";
    ASSERT_EQ(host.deliver("file:///a/b/sub/deep.png", png(8, 8, 0x0000FF)), SVG_OK);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(4, 4), 0x0000FFu);
    EXPECT_EQ(host.pixel(14, 4), 0xFF0000u) << "the sub-document's data: picture decoded too";
}

// A reference an animation changes is requested like a fresh one when it is first shown, and the
// element follows it: for pictures, external use and animation documents alike.
TEST(SvgResources, ReferencesAnAnimationChangesAreRequestedAndFollowed) {
    const std::string red = document("<rect width='64' height='48' fill='red'/>");
    const std::string green = document("<rect width='64' height='48' fill='lime'/>");
    struct Case {
        const char* what;
        std::string body;
        Bytes first, second;
    };
    // The URIs have no file ending, so what a delivery is taken for depends on the element that
    // asked for it.
    const Case cases[] = {
        {"image",
         "<image width='16' height='16' xlink:href='one'><set attributeName='xlink:href' to='two' "
         "begin='1s' dur='1s'/></image>",
         png(4, 4, 0xFF0000), png(4, 4, 0x00FF00)},
        {"use", "<use xlink:href='one'><set attributeName='xlink:href' to='two' begin='1s' dur='1s'/></use>",
         text(red), text(green)},
        {"animation",
         "<animation xlink:href='one' begin='0s' dur='10s' width='16' height='16'><set "
         "attributeName='xlink:href' to='two' begin='1s' dur='1s'/></animation>",
         text(red), text(green)},
    };
    const std::string a = "file:///a/b/one", b = "file:///a/b/two";
    for (const Case& c : cases) {
        Host host;
        ASSERT_EQ(host.load(document(c.body)), SVG_OK) << c.what;
        EXPECT_EQ(host.pending(), (std::vector<std::string>{a})) << c.what << ": only the given reference";
        ASSERT_EQ(host.deliver(a, c.first), SVG_OK) << c.what;
        ASSERT_EQ(host.render(), SVG_OK);
        EXPECT_EQ(host.pixel(4, 4), 0xFF0000u) << c.what;
        // 1500 ms lies inside the swap, and the seek alone, without a frame, has to raise the
        // request.
        ASSERT_EQ(host.seek(1500), SVG_OK);
        EXPECT_EQ(host.pending(), (std::vector<std::string>{b}))
            << c.what << ": the new reference is asked for";
        ASSERT_EQ(host.render(), SVG_OK);
        EXPECT_EQ(host.pixel(4, 4), 0xFFFFFFu) << c.what << ": nothing until it arrives";
        ASSERT_EQ(host.deliver(b, c.second), SVG_OK) << c.what;
        ASSERT_EQ(host.render(), SVG_OK);
        EXPECT_EQ(host.pixel(4, 4), 0x00FF00u) << c.what;
        ASSERT_EQ(host.seek(2500), SVG_OK);
        ASSERT_EQ(host.render(), SVG_OK);
        EXPECT_EQ(host.pixel(4, 4), 0xFF0000u) << c.what << ": back to the given reference";
        ASSERT_EQ(host.seek(1200), SVG_OK);
        ASSERT_EQ(host.render(), SVG_OK);
        EXPECT_EQ(host.pixel(4, 4), 0x00FF00u) << c.what;
        EXPECT_TRUE(host.pending().empty()) << c.what;
        // The swap began twice, on the way forward and after the seek back, yet there are still
        // just two requests and two records.
        EXPECT_EQ(host.requests, 2) << c.what << ": each URI requested once";
        EXPECT_EQ(host.resources()->count, 2u) << c.what;
    }
}

// The element stops waiting for what its old reference named: a group that requires its
// resources draws once the new one arrives, though the old one never does.
TEST(SvgResources, AChangedReferenceReleasesTheWaitOfTheOldOne) {
    Host host;
    ASSERT_EQ(
        host.load(document("<g externalResourcesRequired='true'><rect width='8' height='8' fill='blue'/>"
                           "<image x='10' width='8' height='8' xlink:href='a.png'><set "
                           "attributeName='xlink:href' to='b.png' begin='1s'/></image></g>")),
        SVG_OK);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(4, 4), 0xFFFFFFu) << "waits for a.png";
    ASSERT_EQ(host.seek(1500), SVG_OK);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(4, 4), 0xFFFFFFu) << "waits for b.png";
    ASSERT_EQ(host.deliver("file:///a/b/b.png", png(4, 4, 0x00FF00)), SVG_OK);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(4, 4), 0x0000FFu) << "a.png is no longer waited for";
    EXPECT_EQ(host.pixel(14, 4), 0x00FF00u);
    // Two things are kept apart here: the group no longer waits for a.png, but its request is
    // still open, so the set of resources is not complete.
    EXPECT_TRUE(host.completions.empty()) << "a.png is still requested by the element's own value";
}

// A use naming an element further on: a group that requires its resources waits for that
// element while the document is read, and no longer once the element is there or the whole
// document has been read; read whole, the group and the use draw.
TEST(SvgResources, ForwardUseReferencesWaitWhileTheDocumentIsRead) {
    // The first two fields shape the markup. waitsAtFirst is the state expected after the first
    // part, when #later has not been read: it holds only for a group that requires its resources.
    struct Case {
        bool required;
        bool targetComes;
        bool waitsAtFirst;
    };
    const Case cases[] = {
        {true, true, true},
        {true, false, true},
        {false, true, false},
    };
    for (const Case& c : cases) {
        const std::string first =
            std::string(
                "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                "width='64' height='48'><g xml:id='group' externalResourcesRequired='") +
            (c.required ? "true" : "false") +
            "'><rect width='8' height='8' fill='blue'/><use x='10' xlink:href='#later'/>"
            "<use x='20' xlink:href='#earlier'/></g><g xml:id='earlier'/>";
        const std::string second =
            std::string(c.targetComes ? "<defs><rect xml:id='later' width='8' height='8' fill='lime'/></defs>"
                                      : "<g/>") +
            "<g/>";
        const std::string end = "</svg>";
        // Two digits name the case in failure messages, required first: 10 is a waiting group
        // whose target never comes.
        const std::string what = std::to_string(c.required) + std::to_string(c.targetComes);
        {
            Host host;
            // One request record goes through the begin, data and end messages. feed changes only
            // its data and length, and uri stays as set for the begin message.
            SvgParseRequest request{};
            request.uri = "file:///a/b/doc.svg";
            ASSERT_EQ(svgSendMessage(host.context(), SVG_MSG_PARSE_BEGIN, &request), SVG_OK);
            auto feed = [&](const std::string& part) {
                request.data = reinterpret_cast<const std::uint8_t*>(part.data());
                request.length = static_cast<std::uint32_t>(part.size());
                return svgSendMessage(host.context(), SVG_MSG_PARSE_DATA, &request);
            };
            ASSERT_EQ(feed(first), SVG_OK);
            SvgNode* group = host.byId("group");
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(svgNodeWaiting(group), c.waitsAtFirst) << what;
            ASSERT_EQ(feed(second), SVG_OK);
            // After the second part a required group goes on waiting only if the target was not in
            // it.
            EXPECT_EQ(svgNodeWaiting(group), c.required && !c.targetComes) << what;
            ASSERT_EQ(feed(end), SVG_OK);
            ASSERT_EQ(svgSendMessage(host.context(), SVG_MSG_PARSE_END, &request), SVG_OK);
            // The end of the document settles the reference either way, so a target that never
            // came cannot hide the group for ever.
            EXPECT_FALSE(svgNodeWaiting(group)) << what << ": read whole, nothing more can come";
        }
        Host host;
        ASSERT_EQ(host.load(first + second + end), SVG_OK);
        ASSERT_EQ(host.render(), SVG_OK);
        EXPECT_EQ(host.pixel(4, 4), 0x0000FFu) << what;
        // The use moves its target to x = 10, so (14,4) is lime if the target exists and
        // background if it does not.
        EXPECT_EQ(host.pixel(14, 4), c.targetComes ? 0x00FF00u : 0xFFFFFFu) << what;
    }
}

// A frame is drawn after each part, and the last one only after the parse has ended. The pixels
// are checked once, at the end, so the test catches a part that is left out because an earlier
// frame was taken as complete.
TEST(SvgResources, FramesDrawnWhileADocumentIsReadAreDrawnWholeOnceMoreComes) {
    const std::string parts[] = {
        "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'><rect width='8' height='8' "
        "fill='blue'/>",
        "<rect x='20' width='8' height='8' fill='lime'/>",
        "<rect x='40' width='8' height='8' fill='red'/></svg>",
    };
    Host host;
    SvgParseRequest request{};
    request.uri = "file:///a/doc.svg";
    ASSERT_EQ(svgSendMessage(host.context(), SVG_MSG_PARSE_BEGIN, &request), SVG_OK);
    const std::uint32_t colours[] = {0x0000FFu, 0x00FF00u, 0xFF0000u};
    for (int i = 0; i < 3; ++i) {
        request.data = reinterpret_cast<const std::uint8_t*>(parts[i].data());
        request.length = static_cast<std::uint32_t>(parts[i].size());
        ASSERT_EQ(svgSendMessage(host.context(), SVG_MSG_PARSE_DATA, &request), SVG_OK);
        if (i == 2) {
            ASSERT_EQ(svgSendMessage(host.context(), SVG_MSG_PARSE_END, &request), SVG_OK);
        }
        // A frame asked for while the document is read may be empty; the one after the end is whole.
        ASSERT_EQ(host.render(), SVG_OK);
    }
    // The rectangles stand 20 units apart, so x is 4, 24 and 44.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(host.pixel(4 + 20 * k, 4), colours[k]) << "rectangle " << k;
}

// The host's hooks, recording what they were given.
struct HookLog {
    // Hook calls in the order they arrived, written as text so that a test can compare the whole
    // sequence and not just a count. started keeps the elements given to the start hook, in the
    // same order. The log is the user pointer of the hooks and has to outlive the engine, which
    // still calls them while it is destroyed.
    std::vector<std::string> calls;
    std::vector<SvgNode*> started;
    // Only the address is used, as the non-null object that the start and foreignObject hooks
    // return to the engine.
    int objects = 0;
    static HookLog* of(void* user) { return static_cast<HookLog*>(user); }
};

// The hooks are matched by position: media start, progress and end, foreignObject and its release,
// then script. The two null entries are filled in by withVolumeAndDrawing for the tests that need
// them.
const SvgHostHooks kHooks{
    [](void* user, SvgNode* element, const char* uri, const char*) -> void* {
        HookLog::of(user)->started.push_back(element);
        HookLog::of(user)->calls.push_back(std::string("start ") + (uri != nullptr ? uri : "-"));
        return &HookLog::of(user)->objects;
    },
    [](void* user, void*, std::int32_t time) {
        HookLog::of(user)->calls.push_back("progress " + std::to_string(time));
    },
    [](void* user, void*) { HookLog::of(user)->calls.push_back("end"); },
    [](void* user, const char* reference, SvgNode*) -> void* {
        HookLog::of(user)->calls.push_back(std::string("foreign ") +
                                           (reference != nullptr ? reference : "-"));
        return &HookLog::of(user)->objects;
    },
    [](void* user, void*) { HookLog::of(user)->calls.push_back("foreign release"); },
    [](void* user, SvgNode*, const SvgChar* text, std::uint32_t length, std::uint32_t) {
        std::string narrow;
        // Each character is cut down to one byte, so the script texts compared in these tests have
        // to be ASCII.
        for (std::uint32_t i = 0; i < length; ++i) narrow += static_cast<char>(text[i]);
        HookLog::of(user)->calls.push_back("script " + narrow);
    },
    nullptr,
    nullptr,
};

// Has to run before load, as scripts and foreignObjects reach their hooks during the parse.
// Passing another hooks table replaces the default one.
void install(Host& host, HookLog* log, const SvgHostHooks* hooks = &kHooks) {
    SvgHostHookSettings settings{hooks, log, {}};
    SvgSettingsC record{};
    // The settings travel in a general record, and the copy takes as many bytes as the record has.
    // The two types must therefore agree in size and layout.
    std::memcpy(&record, &settings, sizeof record);
    ASSERT_EQ(svgSendMessage(host.context(), SVG_MSG_SET_SETTINGS_C, &record), SVG_OK);
}

// Progress is reported when the media time has moved by more than 100 ms since the last report, or
// at once when it goes backwards. The test also covers what the host sends back for a running
// video: a picture and its natural size.
TEST(SvgHostHooks, MediaStartProgressOnlyAfter100MsOrBackwardsAndEnd) {
    Host host;
    HookLog log;
    install(host, &log);
    ASSERT_EQ(host.load(document("<video xml:id='v' xlink:href='clip.3gp' begin='1s' dur='3s' x='0' y='0' "
                                 "width='16' height='16'/>")),
              SVG_OK);
    SvgAdvanceParam step{40, 0, 0};
    // Forty steps of 40 ms end at 1600 ms. The video begins at 1000, so its time passes 0, 40, 80,
    // 120: 80 is too small a step and 120 the first above 100, which makes the reports fall at
    // 120, 240, 360, 480 and 600.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(svgSendMessage(host.context(), SVG_MSG_ADVANCE, &step), SVG_OK);
    // 1.6 s: started at 1.0 s (time 0), progress at 120, 240, ... (each more than 100 ms on).
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls[0], "start file:///a/b/clip.3gp");
    std::vector<std::string> expected{"start file:///a/b/clip.3gp"};
    for (int t = 120; t <= 600; t += 120) expected.push_back("progress " + std::to_string(t));
    EXPECT_EQ(log.calls, expected);
    log.calls.clear();
    ASSERT_EQ(host.seek(1300), SVG_OK);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"progress 300"})) << "backwards: at once";
    log.calls.clear();
    ASSERT_EQ(host.seek(1350), SVG_OK);
    EXPECT_TRUE(log.calls.empty()) << "50 ms on: nothing";
    // The host hands over a picture and the natural size; pinned (the default) takes the size.
    SvgNode* video = nullptr;
    // The picture and size messages name the element by pointer, so the video is searched for
    // among the root's children.
    for (SvgNode* n = svgDocumentRoot(host.document())->firstChild; n != nullptr; n = n->nextSibling)
        if (n->kind == kSvgElementVideo) video = n;
    ASSERT_NE(video, nullptr);
    const Bytes frame = png(4, 4, 0x00FF00);
    SvgImageDataParam image{video, frame.data(), static_cast<std::uint32_t>(frame.size())};
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_IMAGE_DATA, &image), SVG_OK);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(14, 14), 0x00FF00u) << "the picture fills the 16 x 16 viewport";
    SvgMediaSizeParam size{video, 20, 10};
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_MEDIA_SIZE, &size), SVG_OK);
    ASSERT_EQ(host.render(), SVG_OK);
    // Pinned: the viewport is now 20 x 10, the square picture met in its middle (x 5 to 15).
    EXPECT_EQ(host.pixel(7, 5), 0x00FF00u);
    // At 20 x 10 the square picture becomes 10 x 10 and is centred, from x = 5 to 15. So (2,5) is
    // beside it, and (14,14), green a moment ago, is below it.
    EXPECT_EQ(host.pixel(2, 5), 0xFFFFFFu);
    EXPECT_EQ(host.pixel(14, 14), 0xFFFFFFu);
    // Unknown elements are refused without being followed.
    SvgMediaSizeParam stranger{reinterpret_cast<SvgNode*>(&log), 1, 1};
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_MEDIA_SIZE, &stranger), SVG_ERR_NOT_ALLOWED);
    log.calls.clear();
    // The video is active from 1 s to 4 s. At 4.5 s it has ended, and from then on a picture for
    // it is refused.
    ASSERT_EQ(host.seek(4500), SVG_OK);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"end"}));
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_IMAGE_DATA, &image), SVG_ERR_NOT_ALLOWED);
}

// Both foreignObjects are reported in document order, with their reference resolved or null if
// there is none. The empty script leads to no call.
TEST(SvgHostHooks, ForeignObjectAndScriptGoToTheirHooksAndNothingWithoutThem) {
    for (const bool installed : {true, false}) {
        HookLog log;
        {
            // The inner block destroys the Host before the log is checked, because the two
            // releases arrive only when the engine goes away.
            Host host;
            if (installed) install(host, &log);
            ASSERT_EQ(host.load(document("<foreignObject xlink:href='../x/page.html' width='5' height='5'/>"
                                         "<foreignObject width='5' height='5'/>"
                                         "<script>run(1)</script><script></script>")),
                      SVG_OK);
        }
        if (!installed) {
            EXPECT_TRUE(log.calls.empty());
            continue;
        }
        EXPECT_EQ(log.calls,
                  (std::vector<std::string>{"foreign file:///a/x/page.html", "foreign -", "script run(1)",
                                            "foreign release", "foreign release"}));
    }
}

// The begin and end handlers of an animation reach the script hook at the moment the animation
// begins or ends, at 1 s and 2 s here. Without the hook the same seek has to do nothing.
TEST(SvgHostHooks, EventAttributesReachTheScriptHookOnlyWhenItIsInstalled) {
    for (const bool installed : {true, false}) {
        HookLog log;
        Host host;
        if (installed) install(host, &log);
        ASSERT_EQ(
            host.load(document("<rect width='5' height='5'><set attributeName='fill' to='red' begin='1s' "
                               "onbegin='began(\\u00e9)' onend='x' dur='1s'/></rect>")),
            SVG_OK);
        ASSERT_EQ(host.seek(1500), SVG_OK);
        if (!installed) {
            EXPECT_TRUE(log.calls.empty());
            continue;
        }
        // In the markup the escape is a backslash, a u and four digits. It reaches the hook just
        // as it was written, because turning it into a character is left to the script.
        EXPECT_EQ(log.calls, (std::vector<std::string>{"script began(\\u00e9)"}));
        ASSERT_EQ(host.seek(2500), SVG_OK);
        EXPECT_EQ(log.calls.back(), "script x");
    }
}

// Media elements of an animation element's document: handed to the host by the sub-document's
// clock with the sub-document's own elements, which IMAGE_DATA and MEDIA_SIZE then name; they end
// when the animation element stops showing the document.
TEST(SvgHostHooks, MediaInsideAnimationDocumentsFollowTheirClockAndKeepTheirElements) {
    HookLog log;  // outlives the engine, which ends what it started
    Host host;
    install(host, &log);
    ASSERT_EQ(host.load(document("<animation xml:id='anim' xlink:href='sub/inner.svg' begin='1s' dur='1.2s' "
                                 "width='32' height='32'/>")),
              SVG_OK);
    ASSERT_EQ(host.deliver("file:///a/b/sub/inner.svg",
                           text("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/"
                                "xlink' width='32' height='32'><video xlink:href='clip.3gp' begin='0.5s' "
                                "dur='1s' width='16' height='16'/></svg>")),
              SVG_OK);
    SvgDocument* sub = host.resources()->first->subDocument;
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(host.seek(1000), SVG_OK);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"start file:///a/b/sub/inner.svg"}));
    log.calls.clear();
    ASSERT_EQ(host.seek(1400), SVG_OK);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"progress 400"}))
        << "0.4 s into the document: the animation element's own progress, the video not begun";
    log.calls.clear();
    ASSERT_EQ(host.seek(1500), SVG_OK);
    // The animation is at 500 here, exactly 100 ms after its report at 400. That is not more than
    // 100, so only the start of the video is logged.
    ASSERT_EQ(log.calls, (std::vector<std::string>{"start file:///a/b/sub/clip.3gp"}))
        << "resolved against the sub-document's base";
    ASSERT_EQ(log.started.size(), 2u);
    // The first start was the animation element's, the second the video's.
    SvgNode* video = log.started[1];
    EXPECT_EQ(video->document, sub) << "the sub-document's element";
    EXPECT_EQ(video->kind, kSvgElementVideo);
    log.calls.clear();
    ASSERT_EQ(host.seek(1600), SVG_OK);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"progress 600"})) << "the video 100 ms on: nothing";
    log.calls.clear();
    ASSERT_EQ(host.seek(1750), SVG_OK);
    // The video began at 1500 and so is at 250, the animation at 750. The report from inside the
    // document comes before that of the element showing it.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"progress 250", "progress 750"}))
        << "the video's time is the sub-document's";
    // The host answers for the sub-document's element.
    const Bytes frame = png(4, 4, 0x00FF00);
    SvgImageDataParam image{video, frame.data(), static_cast<std::uint32_t>(frame.size())};
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_IMAGE_DATA, &image), SVG_OK);
    // The new size shrinks the video from 16 x 16 to 8 x 8, so (4,4) keeps the picture and (12,12)
    // becomes background.
    SvgMediaSizeParam size{video, 8, 8};
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_MEDIA_SIZE, &size), SVG_OK);
    ASSERT_EQ(host.render(), SVG_OK);
    EXPECT_EQ(host.pixel(4, 4), 0x00FF00u) << "the picture, pinned to 8 x 8";
    EXPECT_EQ(host.pixel(12, 12), 0xFFFFFFu);
    log.calls.clear();
    ASSERT_EQ(host.seek(2300), SVG_OK);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"end", "end"}))
        << "the animation element ended: its document's video ends with it";
    // The element still exists, but the host's media for it has ended, so the picture is refused.
    EXPECT_EQ(svgSendMessage(host.context(), SVG_MSG_IMAGE_DATA, &image), SVG_ERR_NOT_ALLOWED);
    log.calls.clear();
    // 1900 ms is 900 into the document, inside the video's interval from 500 to 1500, so both
    // start again, the inner one first.
    ASSERT_EQ(host.seek(1900), SVG_OK);
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"start file:///a/b/sub/clip.3gp", "start file:///a/b/sub/inner.svg"}))
        << "shown again: both start again";
}

// A changed reference of a media element ends what the host started for the old one and starts
// the new one.
TEST(SvgHostHooks, AChangedReferenceRestartsTheMediaElement) {
    HookLog log;  // outlives the engine, which ends what it started
    Host host;
    install(host, &log);
    ASSERT_EQ(
        host.load(document("<animation xlink:href='one.svg' begin='0s' dur='10s' width='16' height='16'>"
                           "<set attributeName='xlink:href' to='two.svg' begin='1s' dur='1s'/></animation>")),
        SVG_OK);
    ASSERT_EQ(host.seek(500), SVG_OK);
    log.calls.clear();
    ASSERT_EQ(host.seek(1500), SVG_OK);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"end", "start file:///a/b/two.svg"}));
    log.calls.clear();
    // Only 60 ms after the restart, so no progress is due and the new reference is not started
    // twice.
    ASSERT_EQ(host.seek(1560), SVG_OK);
    EXPECT_TRUE(log.calls.empty());
    ASSERT_EQ(host.seek(2500), SVG_OK);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"end", "start file:///a/b/one.svg"}));
}

// Starts from a copy of kHooks, so the shared table keeps its null entries for the tests that want
// neither hook.
SvgHostHooks withVolumeAndDrawing() {
    SvgHostHooks hooks = kHooks;
    hooks.volume = [](void* user, void*, std::uint8_t level) {
        HookLog::of(user)->calls.push_back("volume " + std::to_string(level));
    };
    // Fills the rectangle's frame box (the tests use translations and scales) with lime.
    hooks.foreignDraw = [](void* user, void*, SvgSurface* frame, SvgFixed x, SvgFixed y, SvgFixed width,
                           SvgFixed height, const SvgMatrix* m) {
        // Values have 16 fraction bits, and the shift drops them, rounding down.
        auto whole = [](std::int64_t v) { return static_cast<int>(v >> 16); };
        HookLog::of(user)->calls.push_back("draw " + std::to_string(whole(x)) + " " +
                                           std::to_string(whole(y)) + " " + std::to_string(whole(width)) +
                                           " " + std::to_string(whole(height)) + " scale " +
                                           std::to_string(whole(m->a)) + " at " +
                                           std::to_string(whole(m->e)) + "," + std::to_string(whole(m->f)));
        // The product of two 16.16 numbers has 32 fraction bits, so it is divided by 65536 before
        // the offset is added, and it is worked out in 64 bits because 2.0 * 1.0 already needs 34.
        // With scale 2, offset 10 and x = 1 the left edge is 12. The other two matrix entries are
        // ignored, so rotation or skew would give a wrong box.
        const int x0 = whole(std::int64_t{m->a} * x / 65536 + m->e);
        const int y0 = whole(std::int64_t{m->d} * y / 65536 + m->f);
        const int x1 = whole(std::int64_t{m->a} * (x + width) / 65536 + m->e);
        const int y1 = whole(std::int64_t{m->d} * (y + height) / 65536 + m->f);
        // The box is cut to the frame, since the element may lie partly outside it. Rows are found
        // through pixelsPerStride, which need not equal the width.
        for (int py = std::max(y0, 0); py < std::min(y1, frame->height); ++py)
            for (int px = std::max(x0, 0); px < std::min(x1, frame->width); ++px)
                frame
                    ->pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(frame->pixelsPerStride) +
                             static_cast<std::size_t>(px)] = 0xFF00FF00u;
    };
    return hooks;
}

// The level sent is the product of the levels on the element and its parents, scaled to 255 and
// rounded: 0.5 gives 127.5 and so 128, and 0.5 * 0.5 gives 63.75 and so 64. With inherit the
// parent's 0.5 is not applied a second time, and the result stays 128.
TEST(SvgHostHooks, VolumeIsTheProductOfTheAudioLevelsReportedAtStartAndOnChange) {
    struct Case {
        const char* group;
        const char* own;
        int level;
    };
    const Case cases[] = {
        {"", "", 255},
        {"", "audio-level='0.5'", 128},
        {"audio-level='0.5'", "audio-level='0.5'", 64},
        {"audio-level='0.5'", "audio-level='inherit'", 128},
        {"audio-level='0.2'", "", 51},
        {"audio-level='0'", "audio-level='1'", 0},
    };
    const SvgHostHooks hooks = withVolumeAndDrawing();
    for (const Case& c : cases) {
        for (const char* element : {"audio", "video"}) {
            HookLog log;
            Host host;
            install(host, &log, &hooks);
            ASSERT_EQ(host.load(document(std::string("<g ") + c.group + "><" + element +
                                         " xlink:href='a.amr' begin='0s' dur='5s' width='4' height='4' " +
                                         c.own + "/></g>")),
                      SVG_OK);
            ASSERT_EQ(host.seek(0), SVG_OK);
            // At 50 ms neither progress is due nor has the level changed, so the log must still
            // hold just the start and one volume.
            ASSERT_EQ(host.seek(50), SVG_OK);
            EXPECT_EQ(log.calls, (std::vector<std::string>{"start file:///a/b/a.amr",
                                                           "volume " + std::to_string(c.level)}))
                << element << " " << c.group << " " << c.own;
        }
    }
    // An animated level is reported when it changes, once.
    HookLog log;  // outlives the engine, which ends what it started
    Host host;
    install(host, &log, &hooks);
    ASSERT_EQ(host.load(document("<g audio-level='0.5'><set attributeName='audio-level' to='1' begin='2s' "
                                 "end='3s'/><audio xlink:href='a.amr' begin='0s' dur='5s'/></g>")),
              SVG_OK);
    // The group's level rises to 1 from 2 s to 3 s and falls back. A change is reported after the
    // progress call of the same seek, and the seeks to 1000, 2500 and 3500, where nothing changes,
    // send no volume.
    for (const std::int32_t time : {0, 1000, 2000, 2500, 3000, 3500}) ASSERT_EQ(host.seek(time), SVG_OK);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"start file:///a/b/a.amr", "volume 128", "progress 1000",
                                                   "progress 2000", "volume 255", "progress 2500",
                                                   "progress 3000", "volume 128", "progress 3500"}));
}

// The hook is given the box in user units together with the matrix, and it paints straight into
// the frame between the elements before and after it. The second table has no drawing hook, and
// then the object's place stays empty.
TEST(SvgHostHooks, TheHostDrawsAForeignObjectIntoTheFrameInDrawingOrder) {
    const SvgHostHooks hooks = withVolumeAndDrawing();
    SvgHostHooks noDrawing = hooks;
    noDrawing.foreignDraw = nullptr;
    for (const SvgHostHooks* installed : std::vector<const SvgHostHooks*>{&hooks, &noDrawing}) {
        HookLog log;
        Host host;
        install(host, &log, installed);
        ASSERT_EQ(
            host.load(document("<g transform='translate(10,5) scale(2)'><foreignObject x='1' y='2' "
                               "width='4' height='3'/><rect x='4' y='2' width='4' height='3' fill='blue'/>"
                               "<foreignObject x='20' width='0' height='3'/></g>")),
            SVG_OK);
        // The load already logged the foreignObject calls, and only those of the frame matter
        // here.
        log.calls.clear();
        ASSERT_EQ(host.render(), SVG_OK);
        if (installed == &noDrawing) {
            EXPECT_TRUE(log.calls.empty());
            EXPECT_EQ(host.pixel(13, 10), 0xFFFFFFu) << "nothing draws it";
            continue;
        }
        // The second foreignObject has width 0 and is not offered to the host.
        EXPECT_EQ(log.calls, (std::vector<std::string>{"draw 1 2 4 3 scale 2 at 10,5"}))
            << "once, for the element with a size";
        // The box from (1,2) with size 4 x 3 becomes x 12 to 20 and y 9 to 15 in the frame. The
        // next two checks, (12,9) and (17,14), lie inside it, and the last two are one pixel to
        // the left of it and one above.
        EXPECT_EQ(host.pixel(12, 9), 0x00FF00u) << "the host's drawing at the element's box";
        EXPECT_EQ(host.pixel(17, 14), 0x00FF00u);
        // The blue rectangle begins at 2 * 4 + 10 = 18, so it overlaps the host's drawing from 18
        // to 20 and has to win there, as it comes later in the document.
        EXPECT_EQ(host.pixel(19, 14), 0x0000FFu) << "a later element covers it";
        EXPECT_EQ(host.pixel(11, 9), 0xFFFFFFu);
        EXPECT_EQ(host.pixel(12, 8), 0xFFFFFFu);
    }
}

}  // namespace
}  // namespace kel::svg::svg_resources_test
