// The code of the JPEG stages, compiled once for the portable build and once for 256-bit
// vectors. Each file includes it inside an unnamed namespace, so neither build's functions can
// stand in for the other's; it uses no library template, whose shared copies could.
// Included by JpegStages.cpp and JpegStagesAvx2.cpp only.

inline std::int32_t clampTo(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// Zig-zag position to the transposed natural position (column * 8 + row).
struct TransposedOrder {
    std::uint8_t at[64];
};
constexpr TransposedOrder transposedOrder() {
    constexpr std::uint8_t natural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                          12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                          35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                          58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    TransposedOrder t{};
    for (int k = 0; k < 64; ++k)
        t.at[k] = static_cast<std::uint8_t>((natural[k] & 7) * 8 + (natural[k] >> 3));
    return t;
}
constexpr TransposedOrder kTransposed = transposedOrder();

// Bound on the transform's inputs and on the first pass's results. Valid data stays far inside
// (dequantised coefficients of 8-bit samples are below 4096), and below it no sum of the 32-bit
// arithmetic can overflow, whatever the coefficients and tables.
constexpr std::int32_t kTransformBound = 1 << 14;

// Eight 8-point islow transforms side by side: transform l reads d[i * 8 + l] and writes
// o[i * 8 + l], so every statement runs over eight independent lanes.
inline void idct8Lanes(const std::int32_t* d, std::int32_t* o) {
    for (int l = 0; l < 8; ++l) {
        std::int32_t z2 = d[16 + l], z3 = d[48 + l];
        std::int32_t z1 = (z2 + z3) * 4433;
        const std::int32_t t2 = z1 - z3 * 15137;
        const std::int32_t t3 = z1 + z2 * 6270;
        z2 = d[l];
        z3 = d[32 + l];
        const std::int32_t t0 = (z2 + z3) * 8192;
        const std::int32_t t1 = (z2 - z3) * 8192;
        const std::int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
        std::int32_t o0 = d[56 + l], o1 = d[40 + l], o2 = d[24 + l], o3 = d[8 + l];
        z1 = o0 + o3;
        z2 = o1 + o2;
        z3 = o0 + o2;
        std::int32_t z4 = o1 + o3;
        const std::int32_t z5 = (z3 + z4) * 9633;
        o0 *= 2446;
        o1 *= 16819;
        o2 *= 25172;
        o3 *= 12299;
        z1 *= -7373;
        z2 *= -20995;
        z3 = z3 * -16069 + z5;
        z4 = z4 * -3196 + z5;
        o0 += z1 + z3;
        o1 += z2 + z4;
        o2 += z2 + z3;
        o3 += z1 + z4;
        o[l] = t10 + o3;
        o[56 + l] = t10 - o3;
        o[8 + l] = t11 + o2;
        o[48 + l] = t11 - o2;
        o[16 + l] = t12 + o1;
        o[40 + l] = t12 - o1;
        o[24 + l] = t13 + o0;
        o[32 + l] = t13 - o0;
    }
}

void idct8x8(const std::int16_t* coefficients, const std::uint16_t* quantisation, std::uint8_t* out,
             std::size_t stride) {
    // IJG "islow" (Loeffler, Ligtenberg, Moschytz) with 13-bit constants and two extra pass bits;
    // rows first, then columns. The input is placed transposed so that the row pass, too, runs
    // over lanes; a row or column without AC terms gives the same result as the shortcut of its
    // DC value (times 4 in the first pass, (DC + 16) >> 5 in the second).
    // A block without AC terms is flat: both passes reduce to their DC shortcuts.
    std::int32_t ac = 0;
    for (int k = 1; k < 64; ++k) ac |= coefficients[k];
    if (ac == 0) {
        const std::int32_t dc = clampTo(std::int32_t{coefficients[0]} * std::int32_t{quantisation[0]},
                                        -kTransformBound, kTransformBound);
        const auto v = static_cast<std::uint8_t>(clampTo(((dc * 4 + 16) >> 5) + 128, 0, 255));
        for (int r = 0; r < 8; ++r) std::memset(out + r * stride, v, 8);
        return;
    }
    alignas(32) std::int32_t dequantised[64];
    for (int k = 0; k < 64; ++k) {
        // At most 32768 * 65535 in magnitude: the product fits 32 bits.
        const std::int32_t v = std::int32_t{coefficients[k]} * std::int32_t{quantisation[k]};
        dequantised[k] = clampTo(v, -kTransformBound, kTransformBound);
    }
    alignas(32) std::int32_t in[64];
    for (int k = 0; k < 64; ++k) in[kTransposed.at[k]] = dequantised[k];
    alignas(32) std::int32_t rowsOut[64];  // [column * 8 + row]
    idct8Lanes(in, rowsOut);
    alignas(32) std::int32_t work[64];  // [row * 8 + column]
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c)
            work[r * 8 + c] = clampTo((rowsOut[c * 8 + r] + 1024) >> 11, -kTransformBound, kTransformBound);
    }
    alignas(32) std::int32_t columnsOut[64];  // [row * 8 + column]
    idct8Lanes(work, columnsOut);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            out[r * stride + c] =
                static_cast<std::uint8_t>(clampTo(((columnsOut[r * 8 + c] + 131072) >> 18) + 128, 0, 255));
        }
    }
}

void yccRowToRgb(const std::uint8_t* __restrict y, const std::uint8_t* __restrict cb,
                 const std::uint8_t* __restrict cr, bool halfChroma, std::uint32_t width,
                 std::uint8_t* __restrict out) {
    constexpr std::size_t kBlock = 64;
    alignas(32) std::uint8_t blue[kBlock], red[kBlock];
    alignas(32) std::uint8_t outR[kBlock], outG[kBlock], outB[kBlock];
    for (std::size_t x = 0; x < width; x += kBlock) {
        const std::size_t n = width - x < kBlock ? width - x : kBlock;
        if (halfChroma) {
            const std::uint8_t* blueHalf = cb + x / 2;
            const std::uint8_t* redHalf = cr + x / 2;
            for (std::size_t i = 0; i < n; ++i) {
                blue[i] = blueHalf[i / 2];
                red[i] = redHalf[i / 2];
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                blue[i] = cb[x + i];
                red[i] = cr[x + i];
            }
        }
        const std::uint8_t* luma = y + x;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t l = luma[i], b = blue[i], r = red[i];
            outR[i] = static_cast<std::uint8_t>(clampTo(l + ((91882 * r - 11682187) >> 16), 0, 255));
            outG[i] = static_cast<std::uint8_t>(
                clampTo(l + ((2908403 - 22554 * b + 5967255 - 46802 * r) >> 16), 0, 255));
            outB[i] = static_cast<std::uint8_t>(clampTo(l + ((116130 * b - 14773807) >> 16), 0, 255));
        }
        std::uint8_t* row = out + 3 * x;
        for (std::size_t i = 0; i < n; ++i) {
            row[3 * i] = outR[i];
            row[3 * i + 1] = outG[i];
            row[3 * i + 2] = outB[i];
        }
    }
}
