#pragma once
// Arabic shaping: joining types and the contextual presentation forms of Arabic letters, with
// the lam-alef ligatures. Letters join only with neighbours at the same embedding level.

#include <cstdint>

#include "SvgString.h"

namespace kel::svg {

// Joining types: 1 right-joining, 2 dual-joining, 4 transparent; alef and lam carry marks.
inline constexpr std::uint8_t kJoinRight = 1;
inline constexpr std::uint8_t kJoinDual = 2;
inline constexpr std::uint8_t kJoinTransparent = 4;
inline constexpr std::uint8_t kJoinAlefMark = 16;
inline constexpr std::uint8_t kJoinLamMark = 32;

// Form indices: bit 0 the previous letter joins this one, bit 1 this one joins the next.
inline constexpr std::uint8_t kFormIsolated = 0;
inline constexpr std::uint8_t kFormFinal = 1;
inline constexpr std::uint8_t kFormInitial = 2;
inline constexpr std::uint8_t kFormMedial = 3;

// A code that the shaper leaves out (the alef of a lam-alef ligature).
inline constexpr SvgChar kShapeRemoved = 0xFFFF;

std::uint8_t svgArabicJoiningOf(std::uint32_t code);
// The code's high byte with bit 0 set when it lies in U+0600-U+06FF, else 0.
std::uint32_t svgIsArabicBlock(std::uint32_t code);
// The presentation form for the form index, or the code itself when it has none.
SvgChar svgArabicForm(SvgChar code, std::uint8_t form);
// The isolated (form 0) or final (form 1) lam-alef ligature, or 0 when `alef` has none.
SvgChar svgLamAlef(SvgChar alef, std::uint8_t form);

// Shapes `text` in logical order into `out` (n units; may be `text` itself): each joining
// letter takes its contextual form; a lam followed by an alef becomes the ligature at the
// lam's place and kShapeRemoved at the alef's. `levels` (may be null) keeps letters at
// different embedding levels apart; `forms` (may be null) receives each letter's form index.
void svgArabicShape(const SvgChar* text, const std::uint8_t* levels, std::uint32_t n, SvgChar* out,
                    std::uint8_t* forms);

}  // namespace kel::svg
