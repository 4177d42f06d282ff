/*
 * Reads a packed stroke font and turns its glyphs into scaled polylines in caller buffers. Loading
 * checks the header and section sizes, then stores pointers into the same bytes, so a record lives
 * no longer than its data; the copying form keeps both in one arena block. To draw, look up a code
 * to get its metrics and outline, start a cursor on that glyph, then ask for points repeatedly
 * until the glyph ends. The cursor carries the whole decoding state between calls, so a small
 * buffer can split a polyline anywhere.
 */
#include "SvgStrokeFont.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgNode.h"

namespace kel::svg {

namespace {

// The empty font's missing glyph: a box, drawn with the run's stroke width.
constexpr std::uint8_t kEmptyMissing[11] = {0x18, 4, 14 | 0x80, 4, 50, 32, 50, 32, 14, 4, 14 | 0x80};

// Most significant byte first: the bytes 0x01 0x2C give 300. With at most 4 bytes the value fits
// the result.
std::uint32_t readBig(const std::uint8_t* p, unsigned bytes) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

SvgFixed saturate(std::int64_t v) {
    return v > kFixLargest ? kFixLargest : v < -kFixLargest ? -kFixLargest : static_cast<SvgFixed>(v);
}

// A code inside the direct range is indexed straight into the table and is never looked for among
// the extended entries. A direct entry is one header byte plus an n-byte offset; an extended entry
// puts a 2-byte code in front of that, hence the strides n + 1 and n + 3.
bool entryFind(const SvgStrokeFont* font, std::uint32_t code, std::uint8_t* header, std::uint32_t* offset) {
    if (font == nullptr || font->index == nullptr) return false;
    const unsigned n = font->offsetBytes;
    // A last code of 0 means there is no direct range, whatever the first code says.
    const std::uint32_t directCount =
        font->directLast == 0 ? 0 : static_cast<std::uint32_t>(font->directLast - font->directFirst + 1);
    const std::uint8_t* entry = nullptr;
    if (directCount != 0 && code >= font->directFirst && code <= font->directLast) {
        // With n = 2 and a first code of 0x20, code 0x41 is entry 33, at byte 99.
        entry = font->index + (code - font->directFirst) * (n + 1);
    } else if (font->extendedCount != 0 && code >= font->extendedFirst && code <= font->extendedLast) {
        const std::uint8_t* table = font->index + directCount * (n + 1);
        // The binary search relies on the extended entries being in ascending code order, which
        // the loader does not check.
        std::uint32_t low = 0, high = font->extendedCount;
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            const std::uint8_t* probe = table + middle * (n + 3);
            const std::uint32_t probeCode = readBig(probe, 2);
            if (probeCode == code) {
                entry = probe + 2;
                break;
            }
            if (probeCode < code)
                low = middle + 1;
            else
                high = middle;
        }
    }
    if (entry == nullptr) return false;
    *header = entry[0];
    *offset = readBig(entry + 1, n);
    return true;
}

}  // namespace

// With the index left null every lookup misses, so each code resolves to the missing glyph. The
// result points only at static data and needs no freeing.
void svgStrokeFontEmpty(SvgStrokeFont* font) {
    std::memset(font, 0, sizeof *font);
    font->emSize = 64;
    font->missingAdvance = 40;
    font->baseline = 14;
    font->height = 22;
    font->offsetBytes = 2;
    font->componentOffsetBytes = 2;
    font->missing = kEmptyMissing;
    font->missingSize = sizeof kEmptyMissing;
}

// The output is set to the empty font first and overwritten only after all checks pass, so a
// failed load still leaves a usable record. On success the record borrows the caller's bytes.
bool svgStrokeFontLoad(const std::uint8_t* data, std::size_t length, SvgStrokeFont* font) {
    svgStrokeFontEmpty(font);
    if (data == nullptr || length < kStrokeFontHeaderSize || data[27] != '0') return false;
    SvgStrokeFont f{};
    f.emSize = data[0];
    f.missingAdvance = data[2];
    f.xOrigin = data[3];
    f.baseline = data[4];
    f.height = data[5];
    f.offsetBytes = data[6];
    f.directFirst = static_cast<std::uint16_t>(readBig(data + 7, 2));
    f.directLast = static_cast<std::uint16_t>(readBig(data + 9, 2));
    f.extendedFirst = static_cast<std::uint16_t>(readBig(data + 11, 2));
    f.extendedLast = static_cast<std::uint16_t>(readBig(data + 13, 2));
    f.extendedCount = static_cast<std::uint16_t>(readBig(data + 15, 2));
    f.indexSize = readBig(data + 17, 4);
    f.glyphSize = readBig(data + 21, 4);
    f.missingSize = readBig(data + 25, 2);
    f.componentSize = readBig(data + 28, 4);
    f.componentOffsetBytes = data[32];
    // An em size of 0 would divide the run set-up by zero; offsets wider than 4 bytes cannot be
    // read; a missing glyph needs at least its style byte.
    if (f.emSize == 0 || f.offsetBytes < 1 || f.offsetBytes > 4 || f.componentOffsetBytes < 1 ||
        f.componentOffsetBytes > 4 || f.missingSize == 0)
        return false;
    // Without this test the direct count below would wrap round to a huge number.
    if (f.directLast != 0 && f.directLast < f.directFirst) return false;
    if (f.extendedLast < f.extendedFirst) return false;
    const std::uint64_t directCount = f.directLast == 0 ? 0 : std::uint64_t{f.directLast} - f.directFirst + 1;
    const std::uint64_t n = f.offsetBytes;
    // The entry counts must account for the index exactly, which lets lookups index it without
    // bounds checks. With n = 2, 95 direct and 10 extended entries need 95 * 3 + 10 * 5 = 335
    // bytes. The sums are 64-bit so that large declared sizes cannot wrap and match by accident.
    if (std::uint64_t{f.indexSize} != std::uint64_t{f.extendedCount} * (n + 3) + directCount * (n + 1))
        return false;
    if (std::uint64_t{length} !=
        kStrokeFontHeaderSize + std::uint64_t{f.indexSize} + f.glyphSize + f.missingSize + f.componentSize)
        return false;
    f.index = data + kStrokeFontHeaderSize;
    f.glyphs = f.index + f.indexSize;
    f.missing = f.glyphs + f.glyphSize;
    f.components = f.missing + f.missingSize;
    // A null index is what makes lookups report not found for a font with no entries.
    if (f.indexSize == 0) f.index = nullptr;
    *font = f;
    return true;
}

// Checks the bytes before allocating, so bad data costs no arena memory. The record and its bytes
// share one block, and freeing the record releases both.
SvgStrokeFont* svgStrokeFontCopy(SvgArena* arena, const std::uint8_t* data, std::size_t length) {
    SvgStrokeFont checked;
    if (!svgStrokeFontLoad(data, length, &checked)) return nullptr;
    auto* record = static_cast<SvgStrokeFont*>(
        svgArenaAlloc(arena, static_cast<std::int64_t>(sizeof(SvgStrokeFont) + length)));
    if (record == nullptr) return nullptr;
    auto* copy = reinterpret_cast<std::uint8_t*>(record + 1);
    std::memcpy(copy, data, length);
    // Loading again from the copy makes the section pointers refer to the block itself rather than
    // to the caller's buffer. The result needs no test because the same bytes have just passed.
    svgStrokeFontLoad(copy, length, record);
    return record;
}

// The new font is copied before the old one is freed, so on failure the document keeps the font it
// had.
bool svgStrokeFontKeep(SvgDocument* document, const std::uint8_t* data, std::size_t length) {
    if (document == nullptr) return false;
    SvgStrokeFont* record = svgStrokeFontCopy(document->arena, data, length);
    if (record == nullptr) return false;
    svgArenaFree(document->arena, document->strokeFont);
    document->strokeFont = record;
    return true;
}

// A null return means there is nothing to draw, but the output may still matter: a blank glyph has
// a valid advance. If neither font has the code, the missing glyph comes from the default font,
// not from the requested one.
const std::uint8_t* svgStrokeFontGlyph(const SvgStrokeFont* defaultFont, const SvgStrokeFont* font,
                                       std::uint32_t code, SvgStrokeGlyph* out) {
    std::memset(out, 0, sizeof *out);
    if (font == nullptr) font = defaultFont;
    std::uint8_t header = 0;
    std::uint32_t offset = 0;
    const std::uint8_t* record = nullptr;
    const std::uint8_t* end = nullptr;
    bool found = entryFind(font, code, &header, &offset);
    if (!found && font != defaultFont) {
        font = defaultFont;
        found = entryFind(font, code, &header, &offset);
    }
    out->font = font;
    out->weightClass = 3;
    if (font == nullptr) return nullptr;
    if (found) {
        if (offset >= font->glyphSize && (header & 0x80) == 0) return nullptr;
        record = font->glyphs + offset;
        // No glyph length is stored, so the limit is the end of the whole glyph section; the
        // outline's own flags stop the decoding earlier.
        end = font->glyphs + font->glyphSize;
    } else {
        // The missing glyph's advance is the header's; its header byte holds advance - 1.
        header = static_cast<std::uint8_t>((font->missingAdvance == 0 ? 0 : font->missingAdvance - 1) & 0x3F);
        record = font->missing;
        end = font->missing + font->missingSize;
    }
    // Six bits hold the advance less one, giving 1 to 64; a header of 0x27 means 40.
    out->advance = static_cast<std::uint8_t>((header & 0x3F) + 1);
    out->baseline = font->baseline;
    if (header & 0x80) {
        out->blank = 1;
        return nullptr;
    }
    if (record >= end) return nullptr;
    // For example, style 0xA0 is filled, not lowered and of weight class 4.
    const std::uint8_t style = *record;
    out->filled = (style & 0x80) ? 1 : 0;
    out->lowered = (style & 0x40) ? 1 : 0;
    out->weightClass = static_cast<std::uint8_t>((style >> 3) & 7);
    // An em size of 64 with a baseline of 14 gives 14 - 8 = 6.
    if (out->lowered) out->baseline = static_cast<std::uint8_t>(font->baseline - font->emSize / 8);
    out->outline = record + 1;
    out->end = end;
    return out->outline;
}

// Clearing the cursor selects state 0 at the start of a polyline. A glyph without an outline is
// done at once, so the first request for points answers the glyph's end.
void svgStrokeCursorStart(SvgStrokeCursor* cursor, const SvgStrokeGlyph* glyph) {
    std::memset(cursor, 0, sizeof *cursor);
    cursor->font = glyph->font;
    cursor->at = glyph->outline;
    cursor->end = glyph->end;
    cursor->done = glyph->outline == nullptr || glyph->outline >= glyph->end ? 1 : 0;
}

// Reads two shift bytes and a big-endian offset, moving the cursor past them. False means the
// reference is cut short or points outside the component section; the caller then ends the glyph.
bool svgStrokeFontComponent(SvgStrokeCursor* cursor, std::uint32_t* offsetOut) {
    const SvgStrokeFont* font = cursor->font;
    const unsigned bytes = font->componentOffsetBytes;
    if (cursor->end - cursor->at < static_cast<std::ptrdiff_t>(2 + bytes)) return false;
    const std::uint8_t* p = cursor->at;
    // Sign and magnitude, not two's complement: 0x45 is -5.
    auto shift = [](std::uint8_t b) {
        const int v = b & 0x3F;
        return static_cast<std::int8_t>((b & 0x40) ? -v : v);
    };
    cursor->shiftX = shift(p[0]);
    cursor->shiftY = shift(p[1]);
    cursor->componentLast = (p[1] & 0x80) ? 1 : 0;
    const std::uint32_t offset = readBig(p + 2, bytes);
    cursor->at = p + 2 + bytes;
    *offsetOut = offset;
    return offset < font->componentSize;
}

// Call again with the same cursor until GlyphEnd. The count restarts at 0 each time, and points
// delivered with GlyphEnd still belong to the final polyline. BufferFull means the current
// polyline goes on in the next call, without repeating its last point. The capacity must be at
// least 1 for any progress.
SvgStrokeStep svgStrokeFontPoints(SvgFixed* points, std::uint32_t capacity, std::uint32_t* count,
                                  SvgStrokeCursor* c, const SvgStrokePlacement* placement) {
    *count = 0;
    auto finish = [&]() {
        c->done = 1;
        return SvgStrokeStep::GlyphEnd;
    };
    // After a polyline: the next one, back out of a component, or the end of the glyph.
    auto polylineEnded = [&]() {
        // The last-polyline flag belongs to whichever outline is being read. Inside a component it
        // only returns to the saved position in the glyph, which continues unless the reference
        // was marked as the last.
        c->state = 0;
        c->pointInLine = 0;
        if (!c->lastLine) return SvgStrokeStep::PolylineEnd;
        if (!c->inComponent) return finish();
        c->inComponent = 0;
        c->at = c->resume;
        c->end = c->resumeEnd;
        c->shiftX = c->shiftY = 0;
        c->lastLine = 0;
        if (c->componentLast || c->at >= c->end) return finish();
        return SvgStrokeStep::PolylineEnd;
    };
    // Glyph y grows upwards and output y downwards, so the scaled height above the baseline is
    // subtracted. With oblique set, a point 65536 above the baseline moves 13626 right and 1432
    // down. The arithmetic is 64-bit and clamped only on storing.
    auto emit = [&]() {
        const std::int64_t gx = std::int64_t{c->x} + c->shiftX - placement->xOrigin;
        const std::int64_t gy = std::int64_t{c->y} - c->shiftY - placement->baseline;
        const std::int64_t g = gy * placement->scaleY;
        std::int64_t dx = std::int64_t{placement->originX} + gx * placement->scaleX;
        std::int64_t dy = std::int64_t{placement->originY} - g;
        if (placement->oblique) {
            dx += (g * 13626) / 65536;
            dy += (g * 1432) / 65536;
        }
        points[2 * *count] = saturate(dx);
        points[2 * *count + 1] = saturate(dy);
        ++*count;
        ++c->points;
    };
    if (c->done) return SvgStrokeStep::GlyphEnd;
    while (*count < capacity) {
        // Counted over the whole glyph, across calls and components, so repeated references cannot
        // make it grow without limit.
        if (c->points >= kStrokeGlyphMaxPoints) return finish();
        if (c->state == 3) {
            // Reached only for a run of length zero, since a longer run is closed right after its
            // last delta. Its end flag still has to take effect.
            if (c->deltas == 0) {
                c->state = 0;
                if (c->deltaEnds) return polylineEnded();
                continue;
            }
            if (c->at >= c->end) return finish();
            const std::uint8_t d = *c->at++;
            // Each half of the byte is a sign bit and a 3-bit size, x in the upper half: 0x93
            // moves x by -1 and y by +3.
            const int dy = d & 7, dx = (d >> 4) & 7;
            c->y += (d & 0x08) ? -dy : dy;
            c->x += (d & 0x80) ? -dx : dx;
            --c->deltas;
            emit();
            if (c->deltas == 0) {
                c->state = 0;
                if (c->deltaEnds) return polylineEnded();
            }
            continue;
        }
        // One byte replaces a single coordinate and the other keeps its value, giving horizontal
        // and vertical lines. In state 1, 0x4A sets x to 10 and, through its 0x40 bit, makes the
        // next byte a y.
        if (c->state == 1 || c->state == 2) {
            if (c->at >= c->end) return finish();
            const std::uint8_t b = *c->at++;
            if (c->state == 1)
                c->x = b & 0x3F;
            else
                c->y = b & 0x3F;
            c->state = (b & 0x40) ? static_cast<std::uint8_t>(c->state == 1 ? 2 : 1) : 0;
            emit();
            if (b & 0x80) return polylineEnded();
            continue;
        }
        // State 0.
        if (c->at >= c->end) return finish();
        if (c->pointInLine == 0 && (*c->at & 0x80)) {
            // A component reference; components hold outlines only, so they nest one level.
            if (c->inComponent) return finish();
            std::uint32_t offset = 0;
            if (!svgStrokeFontComponent(c, &offset)) return finish();
            // Saved after the reference has been consumed, so reading resumes at the element
            // following it.
            c->resume = c->at;
            c->resumeEnd = c->end;
            c->at = c->font->components + offset;
            c->end = c->font->components + c->font->componentSize;
            c->inComponent = 1;
            continue;
        }
        if (c->end - c->at < 2) return finish();
        const std::uint8_t bx = c->at[0], by = c->at[1];
        c->at += 2;
        c->x = bx & 0x3F;
        c->y = by & 0x3F;
        bool ends = false;
        // The top bit of y has two meanings: on a polyline's first point it marks the outline's
        // last polyline, on later points it ends the current one.
        if (c->pointInLine == 0)
            c->lastLine = (by & 0x80) ? 1 : 0;
        else
            ends = (by & 0x80) != 0;
        c->pointInLine = 1;
        // Both 0x40 bits together announce a run byte; 0x85 means five deltas, after which the
        // polyline ends. One bit alone selects single-coordinate bytes, starting with that axis.
        if ((bx & 0x40) && (by & 0x40)) {
            if (c->at >= c->end) return finish();
            const std::uint8_t run = *c->at++;
            c->deltas = run & 0x7F;
            c->deltaEnds = (run & 0x80) ? 1 : 0;
            c->state = 3;
        } else {
            c->state = (bx & 0x40) ? 1 : (by & 0x40) ? 2 : 0;
        }
        emit();
        if (ends) return polylineEnded();
    }
    return SvgStrokeStep::BufferFull;
}

namespace {

// The tag, the two bytes and the default stroke font: the given one, or the built-in one when
// none is given or it fails the check (which still answers SVG_ERR_PARSE).
SvgStatus setLanguageFont(SvgContext* context, std::uint32_t, void* param) {
    const auto* request = static_cast<const SvgLanguageFontParam*>(param);
    context->deferDecoding = request->deferDecoding;
    context->noDefaultFocus = request->noDefaultFocus;
    // An absent or empty tag leaves the current language as it was.
    if (request->languageTag != nullptr && request->languageTag[0] != 0) {
        svgBytesToWide(context->language, request->languageTag, 8);
        context->language[8] = 0;
    }
    if (!request->useFont) return SVG_OK;
    // The old font goes before the new one is checked, so a rejected font leaves none set rather
    // than the previous one. Asking for a font without giving data clears the setting and
    // succeeds.
    svgArenaFree(context->arena, context->strokeFont);
    context->strokeFont = nullptr;
    if (request->fontData == nullptr || request->fontLength == 0) return SVG_OK;
    context->strokeFont = svgStrokeFontCopy(context->arena, request->fontData, request->fontLength);
    return context->strokeFont != nullptr ? SVG_OK : SVG_ERR_PARSE;
}

}  // namespace

bool svgStrokeFontRegisterHandlers(SvgHandlerTable* table) {
    return svgHandlerAdd(table, SVG_MSG_SET_LANGUAGE_FONT, setLanguageFont);
}

}  // namespace kel::svg
