// The code of the fast picture row, compiled once for the portable build and once for 256-bit
// vectors; each file includes it inside an unnamed namespace and it uses no library template,
// so neither build's functions can stand in for the other's.
// Included by SvgImageRows.cpp and SvgImageRowsAvx2.cpp only.

// Axis-aligned, opaque, bilinear and fully covered: the picture rows of the frame row are fixed, so
// only the column moves. Gives what the general loop gives: each channel a + (b - a) f / 256 rounded
// down, down and then across, as the sweep's mix() does. The two picture rows are mixed once over the columns
// the frame row uses (when those are not many more than the frame row's pixels), then each pixel
// takes two neighbours of that row; the mixing runs over every channel of a chunk in plain byte
// loops that the compiler can run in vector registers (and in wider ones in the build for them).
bool imageRow(const SvgImagePaint* p, SvgImageColumns* table, std::uint32_t* line, std::int32_t x0,
              std::int32_t x1, std::int64_t u, std::int64_t v, std::int64_t du) {
    if (p->sampling != kSampleBilinear || p->hasAlpha || p->colourKey || p->ub != 0 || p->uc != 0)
        return false;
    const SvgSurface* picture = p->picture;
    const std::int64_t lastX = picture->width - 1, lastY = picture->height - 1;
    std::int64_t j = v >> 16;
    auto fy = static_cast<std::uint32_t>((v >> 8) & 255);
    if (j < 0) j = 0, fy = 0;
    if (j >= lastY) j = lastY, fy = 0;
    const std::uint32_t* top = picture->pixels + j * picture->pixelsPerStride;
    const std::uint32_t* bottom = fy != 0 ? top + picture->pixelsPerStride : top;
    // The columns depend on the row start only: rows that start alike share them.
    if (table == nullptr || x1 - x0 + 1 > table->capacity) return false;
    if (table->from != x0 || table->u != u || table->to < x1) {
        table->from = x0;
        table->to = x1;
        table->u = u;
        for (std::int32_t k = 0; k <= x1 - x0; ++k, u += du) {
            std::int64_t i = u >> 16;
            auto fx = static_cast<std::uint32_t>((u >> 8) & 255);
            if (i < 0) i = 0, fx = 0;
            if (i >= lastX) i = lastX, fx = 0;
            table->left[k] = static_cast<std::int32_t>(i);
            table->right[k] = static_cast<std::int32_t>(fx != 0 ? i + 1 : i);
            table->weight[k] = fx * 0x01010101u;
        }
    }
    const std::uint16_t down = static_cast<std::uint16_t>(fy), up = static_cast<std::uint16_t>(256 - fy);
    const std::int32_t count = x1 - x0 + 1;
    const std::int32_t lo = table->left[0] < table->left[count - 1] ? table->left[0] : table->left[count - 1];
    const std::int32_t hi =
        table->right[0] > table->right[count - 1] ? table->right[0] : table->right[count - 1];
    const std::int32_t used = hi - lo + 1;
    std::uint32_t* between = nullptr;
    if (used <= 2 * count + 16 && used <= table->betweenCapacity) {
        between = table->between;
        if (fy == 0) {
            std::memcpy(between, top + lo, static_cast<std::size_t>(used) * 4);
        } else {
            const auto* t8 = reinterpret_cast<const std::uint8_t*>(top + lo);
            const auto* b8 = reinterpret_cast<const std::uint8_t*>(bottom + lo);
            auto* m8 = reinterpret_cast<std::uint8_t*>(between);
            for (std::int32_t k = 0; k < 4 * used; ++k)
                m8[k] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(t8[k] * up + b8[k] * down) >> 8);
        }
    }
    constexpr std::int32_t kChunk = 128;
    alignas(16) std::uint32_t a[kChunk], b[kChunk], c[kChunk], d[kChunk], out[kChunk];
    for (std::int32_t start = x0; start <= x1; start += kChunk) {
        const std::int32_t n = x1 - start + 1 < kChunk ? x1 - start + 1 : kChunk;
        const std::int32_t* left = table->left + (start - x0);
        const std::int32_t* right = table->right + (start - x0);
        const auto* f8 = reinterpret_cast<const std::uint8_t*>(table->weight + (start - x0));
        const auto* a8 = reinterpret_cast<const std::uint8_t*>(a);
        const auto* b8 = reinterpret_cast<const std::uint8_t*>(b);
        auto* o8 = reinterpret_cast<std::uint8_t*>(out);
        if (between != nullptr) {
            for (std::int32_t k = 0; k < n; ++k) {
                a[k] = between[left[k] - lo];
                b[k] = between[right[k] - lo];
            }
        } else {
            for (std::int32_t k = 0; k < n; ++k) {
                a[k] = top[left[k]];
                b[k] = top[right[k]];
                c[k] = bottom[left[k]];
                d[k] = bottom[right[k]];
            }
            const auto* c8 = reinterpret_cast<const std::uint8_t*>(c);
            const auto* d8 = reinterpret_cast<const std::uint8_t*>(d);
            auto* am = reinterpret_cast<std::uint8_t*>(a);
            auto* bm = reinterpret_cast<std::uint8_t*>(b);
            for (std::int32_t k = 0; k < 4 * n; ++k) {
                am[k] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(a8[k] * up + c8[k] * down) >> 8);
                bm[k] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(b8[k] * up + d8[k] * down) >> 8);
            }
        }
        for (std::int32_t k = 0; k < 4 * n; ++k) {
            const std::uint16_t weight = f8[k], rest = static_cast<std::uint16_t>(256 - weight);
            o8[k] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(a8[k] * rest + b8[k] * weight) >> 8);
        }
        for (std::int32_t k = 0; k < n; ++k) line[start + k] = out[k] | 0xFF000000u;
    }
    return true;
}
