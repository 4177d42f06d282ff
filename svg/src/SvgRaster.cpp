#include "SvgRaster.h"

#include <algorithm>
#include <bit>
#include <initializer_list>

#include "SvgArena.h"
#include "SvgMatrixMap.h"
#include "SvgPaintSweep.h"

namespace kel::svg {

// Coverage to alpha: curve A lifts faint coverage (shapes and text), curve B darkens it.
const std::uint8_t svgCoverageCurveA[256] = {
    0,   2,   5,   7,   9,   10,  12,  14,  15,  17,  18,  20,  21,  23,  24,  26,  27,  28,  30,  31,
    33,  34,  35,  36,  38,  39,  40,  42,  43,  44,  45,  46,  48,  49,  50,  51,  52,  54,  55,  56,
    57,  58,  59,  61,  62,  63,  64,  65,  66,  67,  68,  70,  71,  72,  73,  74,  75,  76,  77,  78,
    79,  80,  81,  82,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,
    100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119,
    120, 121, 122, 123, 124, 125, 126, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138,
    139, 140, 141, 142, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 153, 154, 155, 156,
    157, 158, 159, 160, 161, 162, 162, 163, 164, 165, 166, 167, 168, 169, 170, 170, 171, 172, 173, 174,
    175, 176, 177, 178, 178, 179, 180, 181, 182, 183, 184, 185, 185, 186, 187, 188, 189, 190, 191, 191,
    192, 193, 194, 195, 196, 197, 197, 198, 199, 200, 201, 202, 203, 203, 204, 205, 206, 207, 208, 208,
    209, 210, 211, 212, 213, 214, 214, 215, 216, 217, 218, 219, 219, 220, 221, 222, 223, 224, 224, 225,
    226, 227, 228, 228, 229, 230, 231, 232, 233, 233, 234, 235, 236, 237, 237, 238, 239, 240, 241, 242,
    242, 243, 244, 245, 246, 246, 247, 248, 249, 250, 250, 251, 252, 253, 254, 255,
};

const std::uint8_t svgCoverageCurveB[256] = {
    0,   0,   1,   1,   2,   2,   3,   4,   4,   5,   5,   6,   7,   7,   8,   8,   9,   10,  10,  11,
    11,  12,  13,  13,  14,  14,  15,  16,  16,  17,  18,  18,  19,  19,  20,  21,  21,  22,  22,  23,
    24,  24,  25,  25,  26,  27,  27,  28,  29,  29,  30,  30,  31,  32,  32,  33,  34,  34,  35,  36,
    36,  37,  37,  38,  39,  39,  40,  41,  41,  42,  43,  43,  44,  45,  45,  46,  47,  47,  48,  49,
    49,  50,  51,  51,  52,  53,  53,  54,  55,  55,  56,  57,  57,  58,  59,  60,  60,  61,  62,  62,
    63,  64,  65,  65,  66,  67,  68,  68,  69,  70,  71,  71,  72,  73,  74,  74,  75,  76,  77,  78,
    78,  79,  80,  81,  82,  83,  83,  84,  85,  86,  87,  88,  89,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 114, 115,
    116, 117, 118, 119, 120, 121, 122, 123, 124, 126, 127, 128, 129, 130, 131, 132, 134, 135, 136, 137,
    139, 140, 141, 142, 144, 145, 146, 147, 149, 150, 151, 153, 154, 155, 157, 158, 159, 161, 162, 164,
    165, 166, 168, 169, 171, 172, 174, 175, 177, 178, 180, 181, 183, 184, 186, 188, 189, 191, 192, 194,
    195, 197, 199, 200, 202, 204, 205, 207, 209, 210, 212, 214, 215, 217, 219, 220, 222, 224, 225, 227,
    229, 230, 232, 234, 236, 237, 239, 241, 242, 244, 246, 248, 249, 251, 253, 255,
};

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b) != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    return a - floorDiv(a, b) * b;
}

void rasterEmptyBox(SvgFixed box[4]) {
    box[0] = box[2] = kBoxEmptyLow;
    box[1] = box[3] = kBoxEmptyHigh;
}

void clearCell(SvgCell* cell, std::int32_t column) {
    cell->column = column;
    cell->cover = 0;
    cell->area = 0;
    cell->next = nullptr;
}

// The next store slot for the current cell: pool cells first, then overflow blocks.
SvgCell* freshCell(SvgRasterizer* r) {
    if (r->poolCount + 1 < kRasterPoolCells) return &r->renderer->pool[++r->poolCount];
    if (r->nextFree == r->blockEnd) {
        SvgRasterBlock* block = r->spare;
        if (block != nullptr) {
            r->spare = block->next;
        } else {
            block = static_cast<SvgRasterBlock*>(svgArenaAlloc(r->arena, sizeof(SvgRasterBlock)));
            if (block == nullptr) return nullptr;
        }
        block->next = r->blocks;
        r->blocks = block;
        r->nextFree = block->cells;
        r->blockEnd = block->cells + kRasterBlockCells;
    }
    return r->nextFree++;
}

// Appends the current cell to its row (or folds it into the row's side covers).
void recordCell(SvgRasterizer* r) {
    SvgCell* cell = r->cell;
    std::int32_t row = r->cellRow;
    if (r->outsideClip) {
        if (row < r->rowMin || row > r->rowMax) return;
        if (cell->column < r->columnMin) {
            r->rows[row].leftCover += cell->cover;
            r->pending = 1;
            return;
        }
        if (cell->column > r->columnMax) {
            r->rows[row].rightCover += cell->cover;
            r->pending = 1;
            return;
        }
    }
    SvgCell* next = freshCell(r);
    if (next == nullptr) {
        r->outOfMemory = 1;
        return;
    }
    SvgRasterRow& list = r->rows[row];
    cell->next = nullptr;
    if (list.last != nullptr) {
        list.last->next = cell;
    } else {
        list.first = cell;
    }
    list.last = cell;
    r->pending = 1;
    r->cell = next;
}

void setCell(SvgRasterizer* r, std::int32_t column, std::int32_t row) {
    SvgCell* cell = r->cell;
    if (cell->column == column && r->cellRow == row) return;
    if (cell->cover != 0 || cell->area != 0) {
        recordCell(r);
        if (r->outOfMemory) return;
    }
    clearCell(r->cell, column);
    r->cellRow = row;
}

// One piece of an edge within pixel row ey, from (x1, sub-row y1) to (x2, sub-row y2).
void renderRowSegment(SvgRasterizer* r, std::int32_t ey, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                      std::int32_t y2) {
    std::int32_t ex1 = x1 >> 8;
    std::int32_t ex2 = x2 >> 8;
    std::int32_t fx1 = x1 & 255;
    std::int32_t fx2 = x2 & 255;
    // A row outside the clip rows keeps nothing; the current cell only moves on.
    if (y1 == y2 || (r->outsideClip && (ey < r->rowMin || ey > r->rowMax))) {
        setCell(r, ex2, ey);
        return;
    }
    if (ex1 == ex2) {
        std::int32_t delta = y2 - y1;
        r->cell->cover += delta;
        r->cell->area += (fx1 + fx2) * delta;
        return;
    }
    std::int32_t first = 256;
    std::int32_t incr = 1;
    std::int64_t d0 = 256 - fx1;
    std::int64_t dx = std::int64_t{x2} - x1;
    std::int64_t dy = std::int64_t{y2} - y1;
    if (dx < 0) {
        d0 = fx1;
        first = 0;
        incr = -1;
        dx = -dx;
    }
    // After crossing k column boundaries the edge is at sub-row y1 + floor((d0 + 256 (k - 1)) dy / dx).
    std::int64_t p = d0 * dy;
    auto delta = static_cast<std::int32_t>(floorDiv(p, dx));
    std::int64_t mod = floorMod(p, dx);
    r->cell->area += (fx1 + first) * delta;
    r->cell->cover += delta;
    std::int32_t column = ex1 + incr;
    std::int32_t y = y1 + delta;
    if (r->outsideClip && column != ex2) {
        // Whole cells before the clip columns only add to the row's side cover: they are skipped.
        std::int32_t target = column;
        if (incr > 0 && column < r->columnMin) target = ex2 < r->columnMin ? ex2 : r->columnMin;
        if (incr < 0 && column > r->columnMax) target = ex2 > r->columnMax ? ex2 : r->columnMax;
        if (target != column) {
            std::int64_t crossings = incr > 0 ? target - ex1 : ex1 - target;
            std::int64_t q = (d0 + 256 * (crossings - 1)) * dy;
            auto yTarget = static_cast<std::int32_t>(y1 + floorDiv(q, dx));
            mod = floorMod(q, dx);
            SvgRasterRow& row = r->rows[ey];
            (incr > 0 ? row.leftCover : row.rightCover) += yTarget - y;
            r->pending = 1;
            y = yTarget;
            column = target;
        }
    }
    setCell(r, column, ey);
    if (r->outOfMemory) return;
    if (column != ex2) {
        std::int64_t q = 256 * dy;
        auto lift = static_cast<std::int32_t>(floorDiv(q, dx));
        std::int64_t rem = floorMod(q, dx);
        mod -= dx;
        while (column != ex2) {
            if (r->outsideClip && (incr > 0 ? column > r->columnMax : column < r->columnMin)) {
                // The rest lies beyond the clip columns: only its cover counts.
                SvgRasterRow& row = r->rows[ey];
                (incr > 0 ? row.rightCover : row.leftCover) += y2 - y;
                r->pending = 1;
                setCell(r, ex2, ey);
                return;
            }
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dx;
                ++delta;
            }
            r->cell->area += 256 * delta;
            r->cell->cover += delta;
            y += delta;
            column += incr;
            setCell(r, column, ey);
            if (r->outOfMemory) return;
        }
    }
    std::int32_t last = y2 - y;
    r->cell->area += (fx2 + 256 - first) * last;
    r->cell->cover += last;
}

// An edge between two 24.8 points. Rows outside the clip rows are not walked: where an
// edge enters them the walk starts with the state it would have had there.
void renderLine(SvgRasterizer* r, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    std::int32_t ey1 = y1 >> 8;
    std::int32_t ey2 = y2 >> 8;
    std::int32_t fy1 = y1 & 255;
    std::int32_t fy2 = y2 & 255;
    if (r->outsideClip) {
        std::int32_t low = ey1 < ey2 ? ey1 : ey2;
        std::int32_t high = ey1 < ey2 ? ey2 : ey1;
        if (high < r->rowMin || low > r->rowMax) {
            setCell(r, x2 >> 8, ey2);
            return;
        }
    }
    if (ey1 == ey2) {
        renderRowSegment(r, ey1, x1, fy1, x2, fy2);
        return;
    }
    std::int64_t dx = std::int64_t{x2} - x1;
    std::int64_t dy = std::int64_t{y2} - y1;
    std::int32_t first = 256;
    std::int32_t incr = 1;
    if (dy < 0) {
        first = 0;
        incr = -1;
        dy = -dy;
    }
    // Rows of this edge that can hold visible cells.
    std::int32_t enter = ey1;
    std::int32_t leave = ey2;
    if (r->outsideClip) {
        if (incr > 0) {
            if (enter < r->rowMin) enter = r->rowMin;
            if (leave > r->rowMax) leave = r->rowMax + 1;
        } else {
            if (enter > r->rowMax) enter = r->rowMax;
            if (leave < r->rowMin) leave = r->rowMin - 1;
        }
    }

    if (dx >= -4 && dx <= 4) {
        // Drawn as vertical at x1.
        std::int32_t ex = x1 >> 8;
        std::int32_t twoFx = (x1 & 255) << 1;
        std::int32_t ey = ey1;
        if (enter == ey1) {
            std::int32_t delta = first - fy1;
            r->cell->cover += delta;
            r->cell->area += twoFx * delta;
            ey += incr;
        } else {
            ey = enter;
        }
        setCell(r, ex, ey);
        if (r->outOfMemory) return;
        std::int32_t delta = first + first - 256;
        std::int32_t area = twoFx * delta;
        while (ey != ey2 && ey != leave) {
            r->cell->cover = delta;
            r->cell->area = area;
            ey += incr;
            setCell(r, ex, ey);
            if (r->outOfMemory) return;
        }
        if (ey != ey2) {
            setCell(r, x2 >> 8, ey2);
            return;
        }
        delta = fy2 - 256 + first;
        r->cell->cover += delta;
        r->cell->area += twoFx * delta;
        // The next edge starts at x2, which may lie in the neighbouring column.
        setCell(r, x2 >> 8, ey2);
        return;
    }

    // After crossing j row boundaries the edge is at x1 + floor((d0 + 256 (j - 1)) dx / dy).
    std::int64_t d0 = incr > 0 ? 256 - fy1 : fy1;
    std::int32_t ey = ey1;
    std::int64_t xFrom = 0;
    std::int64_t mod = 0;
    if (enter == ey1) {
        std::int64_t p = d0 * dx;
        xFrom = x1 + floorDiv(p, dy);
        mod = floorMod(p, dy);
        renderRowSegment(r, ey1, x1, fy1, static_cast<std::int32_t>(xFrom), first);
        if (r->outOfMemory) return;
        ey += incr;
    } else {
        std::int64_t crossings = incr > 0 ? enter - ey1 : ey1 - enter;
        std::int64_t p = (d0 + 256 * (crossings - 1)) * dx;
        xFrom = x1 + floorDiv(p, dy);
        mod = floorMod(p, dy);
        ey = enter;
    }
    setCell(r, static_cast<std::int32_t>(xFrom >> 8), ey);
    if (r->outOfMemory) return;
    if (ey != ey2 && ey != leave) {
        std::int64_t p = 256 * dx;
        std::int64_t lift = floorDiv(p, dy);
        std::int64_t rem = floorMod(p, dy);
        mod -= dy;
        while (ey != ey2 && ey != leave) {
            std::int64_t delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dy;
                ++delta;
            }
            std::int64_t xTo = xFrom + delta;
            renderRowSegment(r, ey, static_cast<std::int32_t>(xFrom), 256 - first,
                             static_cast<std::int32_t>(xTo), first);
            if (r->outOfMemory) return;
            xFrom = xTo;
            ey += incr;
            setCell(r, static_cast<std::int32_t>(xFrom >> 8), ey);
            if (r->outOfMemory) return;
        }
    }
    if (ey != ey2) {
        setCell(r, x2 >> 8, ey2);
        return;
    }
    renderRowSegment(r, ey, static_cast<std::int32_t>(xFrom), 256 - first, x2, fy2);
}

bool outsideInterior(const SvgRasterizer* r, std::int32_t column, std::int32_t row) {
    return column - 1 < r->columnMin || column > r->columnMax || row - 1 < r->rowMin || row > r->rowMax;
}

void extendBox(SvgFixed box[4], SvgFixed x, SvgFixed y) {
    if (x < box[0]) box[0] = x;
    if (x > box[1]) box[1] = x;
    if (y < box[2]) box[2] = y;
    if (y > box[3]) box[3] = y;
}

std::uint32_t coverageOf(std::int64_t value, bool evenOdd) {
    std::uint64_t c = static_cast<std::uint64_t>(value < 0 ? -value : value);
    if (evenOdd) {
        c &= 511;
        if (c > 256) c = 512 - c;
    }
    return c > 255 ? 255u : static_cast<std::uint32_t>(c);
}

void addToSlot(SvgRenderer* renderer, std::int32_t column, std::int32_t area, std::int32_t cover) {
    SvgRasterSlot& slot = renderer->slots[column];
    std::uint64_t& word = renderer->columnBits[column >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (column & 63);
    if (word & bit) {
        slot.area += area;
        slot.cover += cover;
    } else {
        word |= bit;
        slot.area = area;
        slot.cover = cover;
    }
}

// Sweeps the shape's rows: painter.cell(x, coverage) for a cell pixel and
// painter.span(x0, x1, coverage) for a run, after painter.row(y). Every visited row is left empty.
template <typename Painter>
void sweep(SvgRasterizer* r, Painter& painter) {
    SvgRenderer* renderer = r->renderer;
    bool evenOdd = (r->flags & kRasterEvenOdd) != 0;
    std::int32_t first = r->box[2] >> 16;
    std::int32_t last = r->box[3] >> 16;
    if (first < r->rowMin) first = r->rowMin;
    if (last > r->rowMax) last = r->rowMax;
    for (std::int32_t y = first; y <= last; ++y) {
        SvgRasterRow& row = r->rows[y];
        if (row.first == nullptr && row.leftCover == 0 && row.rightCover == 0) continue;
        std::int32_t low = 32767;
        std::int32_t high = 0;
        // Every column given a slot, the side covers' too: their bits are cleared at the end.
        std::int32_t usedLow = 32767;
        std::int32_t usedHigh = -1;
        for (SvgCell* cell = row.first; cell != nullptr; cell = cell->next) {
            addToSlot(renderer, cell->column, cell->area, cell->cover);
            if (cell->column < low) low = cell->column;
            if (cell->column > high) high = cell->column;
        }
        usedLow = low;
        usedHigh = high;
        if (row.leftCover != 0) {
            addToSlot(renderer, r->columnMin, 0, row.leftCover);
            low = r->columnMin;
            if (low < usedLow) usedLow = low;
            if (low > usedHigh) usedHigh = low;
        }
        if (row.rightCover != 0) {
            addToSlot(renderer, r->columnMax + 1, 0, row.rightCover);
            high = r->columnMax + 1;
            if (high < usedLow) usedLow = high;
            if (high > usedHigh) usedHigh = high;
        }
        row.first = row.last = nullptr;
        row.leftCover = row.rightCover = 0;
        std::uint64_t* bits = renderer->columnBits;
        if (high < low || usedLow < low || usedHigh > high) {
            // Columns the sweep below does not visit: they are given up unpainted.
            for (std::int32_t w = usedLow >> 6; w <= usedHigh >> 6; ++w) {
                if (w < (low >> 6) || w > (high >> 6) || high < low) bits[w] = 0;
            }
            if (high < low) continue;
        }
        painter.row(y);
        // The row's columns in order, straight from their bits; each word is left empty.
        const SvgRasterSlot* slots = renderer->slots;
        std::int64_t cover = 0;
        std::int32_t spanStart = low;
        const std::int32_t lowWord = low >> 6;
        const std::int32_t highWord = high >> 6;
        for (std::int32_t w = lowWord; w <= highWord; ++w) {
            std::uint64_t word = bits[w];
            if (word == 0) continue;
            bits[w] = 0;
            if (w == lowWord) word &= ~std::uint64_t{0} << (low & 63);
            if (w == highWord) word &= ~std::uint64_t{0} >> (63 - (high & 63));
            while (word != 0) {
                const std::int32_t x = (w << 6) + std::countr_zero(word);
                word &= word - 1;
                const SvgRasterSlot& slot = slots[x];
                if (x > spanStart && cover != 0) {
                    std::uint32_t c = coverageOf(cover, evenOdd);
                    if (c != 0) painter.span(spanStart, x - 1, c);
                }
                cover += slot.cover;
                if (slot.area != 0) {
                    std::uint32_t c = coverageOf((cover * 512 - slot.area) >> 9, evenOdd);
                    if (c != 0) painter.cell(x, c);
                    spanStart = x + 1;
                } else {
                    spanStart = x;
                }
            }
        }
    }
    r->pending = 0;
}

struct ClearPainter {
    void row(std::int32_t) {}
    void cell(std::int32_t, std::uint32_t) {}
    void span(std::int32_t, std::int32_t, std::uint32_t) {}
};

struct SinkPainter {
    const SvgCoverageSink* sink;
    std::int32_t y;
    void row(std::int32_t row) { y = row; }
    void cell(std::int32_t x, std::uint32_t c) { sink->span(sink->user, y, x, x, c); }
    void span(std::int32_t x0, std::int32_t x1, std::uint32_t c) { sink->span(sink->user, y, x0, x1, c); }
};

struct HitPainter {
    const std::uint8_t* curve;
    std::int32_t hitX, hitY;
    std::int32_t y;
    bool hit;
    void row(std::int32_t row) { y = row; }
    void cell(std::int32_t x, std::uint32_t c) { span(x, x, c); }
    void span(std::int32_t x0, std::int32_t x1, std::uint32_t c) {
        if (y == hitY && hitX >= x0 && hitX <= x1 && curve[c] != 0) hit = true;
    }
};

// What the solid painters share: the frame's rows, the coverage curve, the colour and its
// opacity.
struct SolidRows {
    std::uint32_t* pixels;
    std::int64_t pitch;
    std::int32_t width;
    std::uint32_t* line;
    const std::uint8_t* curve;
    std::uint32_t colour;
    std::uint32_t opacity;

    void row(std::int32_t y) { line = pixels + y * pitch; }

    std::uint32_t scaled(std::uint32_t c) const {
        std::uint32_t alpha = curve[c];
        if (opacity != 255) alpha = (alpha * opacity * 257 + 255) >> 16;
        return alpha;
    }
};

// The colour mixed over an opaque pixel p at o / 256. p + (c - p) o / 256 rounded down is
// (c o + p (256 - o)) / 256, whose numerator stays within 16 bits a channel: red and blue mix in
// one product, green in another.
std::uint32_t mixOpaque(std::uint32_t p, std::uint32_t colour, std::uint32_t o) {
    if (p == colour) return p;
    std::uint32_t rest = 256 - o;
    std::uint32_t rb = (((colour & 0xFF00FFu) * o + (p & 0xFF00FFu) * rest) >> 8) & 0xFF00FFu;
    std::uint32_t g = (((colour & 0xFF00u) * o + (p & 0xFF00u) * rest) >> 8) & 0xFF00u;
    return 0xFF000000u | rb | g;
}

// Solid colour: plain or combined by XOR; clipped to the frame (the clip lies inside it).
struct SolidPainter : SolidRows {
    bool keepAlpha;
    bool combineXor;
    bool plain;

    void blend(std::uint32_t* pixel, std::uint32_t o) const {
        std::uint32_t p = *pixel;
        if (p == colour) return;
        if (!keepAlpha && !plain) {
            *pixel = mixOpaque(p, colour, o);
            return;
        }
        if (!keepAlpha) {
            std::uint32_t out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                auto cc = static_cast<std::int32_t>((colour >> shift) & 0xFF);
                auto pc = static_cast<std::int32_t>((p >> shift) & 0xFF);
                auto v = (((cc - pc) * static_cast<std::int32_t>(o)) >> 8) + pc;
                out |= static_cast<std::uint32_t>(v & 0xFF) << shift;
            }
            *pixel = out;
            return;
        }
        std::uint32_t z = ((colour >> 24) * o) >> 8;
        std::uint32_t a = p >> 24;
        std::uint32_t resultAlpha = z + a - ((z * a * 257 + 255) >> 16);
        if (resultAlpha == 0) return;
        std::uint32_t out = resultAlpha << 24;
        for (int shift = 0; shift < 24; shift += 8) {
            auto cc = static_cast<std::int32_t>((colour >> shift) & 0xFF);
            auto ap = static_cast<std::int32_t>(a * ((p >> shift) & 0xFF));
            auto v = (ap + (cc - (ap >> 8)) * static_cast<std::int32_t>(z)) /
                     static_cast<std::int32_t>(resultAlpha);
            if (v < 0) v = 0;
            if (v > 255) v = 255;
            out |= static_cast<std::uint32_t>(v) << shift;
        }
        *pixel = out;
    }

    void put(std::int32_t x, std::uint32_t alpha) const {
        if (combineXor) {
            line[x] ^= colour;
        } else if (alpha == 255) {
            line[x] = colour;
        } else {
            blend(&line[x], alpha);
        }
    }

    void cell(std::int32_t x, std::uint32_t c) {
        if (x < 0 || x >= width) return;
        std::uint32_t alpha = scaled(c);
        if (alpha != 0) put(x, alpha);
    }

    void span(std::int32_t x0, std::int32_t x1, std::uint32_t c) {
        if (x0 < 0) x0 = 0;
        if (x1 >= width) x1 = width - 1;
        if (x0 > x1) return;
        std::uint32_t alpha = scaled(c);
        if (alpha == 0) return;
        if (combineXor) {
            for (std::int32_t x = x0; x <= x1; ++x) line[x] ^= colour;
        } else if (alpha == 255) {
            std::fill(line + x0, line + x1 + 1, colour);
        } else {
            for (std::int32_t x = x0; x <= x1; ++x) blend(&line[x], alpha);
        }
    }
};

// The common case of SolidPainter on its own: a frame without alpha, the colour mixed over
// it (no XOR, not the plain paths), with nothing left to decide per pixel.
struct OpaqueSolidPainter : SolidRows {
    void cell(std::int32_t x, std::uint32_t c) {
        if (x < 0 || x >= width) return;
        std::uint32_t alpha = scaled(c);
        if (alpha == 255) {
            line[x] = colour;
        } else if (alpha != 0) {
            line[x] = mixOpaque(line[x], colour, alpha);
        }
    }

    void span(std::int32_t x0, std::int32_t x1, std::uint32_t c) {
        if (x0 < 0) x0 = 0;
        if (x1 >= width) x1 = width - 1;
        if (x0 > x1) return;
        std::uint32_t alpha = scaled(c);
        if (alpha == 255) {
            std::fill(line + x0, line + x1 + 1, colour);
        } else if (alpha != 0) {
            for (std::int32_t x = x0; x <= x1; ++x) line[x] = mixOpaque(line[x], colour, alpha);
        }
    }
};

void clearRows(SvgRasterizer* r) {
    ClearPainter painter;
    r->heldCount = 0;
    r->heldMoves = 0;
    if (r->box[2] == kBoxEmptyLow) {
        for (std::int32_t y = r->rowMin; y <= r->rowMax; ++y) r->rows[y] = SvgRasterRow{};
        r->pending = 0;
        return;
    }
    sweep(r, painter);
}

void lineTo(SvgRasterizer* r, SvgFixed x, SvgFixed y);

void closeSubpath(SvgRasterizer* r) {
    if (r->flags & kRasterOpen) lineTo(r, r->startX, r->startY);
}

// The cells of a move to (x, y), its checks and box done.
void moveCells(SvgRasterizer* r, SvgFixed x, SvgFixed y) {
    closeSubpath(r);
    if (r->outOfMemory) return;
    setCell(r, x >> 16, y >> 16);
    r->lastX = x >> 8;
    r->lastY = y >> 8;
    r->outsideClip = 0;
    r->startX = x;
    r->startY = y;
}

// The cells of a line to (x, y), its checks and box done.
void lineCells(SvgRasterizer* r, SvgFixed x, SvgFixed y) {
    std::int32_t nx = x >> 8;
    std::int32_t ny = y >> 8;
    if (outsideInterior(r, x >> 16, y >> 16) || outsideInterior(r, r->lastX >> 8, r->lastY >> 8))
        r->outsideClip = 1;
    renderLine(r, r->lastX, r->lastY, nx, ny);
    r->lastX = nx;
    r->lastY = ny;
    r->flags |= kRasterOpen;
}

// Whether a move may start a held shape: nothing is drawn into the rows yet.
bool mayHold(const SvgRasterizer* r) {
    return r->plainPaths == 0 && r->heldCount == 0 && !(r->flags & kRasterOpen) && !r->pending &&
           r->poolCount == 0 && r->cell->cover == 0 && r->cell->area == 0;
}

// Gives the held points their cells, as the moves and lines would have made them.
void releaseHeld(SvgRasterizer* r) {
    const std::uint8_t count = r->heldCount;
    const std::uint32_t moves = r->heldMoves;
    if (count == 0) return;
    r->heldCount = 0;
    r->heldMoves = 0;
    for (std::uint8_t i = 0; i < count; ++i) {
        if (r->outOfMemory) return;
        if (moves & (std::uint32_t{1} << i)) {
            moveCells(r, r->held[2 * i], r->held[2 * i + 1]);
        } else {
            lineCells(r, r->held[2 * i], r->held[2 * i + 1]);
        }
    }
}

// Holds a point while there is room; false when the held points got their cells instead.
bool hold(SvgRasterizer* r, SvgFixed x, SvgFixed y, bool move) {
    if (r->heldCount == kRasterHeldPoints) {
        releaseHeld(r);
        return false;
    }
    r->held[2 * r->heldCount] = x;
    r->held[2 * r->heldCount + 1] = y;
    if (move) r->heldMoves |= std::uint32_t{1} << r->heldCount;
    ++r->heldCount;
    return true;
}

// Extends the shape's box by the point of a move or line; false when the point makes no cells:
// the renderer overflowed (the box left as it is), or the paint is suppressed or memory ran out
// (the held points given their cells first).
bool boxPoint(SvgRasterizer* r, SvgFixed x, SvgFixed y) {
    const SvgRenderer* renderer = r->renderer;
    if (renderer->flags & kRendererOverflow) return false;
    extendBox(r->box, x, y);
    if (renderer->paintSuppressed || r->outOfMemory) {
        releaseHeld(r);
        return false;
    }
    return true;
}

void lineTo(SvgRasterizer* r, SvgFixed x, SvgFixed y) {
    if (!boxPoint(r, x, y)) return;
    if (r->heldCount > 0) {
        // A slanted edge ends the wait at once.
        const SvgFixed* previous = r->held + 2 * (r->heldCount - 1);
        if (((previous[0] ^ x) >> 8) != 0 && ((previous[1] ^ y) >> 8) != 0) {
            releaseHeld(r);
        } else if (hold(r, x, y, false)) {
            return;
        }
        if (r->outOfMemory) return;
    }
    lineCells(r, x, y);
}

// Calls edge(x0, y0, x1, y1) in 24.8 for every edge of the held subpaths, each closed.
template <typename Edge>
void forEachHeldEdge(const SvgRasterizer* r, Edge&& edge) {
    std::int32_t start = 0;
    for (std::int32_t i = 0; i < r->heldCount; ++i) {
        const std::int32_t next = i + 1;
        const bool ends = next == r->heldCount || (r->heldMoves & (std::uint32_t{1} << next));
        const std::int32_t to = ends ? start : next;
        if (to != i)
            edge(r->held[2 * i] >> 8, r->held[2 * i + 1] >> 8, r->held[2 * to] >> 8,
                 r->held[2 * to + 1] >> 8);
        if (ends) start = next;
    }
}

// Whether every held edge is vertical or horizontal in 24.8: only the vertical ones deposit
// cover, the same in every cell of a row they cross.
bool heldIsRectilinear(const SvgRasterizer* r) {
    bool rectilinear = true;
    forEachHeldEdge(r, [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        if (x0 != x1 && y0 != y1) rectilinear = false;
    });
    return rectilinear;
}

// Sweeps a rectilinear held shape as sweep() would sweep its cells: per row, each vertical
// edge's cover and area in its column (folded into the side covers outside the clip columns),
// the columns in order.
template <typename Painter>
void sweepHeld(SvgRasterizer* r, Painter& painter) {
    struct Edge {
        std::int32_t x, top, bottom, sign;
    };
    Edge edges[kRasterHeldPoints];
    std::int32_t edgeCount = 0;
    std::int32_t first = 0x7FFFFFFF, last = -1;
    forEachHeldEdge(r, [&](std::int32_t x, std::int32_t y0, std::int32_t, std::int32_t y1) {
        if (y0 == y1) return;
        edges[edgeCount++] = y0 < y1 ? Edge{x, y0, y1, 1} : Edge{x, y1, y0, -1};
        first = std::min(first, std::min(y0, y1) >> 8);
        last = std::max(last, (std::max(y0, y1) - 1) >> 8);
    });
    const bool evenOdd = (r->flags & kRasterEvenOdd) != 0;
    first = std::max(first, r->rowMin);
    last = std::min(last, r->rowMax);
    // Rows where no edge starts, ends or covers part of the row repeat the row before them: the
    // calls of a row are worked out once for each band of such rows.
    struct Call {
        std::int32_t x0, x1;
        std::uint32_t c;
    };
    Call calls[2 * kRasterHeldPoints];
    for (std::int32_t y = first; y <= last;) {
        struct Slot {
            std::int32_t column, area, cover;
        };
        Slot slots[kRasterHeldPoints];  // each edge adds to one: its column's, or a side cover's
        std::int32_t slotCount = 0;
        std::int32_t leftCover = 0, rightCover = 0;
        std::int32_t low = 32767, high = 0;
        std::int32_t bandEnd = last;
        for (std::int32_t e = 0; e < edgeCount; ++e) {
            const Edge& edge = edges[e];
            const std::int32_t overlap = std::min(edge.bottom, (y + 1) * 256) - std::max(edge.top, y * 256);
            if (overlap <= 0) {
                // Above the edge the rows stay the same until it starts; below it, for good.
                if (y < edge.top >> 8) bandEnd = std::min(bandEnd, (edge.top >> 8) - 1);
                continue;
            }
            bandEnd = std::min(bandEnd, overlap == 256 ? (edge.bottom >> 8) - 1 : y);
            const std::int32_t delta = edge.sign * overlap;
            const std::int32_t column = edge.x >> 8;
            if (column < r->columnMin) {
                leftCover += delta;
                continue;
            }
            if (column > r->columnMax) {
                rightCover += delta;
                continue;
            }
            const std::int32_t area = 2 * (edge.x & 255) * delta;
            std::int32_t k = 0;
            while (k < slotCount && slots[k].column != column) ++k;
            if (k == slotCount) slots[slotCount++] = Slot{column, 0, 0};
            slots[k].area += area;
            slots[k].cover += delta;
            low = std::min(low, column);
            high = std::max(high, column);
        }
        const std::int32_t bandStart = y;
        y = bandEnd + 1;
        if (leftCover != 0) {
            std::int32_t k = 0;
            while (k < slotCount && slots[k].column != r->columnMin) ++k;
            if (k == slotCount) slots[slotCount++] = Slot{r->columnMin, 0, 0};
            slots[k].cover += leftCover;
            low = r->columnMin;
        }
        if (rightCover != 0) {
            std::int32_t k = 0;
            while (k < slotCount && slots[k].column != r->columnMax + 1) ++k;
            if (k == slotCount) slots[slotCount++] = Slot{r->columnMax + 1, 0, 0};
            slots[k].cover += rightCover;
            high = r->columnMax + 1;
        }
        if (slotCount == 0 || high < low) continue;
        for (std::int32_t k = 1; k < slotCount; ++k)
            for (std::int32_t m = k; m > 0 && slots[m - 1].column > slots[m].column; --m)
                std::swap(slots[m - 1], slots[m]);
        // A call with x1 below x0 is a cell at x0.
        std::int32_t callCount = 0;
        std::int64_t cover = 0;
        std::int32_t spanStart = low;
        for (std::int32_t k = 0; k < slotCount; ++k) {
            const std::int32_t x = slots[k].column;
            if (x < low || x > high) continue;
            if (x > spanStart && cover != 0) {
                std::uint32_t c = coverageOf(cover, evenOdd);
                if (c != 0) calls[callCount++] = Call{spanStart, x - 1, c};
            }
            cover += slots[k].cover;
            if (slots[k].area != 0) {
                std::uint32_t c = coverageOf((cover * 512 - slots[k].area) >> 9, evenOdd);
                if (c != 0) calls[callCount++] = Call{x, x - 1, c};
                spanStart = x + 1;
            } else {
                spanStart = x;
            }
        }
        for (std::int32_t row = bandStart; row <= bandEnd; ++row) {
            painter.row(row);
            for (std::int32_t k = 0; k < callCount; ++k) {
                if (calls[k].x1 < calls[k].x0) {
                    painter.cell(calls[k].x0, calls[k].c);
                } else {
                    painter.span(calls[k].x0, calls[k].x1, calls[k].c);
                }
            }
        }
    }
    r->heldCount = 0;
    r->heldMoves = 0;
}

// The shape's sweep: its held rectangle or its cells.
template <typename Painter>
void sweepShape(SvgRasterizer* r, Painter& painter) {
    if (r->heldCount > 0) {
        sweepHeld(r, painter);
    } else {
        sweep(r, painter);
    }
}

// Steps 1-5 of finishing; false when nothing is to be swept. A held shape stays held only
// where the caller sweeps it with sweepShape() and it is rectilinear.
bool finishCells(SvgRasterizer* r, bool keepHeld) {
    SvgRenderer* renderer = r->renderer;
    if (r->heldCount > 0 && !(keepHeld && heldIsRectilinear(r))) releaseHeld(r);
    if (!renderer->paintSuppressed && (r->flags & kRasterOpen)) {
        closeSubpath(r);
        r->flags &= ~kRasterOpen;
    }
    if (r->outOfMemory) return false;
    if (renderer->measure == 1) {
        if (r->box[0] != kBoxEmptyLow) {
            if (r->box[0] < r->unionBox[0]) r->unionBox[0] = r->box[0];
            if (r->box[1] > r->unionBox[1]) r->unionBox[1] = r->box[1];
            if (r->box[2] < r->unionBox[2]) r->unionBox[2] = r->box[2];
            if (r->box[3] > r->unionBox[3]) r->unionBox[3] = r->box[3];
        }
        for (int i = 0; i < 4; ++i) renderer->measuredBox[i] = r->unionBox[i];
        if (r->unionBox[0] == kBoxEmptyLow) rasterEmptyBox(renderer->measuredBox);
    }
    if (renderer->paintSuppressed) return false;
    if (r->cell->cover != 0 || r->cell->area != 0) {
        recordCell(r);
        if (r->outOfMemory) return false;
        clearCell(r->cell, 0);
    }
    if (renderer->flags & kRendererOverflow) {
        // A saturated point: the shape is not drawn, but its cells must not stay behind.
        clearRows(r);
        return false;
    }
    return true;
}

void beginShape(SvgRasterizer* r) {
    r->flags = 0;
    r->outsideClip = 0;
    r->poolCount = 0;
    r->cell = &r->renderer->pool[0];
    clearCell(r->cell, 0);
    r->cellRow = 0;
    r->lastX = r->lastY = 0;
    r->startX = r->startY = 0;
    r->heldCount = 0;
    r->heldMoves = 0;
    rasterEmptyBox(r->box);
}

}  // namespace

SvgRasterizer* svgRasterCreate(SvgArena* arena, SvgRenderer* renderer) {
    if (renderer == nullptr || renderer->rows == nullptr) return nullptr;
    auto* r = static_cast<SvgRasterizer*>(svgArenaCalloc(arena, sizeof(SvgRasterizer)));
    if (r == nullptr) return nullptr;
    r->arena = arena;
    r->renderer = renderer;
    r->rows = renderer->rows;
    r->columnMin = renderer->clipColumnMin;
    r->columnMax = renderer->clipColumnMax;
    r->rowMin = renderer->clipRowMin;
    r->rowMax = renderer->clipRowMax;
    if (!renderer->clipValid) {
        r->columnMin = r->rowMin = 0;
        r->columnMax = r->rowMax = -1;
    }
    beginShape(r);
    r->curve = renderer->curveFlag ? svgCoverageCurveA : svgCoverageCurveB;
    rasterEmptyBox(r->unionBox);
    return r;
}

void svgRasterReset(SvgRasterizer* raster) {
    if (raster->pending) clearRows(raster);
    // The rows are empty: every block's cells are free for the next shape.
    while (raster->blocks != nullptr) {
        SvgRasterBlock* next = raster->blocks->next;
        raster->blocks->next = raster->spare;
        raster->spare = raster->blocks;
        raster->blocks = next;
    }
    raster->nextFree = raster->blockEnd = nullptr;
    beginShape(raster);
    raster->curve = svgCoverageCurveB;
}

void svgRasterMoveTo(SvgRasterizer* raster, SvgFixed x, SvgFixed y) {
    SvgRasterizer* r = raster;
    if (!boxPoint(r, x, y)) return;
    if (r->heldCount > 0 ? hold(r, x, y, true) : mayHold(r) && hold(r, x, y, true)) return;
    if (r->outOfMemory) return;
    moveCells(r, x, y);
}

void svgRasterLineTo(SvgRasterizer* raster, SvgFixed x, SvgFixed y) {
    lineTo(raster, x, y);
}

void svgRasterPolygon(SvgRasterizer* raster, const SvgFixed* points, std::uint32_t count) {
    if (raster->outOfMemory || count == 0) return;
    svgRasterMoveTo(raster, points[0], points[1]);
    for (std::uint32_t i = 1; i < count; ++i) lineTo(raster, points[2 * i], points[2 * i + 1]);
}

void svgRasterFinish(SvgRasterizer* raster, std::uint8_t paintKind) {
    SvgRasterizer* r = raster;
    if (!finishCells(r, true)) return;
    SvgRenderer* renderer = r->renderer;
    if (renderer->hitTest) {
        HitPainter painter{r->curve, renderer->hitX, renderer->hitY, 0, false};
        sweepShape(r, painter);
        if (painter.hit) {
            renderer->hitResult |= 1;
            renderer->hitPartFound = renderer->hitPart;
        }
        return;
    }
    SvgSurface* surface = renderer->surface;
    bool solid = paintKind == kPaintSolid || paintKind == kPaintSolidElement || paintKind == kPaintXor;
    if (surface->pixels == nullptr) {
        clearRows(r);
        return;
    }
    if (!solid) {
        svgPaintSweep(r, paintKind);
        return;
    }
    const SolidRows rows{surface->pixels, surface->pixelsPerStride, surface->width,        surface->pixels,
                         r->curve,        renderer->paintColour,    renderer->paintOpacity};
    if (surface->format.keepAlpha == 0 && paintKind != kPaintXor && r->plainPaths == 0) {
        OpaqueSolidPainter painter{rows};
        sweepShape(r, painter);
        return;
    }
    SolidPainter painter{rows, surface->format.keepAlpha != 0, paintKind == kPaintXor, r->plainPaths != 0};
    sweepShape(r, painter);
}

void svgRasterFinishInto(SvgRasterizer* raster, const SvgCoverageSink* sink) {
    if (!finishCells(raster, true)) return;
    SinkPainter painter{sink, 0};
    sweepShape(raster, painter);
}

void svgRasterSweepInto(SvgRasterizer* raster, const SvgCoverageSink* sink) {
    if (sink == nullptr) {
        clearRows(raster);
        return;
    }
    SinkPainter painter{sink, 0};
    sweepShape(raster, painter);
}

void svgRasterDestroy(SvgRasterizer* raster) {
    if (raster == nullptr) return;
    if (raster->pending) {
        // Cells left in the rows (out of memory, or a shape never finished) would leak into the next shape.
        for (std::int32_t y = raster->rowMin; y <= raster->rowMax; ++y) raster->rows[y] = SvgRasterRow{};
    }
    for (SvgRasterBlock* list : {raster->blocks, raster->spare}) {
        while (list != nullptr) {
            SvgRasterBlock* next = list->next;
            svgArenaFree(raster->arena, list);
            list = next;
        }
    }
    svgArenaFree(raster->arena, raster);
}

}  // namespace kel::svg
