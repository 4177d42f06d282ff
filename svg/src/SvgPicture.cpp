/*
 * Recognises, decodes and draws raster pictures. svgPictureFromData takes the type from the
 * signature bytes and calls svgImageDecode, which runs decodePng or decodeJpeg and hands the
 * outcome to the loader's done callback. Both decoders check the size with sizeAllowed, take their
 * surface from the loader's arena and leave on a library error by longjmp to one cleanup branch,
 * so whatever that branch must free sits in a state struct. svgDrawImage maps a picture onto a
 * user rectangle, derives the inverse mapping and lends the renderer a paint record while one
 * polygon is rasterized.
 */
#include "SvgPicture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include "SvgArena.h"
#include "SvgMatrixMap.h"
#include "SvgRaster.h"
#include "SvgRenderer.h"
#include "SvgString.h"
#include "SvgSurface.h"

namespace kel::svg {

namespace {

struct TypeRow {
    std::uint32_t code;
    const char* extension;
    const char* mime;
};

// Row order counts: svgImageTypeFromName returns the first row that matches by name or by MIME
// type. JPEG has two rows so that both MIME spellings find it.
constexpr TypeRow kTypes[] = {
    {SVG_IMAGE_PNG, "png", "image/png"},    {SVG_IMAGE_JPEG, "jpg", "image/jpeg"},
    {SVG_IMAGE_JPEG, "jpg", "image/jpg"},   {SVG_IMAGE_BMP, "bmp", "image/bmp"},
    {SVG_IMAGE_GIF, "gif", "image/gif"},    {SVG_IMAGE_XBM, "xbm", "image/xbm"},
    {SVG_IMAGE_WBMP, "wbmp", "image/wbmp"},
};

char pictureLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the picture's size may be decoded: each side within 16.16 reach and the whole within
// the loader's pixel cap, checked before anything is allocated.
bool sizeAllowed(const SvgImageLoader* loader, std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0 || width > kPictureMaxSide || height > kPictureMaxSide) return false;
    const std::uint64_t cap = loader->maxPixels != 0 ? loader->maxPixels : kPictureMaxPixels;
    // Neither side exceeds 32767 here, so the 64-bit product cannot overflow. With the default cap
    // of 16777216 pixels, 4096 x 4096 just passes and 4097 x 4096 is refused.
    return width * height <= cap;
}

SvgSurface* newPicture(const SvgImageLoader* loader, std::uint32_t width, std::uint32_t height) {
    return svgSurfaceCreate(loader->arena, static_cast<std::int32_t>(width),
                            static_cast<std::int32_t>(height), 4, false);
}

// ---- PNG ----

struct PngState {
    const SvgImageLoader* loader;
    const std::uint8_t* data;
    std::size_t length;
    // Bytes handed out so far; pngRead keeps it at or below length.
    std::size_t cursor;
    std::jmp_buf jump;
    std::uint32_t failure;  // the result a longjmp reports
    // What a longjmp must free: kept here, not in locals that setjmp does not preserve.
    png_infop info;
    SvgSurface* picture;
};

// libpng requires that its error handler does not return. The jump lands in the setjmp branch of
// decodePng, which frees everything and returns state->failure.
void pngError(png_structp png, png_const_charp) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::longjmp(state->jump, 1);
}

// Warnings do not stop a decode; passing an empty handler keeps libpng from printing them itself.
void pngWarning(png_structp, png_const_charp) {}

png_voidp pngAlloc(png_structp png, png_alloc_size_t size) {
    auto* state = static_cast<PngState*>(png_get_mem_ptr(png));
    void* block = svgArenaAlloc(state->loader->arena, static_cast<std::int64_t>(size));
    // Recorded here because the error libpng raises afterwards carries only text, and the caller
    // must be able to tell lack of memory from bad data.
    if (block == nullptr) state->failure = kPictureNoMemory;
    return block;
}

void pngFree(png_structp png, png_voidp pointer) {
    auto* state = static_cast<PngState*>(png_get_mem_ptr(png));
    svgArenaFree(state->loader->arena, pointer);
}

void pngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    // Comparing with the remainder, rather than adding count to the cursor, cannot wrap. png_error
    // does not come back, so the copy below runs only when all the bytes are there.
    if (count > state->length - state->cursor) png_error(png, "read past the data");
    std::memcpy(out, state->data + state->cursor, count);
    state->cursor += count;
}

// Decodes in stages: signature, header, size check, transforms to four 8-bit channels, rows,
// alpha. Before a step that can fail, state.failure is set to the result which that failure should
// report.
std::uint32_t decodePng(const SvgImageLoader* loader, const std::uint8_t* data, std::size_t length,
                        SvgSurface** out) {
    if (length < 8 || png_sig_cmp(data, 0, 8) != 0) return kPictureUndecodable;
    PngState state{loader, data, length, 0, {}, kPictureUndecodable, nullptr, nullptr};
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning, &state,
                                               pngAlloc, pngFree);
    if (png == nullptr) return kPictureNoMemory;
    // setjmp gives 0 on the first pass and 1 when pngError jumps back. Only fields of state and
    // the unchanged png pointer are used here, since locals changed after setjmp would be
    // indeterminate.
    if (setjmp(state.jump) != 0) {
        svgSurfaceDestroy(loader->arena, state.picture);
        png_destroy_read_struct(&png, state.info != nullptr ? &state.info : nullptr, nullptr);
        return state.failure;
    }
    // Stored in state first, so that an error from here on finds the info struct and frees it.
    state.info = png_create_info_struct(png);
    png_infop info = state.info;
    if (info == nullptr) {
        state.failure = kPictureNoMemory;
        png_error(png, "no info");
    }
    png_set_read_fn(png, &state, pngRead);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    if (!sizeAllowed(loader, width, height)) {
        state.failure = kPictureUndecodable;
        // Raising a libpng error from our own checks reuses the cleanup branch instead of
        // repeating it.
        png_error(png, "picture too large");
    }
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    // These transforms bring the colour types to one layout. Palette, low-depth grey and tRNS data
    // expand to 8-bit channels with alpha where there is any, grey becomes RGB, 16-bit samples
    // keep their high byte, and the filler supplies 0xFF only where no alpha channel exists.
    // Stored as B, G, R, A, the four bytes read as 0xAARRGGBB words on a little-endian machine.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    if (depth == 16) png_set_strip_16(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Must be asked for before png_read_update_info. It gives 7 for an interlaced picture and 1
    // otherwise, the number of times all rows have to be read.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    state.failure = kPictureNoMemory;
    state.picture = newPicture(loader, width, height);
    SvgSurface* picture = state.picture;
    if (picture == nullptr) png_error(png, "no memory");
    const std::size_t rowBytes = std::size_t{width} * 4;
    // libpng writes as many bytes per row as it reports here. A longer row would run over the end
    // of the surface's row, so any layout other than four bytes per pixel is refused before
    // reading.
    if (png_get_rowbytes(png, info) != rowBytes) {
        state.failure = kPictureUndecodable;
        png_error(png, "unexpected row size");
    }
    state.failure = kPictureUndecodable;
    // A copy, so that the per-picture alpha choice does not alter the loader's shared format.
    // Under id 0x1000000 the picture decides whether alpha is kept; under another id the loader's
    // own setting holds.
    SvgPixelFormat format = *loader->format;
    if (format.id == 0x1000000) format.keepAlpha = alpha ? 1 : 0;
    // Rows go straight into the picture; the passes of an interlaced picture fill in what the
    // earlier ones left.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(
                png,
                reinterpret_cast<png_bytep>(picture->pixels + std::int64_t{y} * picture->pixelsPerStride),
                nullptr);
    png_read_end(png, nullptr);
    // Runs in place after the last pass, so that no later pass overwrites the alpha bytes. Without
    // keepAlpha each of them becomes 0xFF.
    for (png_uint_32 y = 0; y < height; ++y) {
        auto* target = picture->pixels + std::int64_t{y} * picture->pixelsPerStride;
        svgPixelsConvert(&format, target, target, width);
    }
    picture->hasAlpha = format.keepAlpha;
    if (format.id != 0x1000000 && (colourType & PNG_COLOR_MASK_COLOR) != 0 && trns) {
        png_color_16p key = nullptr;
        if (png_get_tRNS(png, info, nullptr, nullptr, &key) != 0 && key != nullptr) {
            // 16-bit samples are compared with the 8-bit pixels they became.
            const int shift = depth == 16 ? 8 : 0;
            picture->hasColourKey = 1;
            // Packed as 0x00RRGGBB without alpha. At depth 16 a key of red 0x1234, green 0x5600,
            // blue 0x00FF becomes 0x125600.
            picture->colourKey = std::uint32_t{static_cast<std::uint8_t>(key->red >> shift)} << 16 |
                                 std::uint32_t{static_cast<std::uint8_t>(key->green >> shift)} << 8 |
                                 static_cast<std::uint8_t>(key->blue >> shift);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    *out = picture;
    return kPictureOk;
}

// ---- JPEG ----

struct JpegError {
    // Must stay the first member: jpegExit casts the library's pointer to this manager back to the
    // whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // What a longjmp must free and report: kept here, not in locals that setjmp does not preserve.
    SvgSurface* picture;
    std::uint8_t* row;
    std::uint32_t failure;
};

// Called by libjpeg on a fatal error, and by decodeJpeg itself when an allocation fails, so that
// both go through the same cleanup branch.
void jpegExit(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(error->jump, 1);
}

void jpegMessage(j_common_ptr) {}

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Nothing to open or close: decodeJpeg points the source at the whole data before reading starts.
void sourceInit(j_decompress_ptr) {}
void sourceTerm(j_decompress_ptr) {}

// At the end of the data the library is given end-of-image markers, as a truncated file ends.
boolean sourceFill(j_decompress_ptr cinfo) {
    // Each further request gets the same two bytes again, so the decoder always has input and
    // never has to suspend.
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

// Skips may reach beyond the data. With 10 bytes left and 15 to skip, 5 remain after the first
// round; two refills of 2 bytes bring that to 1, which the last refill covers.
void sourceSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = cinfo->src;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        sourceFill(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

// Decodes scanline by scanline. Ordinary pictures are written by the library directly into the
// surface, while CMYK ones pass through a row buffer and are turned into RGB here.
std::uint32_t decodeJpeg(const SvgImageLoader* loader, const std::uint8_t* data, std::size_t length,
                         SvgSurface** out) {
    jpeg_decompress_struct cinfo{};
    // Zeroed, so that a jump before the allocations finds null row and picture pointers rather
    // than garbage.
    JpegError error{};
    jpeg_source_mgr source{};
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegExit;
    error.manager.output_message = jpegMessage;
    error.failure = kPictureUndecodable;
    if (setjmp(error.jump) != 0) {
        svgArenaFree(loader->arena, error.row);
        svgSurfaceDestroy(loader->arena, error.picture);
        jpeg_destroy_decompress(&cinfo);
        // The library's own allocation failures show only in its message code; failure covers
        // those found in this function.
        return error.manager.msg_code == JERR_OUT_OF_MEMORY ? kPictureNoMemory : error.failure;
    }
    jpeg_create_decompress(&cinfo);
    source.next_input_byte = data;
    source.bytes_in_buffer = length;
    source.init_source = sourceInit;
    source.fill_input_buffer = sourceFill;
    source.skip_input_data = sourceSkip;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = sourceTerm;
    cinfo.src = &source;
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_UNKNOWN || cinfo.num_components > 4 ||
        !sizeAllowed(loader, cinfo.image_width, cinfo.image_height)) {
        // No surface or row exists yet, so destroying the decompressor is all the cleanup needed.
        jpeg_destroy_decompress(&cinfo);
        return kPictureUndecodable;
    }
    // libjpeg converts YCCK to CMYK itself, so both share the CMYK path below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // libjpeg-turbo writes B, G, R, 0xFF straight into the picture's words.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    const JDIMENSION width = cinfo.output_width;
    const JDIMENSION height = cinfo.output_height;
    const int components = cinfo.output_components;
    // Both go into error before use, because any later library call may jump to the cleanup
    // branch.
    error.picture = newPicture(loader, width, height);
    error.row = static_cast<std::uint8_t*>(svgArenaAlloc(
        loader->arena, static_cast<std::int64_t>(width) * static_cast<std::int64_t>(components)));
    SvgSurface* picture = error.picture;
    std::uint8_t* row = error.row;
    // A missing row buffer matters only to CMYK; the other path never writes to it.
    if (picture == nullptr || (cmyk && row == nullptr)) {
        error.failure = kPictureNoMemory;
        jpegExit(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    SvgPixelFormat format = *loader->format;
    format.keepAlpha = 0;
    while (cinfo.output_scanline < height) {
        auto* target = picture->pixels + std::int64_t{cinfo.output_scanline} * picture->pixelsPerStride;
        JSAMPROW rows[1] = {cmyk ? row : reinterpret_cast<JSAMPROW>(target)};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
        // These rows already hold finished words with 0xFF as alpha.
        if (!cmyk) continue;
        for (JDIMENSION x = 0; x < width; ++x) {
            const std::uint8_t* p = row + std::size_t{x} * static_cast<std::size_t>(components);
            // Adobe's inverted CMYK as libjpeg hands it over: each of C, M, Y times K, rounded.
            auto mul = [k = std::uint32_t{p[3]}](std::uint32_t c) { return (c * k + 127) / 255; };
            // For C = 100 and K = 201 the red byte is (20100 + 127) / 255 = 79. The alpha byte is
            // still 0 here; svgPixelsConvert sets it to 0xFF, as keepAlpha is 0.
            target[x] = mul(p[0]) << 16 | mul(p[1]) << 8 | mul(p[2]);
        }
        svgPixelsConvert(&format, target, target, width);
    }
    if (cinfo.output_scanline < height) {
        // Finishing before all scanlines are read is an error to libjpeg, so an incomplete picture
        // is aborted instead.
        jpeg_abort_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        svgArenaFree(loader->arena, row);
        svgSurfaceDestroy(loader->arena, picture);
        return kPictureUndecodable;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    svgArenaFree(loader->arena, row);
    *out = picture;
    return kPictureOk;
}

}  // namespace

// Name and MIME type are tested together row by row, so the earlier row wins: the name "gif" with
// "image/png" gives PNG. Only the first three letters of a name count, in either case, which lets
// "wbmp" match "wbm". The MIME type must match exactly.
std::uint32_t svgImageTypeFromName(const char* name, const char* mime) {
    const std::size_t nameLength = name != nullptr ? std::strlen(name) : 0;
    const bool byName = nameLength == 3 || nameLength == 4;
    const bool byMime = mime != nullptr && mime[0] != 0;
    for (const TypeRow& row : kTypes) {
        if (byName && pictureLower(name[0]) == row.extension[0] &&
            pictureLower(name[1]) == row.extension[1] && pictureLower(name[2]) == row.extension[2])
            return row.code;
        if (byMime && std::strcmp(mime, row.mime) == 0) return row.code;
    }
    return SVG_IMAGE_NONE;
}

std::uint32_t svgImageTypeOfBytes(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr) return SVG_IMAGE_NONE;
    if (length >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return SVG_IMAGE_PNG;
    if (length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return SVG_IMAGE_JPEG;
    return SVG_IMAGE_NONE;
}

std::uint32_t svgImageDecode(std::uint32_t type, const SvgImageLoader* loader, SvgNode* node, void* request,
                             const std::uint8_t* data, std::size_t length) {
    if (data == nullptr || length == 0) return kPictureUndecodable;
    // Returns without calling done, as does empty data above, because no decoder has started.
    if (type != SVG_IMAGE_PNG && type != SVG_IMAGE_JPEG) return kPictureUnsupported;
    SvgSurface* picture = nullptr;
    const std::uint32_t result = type == SVG_IMAGE_PNG ? decodePng(loader, data, length, &picture)
                                                       : decodeJpeg(loader, data, length, &picture);
    if (loader->done != nullptr)
        loader->done(loader->user, node, request, result == kPictureOk ? picture : nullptr);
    return result;
}

SvgSurface* svgPictureFromData(SvgArena* arena, const std::uint8_t* data, std::size_t length,
                               std::uint64_t maxPixels) {
    SvgPixelFormat format;
    // Sets id 0x1000000, with which decodePng keeps the alpha of pictures that have some.
    svgPixelFormatInit(&format);
    SvgSurface* picture = nullptr;
    const SvgImageLoader loader{
        arena, &format,
        [](void* user, SvgNode*, void*, SvgSurface* decoded) { *static_cast<SvgSurface**>(user) = decoded; },
        &picture, maxPixels};
    // The result code can be dropped: picture stays null unless the callback delivers one. The
    // callback runs before this call returns, so pointing it at locals is sound.
    svgImageDecode(svgImageTypeOfBytes(data, length), &loader, nullptr, nullptr, data, length);
    return picture;
}

// Tests run from cheap to costly, and the rasterizer is created only for a picture that may show.
void svgDrawImage(SvgRenderer* renderer, const SvgSurface* picture, SvgFixed x, SvgFixed y, SvgFixed w,
                  SvgFixed h, std::uint8_t sampling) {
    if (picture == nullptr || picture->width <= 0 || picture->height <= 0 || w <= 0 || h <= 0) return;
    SvgBox box{};
    SvgFixed corners[8];
    svgRendererMapRect(renderer, x, y, w, h, &box, corners);
    // The box is merged before the clip and opacity tests, so a clipped or fully transparent
    // picture still counts towards shapeBox.
    if (renderer->wantDeviceBox) {
        svgBoxUnion(&renderer->shapeBox, &box);
        if (renderer->boxOnly) return;
    }
    if (renderer->flags & kRendererOverflow) return;
    if (box.x1 - box.x0 <= 0 || box.y1 - box.y0 <= 0) return;
    if (box.x1 < renderer->clip[0] || box.x0 > renderer->clip[2] + kFixOne || box.y1 < renderer->clip[1] ||
        box.y0 > renderer->clip[3] + kFixOne)
        return;
    if (renderer->fillOpacity == 0 || renderer->paintSuppressed) return;
    // Picture pixel (i, j) covers the user square x + i w / width ..; its centre is at i + 0.5.
    const double sx = static_cast<double>(w) / 65536.0 / picture->width;
    const double sy = static_cast<double>(h) / 65536.0 / picture->height;
    const SvgMatrix& m = renderer->transform;
    // Scaling the transform's columns by the size of one picture pixel, and moving its origin to
    // (x, y), gives the map from picture pixels to device space; its inverse goes into the paint.
    const double a = m.a / 65536.0 * sx, b = m.b / 65536.0 * sx;
    const double c = m.c / 65536.0 * sy, d = m.d / 65536.0 * sy;
    const double e = m.e / 65536.0 + (m.a / 65536.0) * (x / 65536.0) + (m.c / 65536.0) * (y / 65536.0);
    const double f = m.f / 65536.0 + (m.b / 65536.0) * (x / 65536.0) + (m.d / 65536.0) * (y / 65536.0);
    const double det = a * d - b * c;
    // A collapsed transform has no inverse.
    if (det == 0) return;
    SvgImagePaint paint{};
    paint.picture = picture;
    paint.hasAlpha = picture->hasAlpha;
    // Any unknown value falls back to bilinear.
    paint.sampling =
        sampling == kSampleNearest || sampling == kSampleBilinearPlain ? sampling : kSampleBilinear;
    paint.colourKey = picture->hasColourKey;
    paint.keyColour = picture->colourKey;
    // Device centre (X + 0.5) to picture coordinates whose pixel centres are whole.
    paint.ua = d / det;
    paint.ub = -b / det;
    paint.uc = -c / det;
    paint.ud = a / det;
    // With an identity transform, a picture 2 pixels wide over w = 4 at x = 10 has ua = 0.5 and ue
    // = -5 + 0.25 - 0.5 = -5.25. Device pixel 10 then samples u = -0.25, just left of the first
    // pixel's centre.
    paint.ue = (c * f - d * e) / det + (paint.ua + paint.uc) * 0.5 - 0.5;
    paint.uf = (b * e - a * f) / det + (paint.ub + paint.ud) * 0.5 - 0.5;
    SvgRasterizer* raster = svgRasterCreate(renderer->arena, renderer);
    if (raster == nullptr) return;
    renderer->paintKind = kPaintImage;
    // Points at a local, so the record must be cleared again before returning, once the rasterizer
    // has finished with it.
    renderer->paintRecord = &paint;
    renderer->paintOpacity = renderer->fillOpacity;
    svgRasterPolygon(raster, corners, 4);
    svgRasterFinish(raster, kPaintImage);
    svgRasterDestroy(raster);
    renderer->paintKind = kPaintNone;
    renderer->paintRecord = nullptr;
}

}  // namespace kel::svg
