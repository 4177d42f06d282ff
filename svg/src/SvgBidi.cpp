/*
 * Turns a line of text from logical into visual order. svgBidiReorder copies the text, asks
 * svgBidiResolve for one embedding level per character, then lets svgBidiReverseByLevels flip
 * sequences in place. Resolving takes two passes: the first finds the paragraph direction and
 * whether any work is needed, the second applies explicit codes, drops them, and hands each
 * stretch of equal level to resolveRun. Classes come from binary searches of sorted range tables,
 * and scratch memory comes from the caller's arena and is returned before the functions end.
 */
#include "SvgBidi.h"

#include <cstring>

#include "SvgArena.h"

namespace kel::svg {

const std::uint16_t svgBidiClassWords[21] = {
    0x110, 0x111, 0x113, 0x1010, 0x1011, 0x5010, 0x5011, 0x1020, 0x220, 0x222, 0x8420,
    0x420, 0x424, 0x20,  0x828,  0x2840, 0x2840, 0x848,  0x40,   0x20,  0x21,
};

// The search keeps the half-open interval from low to high, so a count of 0 answers null at once.
// Both ends of a range are inclusive, and the table must be sorted without overlaps or a match can
// be missed.
const std::uint16_t* svgRangeFind(std::uint32_t count, const std::uint16_t (*table)[3], std::uint32_t code) {
    std::uint32_t low = 0, high = count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (code < table[middle][0])
            high = middle;
        else if (code > table[middle][1])
            low = middle + 1;
        else
            return table[middle];
    }
    return nullptr;
}

// For 0x30A5 the search tries entry 6 (0xFF01), then 3 (0x3400), then 1 (0x3041), and lands on
// entry 2, which gives class 9. A new range must be inserted in code order.
std::uint8_t svgCjkClassOf(std::uint32_t code) {
    static constexpr std::uint16_t kCjkRanges[][3] = {
        {0x3000, 0x303F, 10}, {0x3041, 0x309F, 8}, {0x30A0, 0x30FF, 9}, {0x3400, 0x4DB5, 1},
        {0x4E00, 0x9FA5, 1},  {0xF900, 0xFA2D, 1}, {0xFF01, 0xFF5E, 2}, {0xFF61, 0xFF64, 3},
        {0xFF65, 0xFF9F, 4},  {0xFFA0, 0xFFDC, 5}, {0xFFE0, 0xFFE6, 6}, {0xFFE8, 0xFFEE, 7}};
    const std::uint16_t* range = svgRangeFind(sizeof kCjkRanges / sizeof kCjkRanges[0], kCjkRanges, code);
    return range != nullptr ? static_cast<std::uint8_t>(range[2]) : 0;
}

// A code in no range counts as a left-to-right letter, so the table needs no entries for that
// class.
SvgBidiClass svgBidiClassIndexOf(std::uint32_t code) {
    const std::uint16_t* range = svgRangeFind(svgBidiRangesCount, svgBidiRanges, code);
    return range != nullptr ? static_cast<SvgBidiClass>(range[2]) : kBidiL;
}

std::uint16_t svgBidiClassOf(std::uint32_t code) {
    return svgBidiClassWords[svgBidiClassIndexOf(code)];
}

namespace {

bool isNeutral(std::uint8_t c) {
    return c == kBidiB || c == kBidiS || c == kBidiWS || c == kBidiON;
}
// Odd levels run right to left and even levels left to right. Everything here that picks a
// direction from a level rests on this parity.
std::uint8_t directionOf(std::uint8_t level) {
    return (level & 1) ? kBidiR : kBidiL;
}

// The weak, neutral and implicit rules over one level run: `t` holds the run's classes (after
// the explicit rules), sos and eos the directions at its ends.
void resolveRun(std::uint8_t* t, std::uint32_t count, std::uint8_t level, std::uint8_t sos, std::uint8_t eos,
                std::uint8_t* runLevels) {
    // W1: a non-spacing mark takes the class of the character before it.
    for (std::uint32_t j = 0; j < count; ++j)
        if (t[j] == kBidiNSM) t[j] = j == 0 ? sos : t[j - 1];
    // W2: European numbers after Arabic letters are Arabic numbers; W3: AL becomes R.
    std::uint8_t strong = sos;
    // Must run before AL is rewritten to R, since only AL turns later European numbers into Arabic
    // ones. For AL EN R EN the first number becomes AN and the second stays EN.
    for (std::uint32_t j = 0; j < count; ++j) {
        if (t[j] == kBidiL || t[j] == kBidiR || t[j] == kBidiAL)
            strong = t[j];
        else if (t[j] == kBidiEN && strong == kBidiAL)
            t[j] = kBidiAN;
    }
    for (std::uint32_t j = 0; j < count; ++j)
        if (t[j] == kBidiAL) t[j] = kBidiR;
    // W4: one separator between two numbers of a kind joins them.
    for (std::uint32_t j = 1; j + 1 < count; ++j) {
        // ES joins only European numbers, while CS joins either kind when both sides agree.
        // Changes are made in place: in EN CS EN CS EN both separators become EN, but in EN CS CS
        // EN neither has numbers on both sides, so both end as neutrals.
        if (t[j] == kBidiES && t[j - 1] == kBidiEN && t[j + 1] == kBidiEN)
            t[j] = kBidiEN;
        else if (t[j] == kBidiCS && t[j - 1] == t[j + 1] && (t[j - 1] == kBidiEN || t[j - 1] == kBidiAN))
            t[j] = t[j - 1];
    }
    // W5: terminators next to European numbers are numbers; W6: other separators are neutral.
    for (std::uint32_t j = 0; j < count;) {
        if (t[j] != kBidiET) {
            ++j;
            continue;
        }
        std::uint32_t e = j;
        while (e < count && t[e] == kBidiET) ++e;
        // The whole sequence of terminators is judged at once, so one number at either end
        // converts all of it: ET ET EN becomes EN EN EN.
        const bool number = (j > 0 && t[j - 1] == kBidiEN) || (e < count && t[e] == kBidiEN);
        for (std::uint32_t k = j; k < e; ++k) t[k] = number ? kBidiEN : kBidiON;
        j = e;
    }
    for (std::uint32_t j = 0; j < count; ++j)
        if (t[j] == kBidiES || t[j] == kBidiCS || t[j] == kBidiET) t[j] = kBidiON;
    // W7: European numbers in left-to-right context are left-to-right.
    strong = sos;
    // AL is already R here, so only L and R can change the context. At level 0, digits after Latin
    // letters become L and keep level 0 instead of rising to 2.
    for (std::uint32_t j = 0; j < count; ++j) {
        if (t[j] == kBidiL || t[j] == kBidiR)
            strong = t[j];
        else if (t[j] == kBidiEN && strong == kBidiL)
            t[j] = kBidiL;
    }
    // N1, N2: neutrals between text of one direction (numbers counting as R) take it, others
    // the embedding direction.
    auto side = [](std::uint8_t c) { return static_cast<std::uint8_t>(c == kBidiL ? kBidiL : kBidiR); };
    for (std::uint32_t j = 0; j < count;) {
        if (!isNeutral(t[j])) {
            ++j;
            continue;
        }
        std::uint32_t e = j;
        while (e < count && isNeutral(t[e])) ++e;
        const std::uint8_t before = j == 0 ? sos : side(t[j - 1]);
        const std::uint8_t after = e == count ? eos : side(t[e]);
        // The ends of the run stand in for missing neighbours. A space between R and EN becomes R
        // because numbers count as R, while one between L and R becomes L at level 0 and R at
        // level 1.
        const std::uint8_t resolved = before == after ? before : directionOf(level);
        for (std::uint32_t k = j; k < e; ++k) t[k] = resolved;
        j = e;
    }
    // I1, I2.
    for (std::uint32_t j = 0; j < count; ++j) {
        std::uint8_t l = level;
        // Each character moves to the nearest higher level of its own parity, with numbers always
        // on an even one. At level 0, R gives 1 and numbers give 2; at level 1, L and numbers give
        // 2 and R stays at 1.
        if ((level & 1) == 0) {
            if (t[j] == kBidiR)
                l = static_cast<std::uint8_t>(level + 1);
            else if (t[j] == kBidiEN || t[j] == kBidiAN)
                l = static_cast<std::uint8_t>(level + 2);
        } else if (t[j] == kBidiL || t[j] == kBidiEN || t[j] == kBidiAN) {
            l = static_cast<std::uint8_t>(level + 1);
        }
        runLevels[j] = l;
    }
}

}  // namespace

bool svgBidiResolve(SvgArena* arena, const SvgChar* text, std::uint32_t n, std::uint8_t paragraph,
                    std::uint8_t* levels, std::uint8_t* maxLevel) {
    std::uint8_t base = 0;
    bool needed = false;
    bool baseFound = (paragraph & kBidiDirectionGiven) != 0;
    // A given direction is taken from bit 0 alone, and the letters of the text can then no longer
    // change it.
    if (baseFound) base = paragraph & 1;
    for (std::uint32_t i = 0; i < n; ++i) {
        const SvgBidiClass c = svgBidiClassIndexOf(text[i]);
        if (c == kBidiR || c == kBidiAL || c == kBidiAN || c == kBidiRLE || c == kBidiRLO) needed = true;
        if (!baseFound && (c == kBidiL || c == kBidiR || c == kBidiAL)) {
            base = c == kBidiL ? 0 : 1;
            baseFound = true;
        }
    }
    *maxLevel = base;
    // Filled before any early return, so the caller has usable levels even when the answer is
    // false.
    if (n != 0) std::memset(levels, base, n);
    // Without right-to-left letters, numbers or embeddings every level stays even and the
    // order is the logical one.
    if (!needed && base == 0) return false;
    // Per kept character: its class, then its position (the explicit codes are left out).
    auto* classes = static_cast<std::uint8_t*>(svgArenaAlloc(arena, std::int64_t{n} * 2));
    auto* kept = static_cast<std::uint32_t*>(svgArenaAlloc(arena, std::int64_t{n} * 4));
    if (classes == nullptr || kept == nullptr) {
        svgArenaFree(arena, classes);
        svgArenaFree(arena, kept);
        return false;
    }
    // The second half of the classes block, so freeing classes frees both.
    std::uint8_t* runLevels = classes + n;

    // X1-X9: explicit embeddings and overrides, at most kBidiMaxLevel deep.
    struct Entry {
        std::uint8_t level, override;
    };
    // Every push raises the level by at least 1 and levels stop at 20, so at most 20 entries are
    // in use.
    constexpr std::uint32_t kStack = 22;
    Entry stack[kStack];
    std::uint32_t depth = 0, overflow = 0, count = 0;
    std::uint8_t level = base, override = kBidiON;
    for (std::uint32_t i = 0; i < n; ++i) {
        const SvgBidiClass c = svgBidiClassIndexOf(text[i]);
        // Relies on LRE, RLE, LRO and RLO being adjacent in SvgBidiClass.
        if (c >= kBidiLRE && c <= kBidiRLO) {
            const bool odd = c == kBidiRLE || c == kBidiRLO;
            // The next higher level of the wanted parity: for right-to-left 0 gives 1 and 1 gives
            // 3, for left-to-right both 0 and 1 give 2.
            const std::uint8_t next = odd ? static_cast<std::uint8_t>((level + 1) | 1)
                                          : static_cast<std::uint8_t>((level + 2) & ~1);
            // After one code overflows, later ones are counted too, even if they would fit. Each
            // PDF then cancels the overflowed codes first, which keeps it paired with its own
            // opening code.
            if (next > kBidiMaxLevel || depth >= kStack || overflow != 0) {
                ++overflow;
            } else {
                stack[depth++] = {level, override};
                level = next;
                override = static_cast<std::uint8_t>(c == kBidiLRO   ? kBidiL
                                                     : c == kBidiRLO ? kBidiR
                                                                     : kBidiON);
            }
            // 0xFF marks a removed character until the last loop. Resolved levels stay at 22 or
            // below, so it can't be mistaken for one.
            levels[i] = 0xFF;
        } else if (c == kBidiPDF) {
            if (overflow != 0) {
                --overflow;
            } else if (depth != 0) {
                --depth;
                level = stack[depth].level;
                override = stack[depth].override;
            }
            levels[i] = 0xFF;
        } else if (c == kBidiBN) {
            levels[i] = 0xFF;
        } else {
            levels[i] = level;
            // An active override replaces the character's own class, so digits under RLO are
            // resolved as R.
            classes[count] = override != kBidiON ? override : static_cast<std::uint8_t>(c);
            kept[count++] = i;
        }
    }

    // The level runs of the kept characters, each with the directions at its ends.
    for (std::uint32_t a = 0; a < count;) {
        // Runs are formed over kept characters only, so text of equal level on both sides of a
        // removed code is resolved as one run.
        const std::uint8_t runLevel = levels[kept[a]];
        std::uint32_t b = a;
        while (b + 1 < count && levels[kept[b + 1]] == runLevel) ++b;
        const std::uint8_t before = a == 0 ? base : levels[kept[a - 1]];
        const std::uint8_t after = b + 1 == count ? base : levels[kept[b + 1]];
        // The higher of two adjoining levels sets the direction at their border: a level 0 run
        // next to a level 1 run sees R there. Results go to runLevels because the next run still
        // needs the explicit levels of this one.
        resolveRun(classes + a, b - a + 1, runLevel, directionOf(runLevel > before ? runLevel : before),
                   directionOf(runLevel > after ? runLevel : after), runLevels + a);
        a = b + 1;
    }
    std::uint8_t largest = base;
    for (std::uint32_t k = 0; k < count; ++k) {
        levels[kept[k]] = runLevels[k];
        if (runLevels[k] > largest) largest = runLevels[k];
    }
    // The removed codes go with the character before them.
    std::uint8_t previous = base;
    // Codes at the very start have no character before them and take the paragraph level.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (levels[i] == 0xFF)
            levels[i] = previous;
        else
            previous = levels[i];
    }
    svgArenaFree(arena, classes);
    svgArenaFree(arena, kept);
    *maxLevel = largest;
    return true;
}

void svgBidiReverseByLevels(const std::uint8_t* levels, std::uint32_t n, std::uint8_t maxLevel, SvgChar* text,
                            std::uint32_t* indices) {
    // Going from high to low restores nested text: for levels 1 1 2 2, k = 2 flips the last two
    // and k = 1 flips all four, so logical 0 1 2 3 becomes 2 3 1 0.
    for (std::uint32_t k = maxLevel; k >= 1; --k) {
        for (std::uint32_t i = 0; i < n;) {
            if (levels[i] < k) {
                ++i;
                continue;
            }
            std::uint32_t e = i;
            while (e < n && levels[e] >= k) ++e;
            for (std::uint32_t x = i, y = e - 1; x < y; ++x, --y) {
                if (text != nullptr) {
                    const SvgChar s = text[x];
                    text[x] = text[y];
                    text[y] = s;
                }
                if (indices != nullptr) {
                    const std::uint32_t s = indices[x];
                    indices[x] = indices[y];
                    indices[y] = s;
                }
            }
            i = e;
        }
    }
}

bool svgBidiReorder(SvgArena* arena, const SvgChar* text, std::uint32_t n, std::uint8_t paragraph,
                    SvgChar* outText, std::uint32_t* outIndices) {
    // The copy requires that text and outText don't overlap. Resolving reads text, so the levels
    // always belong to the logical order.
    if (outText != nullptr && n != 0) std::memcpy(outText, text, std::size_t{n} * sizeof(SvgChar));
    if (outIndices != nullptr)
        for (std::uint32_t i = 0; i < n; ++i) outIndices[i] = i;
    if (n == 0) return true;
    auto* levels = static_cast<std::uint8_t*>(svgArenaAlloc(arena, n));
    if (levels == nullptr) return false;
    std::uint8_t maxLevel = 0;
    const bool reorder = svgBidiResolve(arena, text, n, paragraph, levels, &maxLevel);
    // A false from svgBidiResolve can mean either nothing to reorder or no memory, so the arena's
    // failed flag tells them apart.
    const bool failed = svgArenaFailed(arena);
    if (reorder) svgBidiReverseByLevels(levels, n, maxLevel, outText, outIndices);
    svgArenaFree(arena, levels);
    return !failed;
}

}  // namespace kel::svg
