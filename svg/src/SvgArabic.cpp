/*
 * Replaces Arabic letters by the presentation forms that fit their neighbours. svgArabicShape
 * walks the text once, takes each code's joining type from a range table and looks past
 * transparent marks for the letter on either side. Which sides join gives a form index, which
 * picks a column in the table of forms; a lam directly before an alef goes through the ligature
 * table first.
 */
#include "SvgArabic.h"

#include "SvgBidi.h"

namespace kel::svg {

std::uint8_t svgArabicJoiningOf(std::uint32_t code) {
    const std::uint16_t* range = svgRangeFind(svgArabicJoiningRangesCount, svgArabicJoiningRanges, code);
    return range != nullptr ? static_cast<std::uint8_t>(range[2]) : 0;
}

std::uint32_t svgIsArabicBlock(std::uint32_t code) {
    return (code >> 8) == 0x06 ? (code >> 8) | 1 : 0;
}

// The binary search needs the rows in ascending order of their first entry. The forms follow it in
// index order, so form 3 reads row[4].
SvgChar svgArabicForm(SvgChar code, std::uint8_t form) {
    std::uint32_t low = 0, high = svgArabicFormRowsCount;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const std::uint16_t* row = svgArabicFormRows[middle];
        if (row[0] == code) {
            const std::uint16_t shaped = row[1 + (form & 3)];
            return shaped != 0 ? static_cast<SvgChar>(shaped) : code;
        }
        if (row[0] < code)
            low = middle + 1;
        else
            high = middle;
    }
    return code;
}

// Only bit 0 of the form counts: a lam joined from before reads column 3, otherwise column 2.
SvgChar svgLamAlef(SvgChar alef, std::uint8_t form) {
    for (std::uint32_t i = 0; i < svgLamAlefRowsCount; ++i)
        if (svgLamAlefRows[i][0] == alef) return static_cast<SvgChar>(svgLamAlefRows[i][(form & 1) ? 3 : 2]);
    return 0;
}

void svgArabicShape(const SvgChar* text, const std::uint8_t* levels, std::uint32_t n, SvgChar* out,
                    std::uint8_t* forms) {
    auto levelOf = [&](std::uint32_t i) { return levels != nullptr ? levels[i] : std::uint8_t{0}; };
    auto base = [](std::uint8_t type) { return static_cast<std::uint8_t>(type & 7); };
    // The last letter that is not transparent, read before `out` may have replaced it.
    std::uint8_t previousType = 0;
    // n stands for no letter yet.
    std::uint32_t previous = n;
    for (std::uint32_t i = 0; i < n; ++i) {
        const SvgChar code = text[i];
        const std::uint8_t type = svgArabicJoiningOf(code);
        if (forms != nullptr) forms[i] = kFormIsolated;
        if (base(type) == kJoinTransparent) {
            out[i] = code;
            continue;
        }
        const bool prevJoins = previous != n && levelOf(previous) == levelOf(i) &&
                               base(previousType) == kJoinDual &&
                               (base(type) == kJoinRight || base(type) == kJoinDual);
        std::uint32_t next = i + 1;
        // Marks do not break a join, so they are skipped; a change of level ends the search and
        // leaves type 0.
        while (next < n && levelOf(next) == levelOf(i) &&
               base(svgArabicJoiningOf(text[next])) == kJoinTransparent)
            ++next;
        const std::uint8_t nextType =
            next < n && levelOf(next) == levelOf(i) ? svgArabicJoiningOf(text[next]) : 0;
        const bool nextJoins =
            base(type) == kJoinDual && (base(nextType) == kJoinRight || base(nextType) == kJoinDual);
        previous = i;
        previousType = type;
        // With a mark in between, next is i + 2 and both letters are shaped separately.
        if ((type & kJoinLamMark) && next == i + 1 && (nextType & kJoinAlefMark)) {
            const SvgChar ligature = svgLamAlef(text[next], prevJoins ? kFormFinal : kFormIsolated);
            if (ligature != 0) {
                out[i] = ligature;
                out[next] = kShapeRemoved;
                if (forms != nullptr) {
                    forms[i] = prevJoins ? kFormFinal : kFormIsolated;
                    forms[next] = kFormIsolated;
                }
                // The ligature ends in the alef, which joins nothing after it.
                previous = next;
                previousType = nextType;
                // The loop's increment then passes the alef, so its kShapeRemoved is not
                // overwritten.
                i = next;
                continue;
            }
        }
        if (base(type) != kJoinRight && base(type) != kJoinDual) {
            out[i] = code;
            continue;
        }
        // Three dual-joining letters standing alone get 2, 3 and 1.
        const std::uint8_t form = static_cast<std::uint8_t>((prevJoins ? 1 : 0) | (nextJoins ? 2 : 0));
        out[i] = svgArabicForm(code, form);
        if (forms != nullptr) forms[i] = form;
    }
}

}  // namespace kel::svg
