#pragma once
// The renderer: the graphics state that the render walk sets element by element (clip,
// transform, paints, stroke settings) and the scanline tables that every rasteriser of the
// context reuses.

#include <cstdint>

#include "SvgFixed.h"
#include "SvgSurface.h"

namespace kel::svg {

struct SvgArena;
struct SvgContext;
struct SvgImageRows;
struct SvgPool;

// The rasteriser's paint kinds.
inline constexpr std::uint8_t kPaintNone = 0;
inline constexpr std::uint8_t kPaintSolid = 1;
inline constexpr std::uint8_t kPaintImage = 3;
inline constexpr std::uint8_t kPaintLinear = 4;
inline constexpr std::uint8_t kPaintRadial = 5;
inline constexpr std::uint8_t kPaintXor = 7;
inline constexpr std::uint8_t kPaintSolidElement = 8;

// Paint types of the setters, which are also the property kinds of the computed style:
// 0 none, 1 solid XOR, 2 solid colour, 3 solid colour (solidColor element), 4 linear, 5 radial.
std::uint8_t svgPaintKindOfType(std::int32_t type);
std::int32_t svgPaintTypeOfKind(std::uint8_t kind);

inline constexpr std::uint8_t kRendererOverflow = 0x02;
// An empty box: its minimum above every value and its maximum below.
inline constexpr SvgFixed kBoxEmptyLow = 0x7FFFFFFF;
inline constexpr SvgFixed kBoxEmptyHigh = static_cast<SvgFixed>(0x80000001);
inline constexpr std::int32_t kRasterPoolCells = 800;

inline constexpr std::uint8_t kCapSquare = 0;
inline constexpr std::uint8_t kCapRound = 1;
inline constexpr std::uint8_t kCapButt = 2;
inline constexpr std::uint8_t kJoinRound = 0;
inline constexpr std::uint8_t kJoinMiter = 1;
inline constexpr std::uint8_t kJoinBevel = 2;

struct SvgCell {
    std::int32_t column;
    std::int32_t cover;  // 32-bit: coincident edges must not wrap
    std::int32_t area;
    SvgCell* next;
};

struct SvgRasterRow {
    SvgCell* first;
    SvgCell* last;
    std::int32_t leftCover;
    std::int32_t rightCover;
};

// A column's sums in the row being swept; it holds a value only while its bit in the
// renderer's columnBits is set.
struct SvgRasterSlot {
    std::int32_t area;
    std::int32_t cover;
};

// A box of four 16.16 values (x0, y0, x1, y1) with flags; an empty box has x0 = 0x7FFFFFFF.
struct SvgBox {
    SvgFixed x0, y0, x1, y1;
    std::uint32_t flags;
};

struct SvgRenderer {
    SvgSurface* surface;
    SvgArena* arena;
    SvgArena* secondArena;
    void* owner;

    SvgFixed clip[4];  // left, top, right, bottom
    std::uint8_t clipValid;
    std::int32_t clipColumnMin, clipColumnMax, clipRowMin, clipRowMax;

    std::uint8_t fillKind, strokeKind;
    std::uint32_t fillColour, strokeColour;
    const void* fillPaint;
    const void* strokePaint;
    std::uint8_t fillOpacity, strokeOpacity;
    std::uint8_t evenOdd;
    SvgFixed strokeWidth;
    std::uint8_t paintLock;
    std::uint8_t options[3];
    std::uint8_t lineCap, lineJoin;
    SvgFixed miterLimit;
    const SvgFixed* dashes;
    std::uint32_t dashCount;
    SvgFixed dashOffset;
    std::uint8_t nonScaling;
    std::uint8_t shapeMode;

    // The paint the rasteriser is finished with.
    std::uint8_t paintKind;
    std::uint32_t paintColour;
    const void* paintRecord;
    std::uint8_t paintOpacity;

    SvgMatrix transform;

    std::uint8_t measure;          // 1: shape boxes are merged into measuredBox
    std::uint8_t paintSuppressed;  // measuring only
    std::uint8_t hitTest;
    std::int32_t hitX, hitY;
    std::uint8_t hitResult;
    // Hit test inside a text: the element whose glyphs are being drawn, and the one a hit
    // landed on last.
    const void* hitPart;
    const void* hitPartFound;
    std::uint8_t curveFlag;
    SvgFixed measuredBox[4];  // min x, max x, min y, max y
    std::uint8_t flags;       // kRendererOverflow

    // Outline boxes: user-space bounds collected instead of drawing, and the stroke-aware
    // device box of the shape drawn (or only computed, in box-only mode).
    std::uint8_t collectBounds;
    SvgFixed bounds[4];  // x0, y0, x1, y1
    std::uint8_t wantDeviceBox;
    std::uint8_t boxOnly;
    SvgBox shapeBox;

    // Scanline tables, sized for the surface.
    std::int32_t tableWidth, tableHeight;
    SvgRasterRow* rows;
    SvgRasterSlot* slots;
    std::uint64_t* columnBits;  // one bit a slot: set while the row being swept uses it
    SvgCell pool[kRasterPoolCells];

    std::uint8_t* table;  // 12800 bytes from the second arena
    SvgPool* blocks;

    // The fast picture rows the sweeps use; null: the ones chosen for this processor.
    const SvgImageRows* imageRows;
};

SvgRenderer* svgRendererCreate(SvgArena* arena, SvgArena* secondArena, SvgSurface* surface);
bool svgRendererResize(SvgRenderer* renderer, std::int32_t width, std::int32_t height);
void svgRendererDestroy(SvgRenderer* renderer);

// box: left, top, right, bottom in 16.16.
void svgRendererSetClip(SvgRenderer* renderer, const SvgFixed box[4]);
void svgRendererGetClip(const SvgRenderer* renderer, std::int32_t out[4]);
void svgRendererSetFillPaint(SvgRenderer* renderer, std::int32_t type);
void svgRendererSetStrokePaint(SvgRenderer* renderer, std::int32_t type);
std::int32_t svgRendererGetFillPaint(const SvgRenderer* renderer);
std::int32_t svgRendererGetStrokePaint(const SvgRenderer* renderer);
void svgRendererSetFillColour(SvgRenderer* renderer, std::uint32_t colour);
void svgRendererSetStrokeColour(SvgRenderer* renderer, std::uint32_t colour);
void svgRendererSetStrokeWidth(SvgRenderer* renderer, SvgFixed width);
// Selects the fill or the stroke as the paint the next finish uses.
void svgRendererSelectFill(SvgRenderer* renderer);
void svgRendererSelectStroke(SvgRenderer* renderer);

// The current transform and the context's view.
void svgRendererSetTransform(SvgRenderer* renderer, const SvgContext* context);
void svgViewReset(SvgContext* context);
void svgViewSave(SvgContext* context);
void svgViewRestore(SvgContext* context);

void svgBoxUnion(SvgBox* accumulator, const SvgBox* element);

// Mapping through the current transform; a saturated coordinate raises kRendererOverflow.
bool svgRendererMapPoint(SvgRenderer* renderer, SvgFixed x, SvgFixed y, SvgFixed* outX, SvgFixed* outY);
void svgRendererMapPoints(SvgRenderer* renderer, const SvgFixed* in, SvgFixed* out, std::uint32_t n);
void svgRendererMapPointToDevice(SvgRenderer* renderer, SvgFixed x, SvgFixed y, std::int32_t* outX,
                                 std::int32_t* outY);
SvgFixed svgRendererMapLengthX(const SvgRenderer* renderer, SvgFixed length);
SvgFixed svgRendererMapLengthY(const SvgRenderer* renderer, SvgFixed length);
bool svgRendererUnmapPoint(const SvgRenderer* renderer, SvgFixed x, SvgFixed y, SvgFixed* outX,
                           SvgFixed* outY);
void svgRendererBBoxMatrix(const SvgRenderer* renderer, const SvgBox* box, SvgMatrix* out);
void svgRendererApplyViewBox(SvgRenderer* renderer, SvgFixed vx, SvgFixed vy, SvgFixed vw, SvgFixed vh,
                             SvgFixed bx, SvgFixed by, SvgFixed bw, SvgFixed bh, std::uint32_t align);
void svgRendererMapRect(SvgRenderer* renderer, SvgFixed x, SvgFixed y, SvgFixed w, SvgFixed h, SvgBox* box,
                        SvgFixed corners[8]);
void svgRendererDeviceBox(SvgRenderer* renderer, SvgFixed x0, SvgFixed y0, SvgFixed x1, SvgFixed y1,
                          SvgBox* box, bool miter);

struct SvgHandlerTable;
// Registers SET_FRAME_BUFFER and SET_ALPHA_MODE with the engine's handler table.
bool svgRendererRegisterHandlers(SvgHandlerTable* table);

}  // namespace kel::svg
