/*
 * Gives linear gains for decibel values and a cosine table that is built on the first call and
 * shared by later ones.
 */
#include "Vocx13kTables.h"

#include <array>
#include <cassert>
#include <cmath>

namespace kel::vocx13k {

float gainFromDb(int db) {
    assert(db >= 0 && db <= 66);
    // 61 dB goes on to the formula below, where 1122.018 rounds to 1122.0.
    if (db <= 60) return kCodebookGainLinear[db];
    // Beyond the standard's table; no rate reaches these.
    return static_cast<float>(std::round(std::pow(10.0, db / 20.0) * 8.0) / 8.0);
}

const float* cosineTable() {
    static const std::array<float, 512> table = [] {
        std::array<float, 512> t{};
        for (int n = 0; n < 512; ++n) t[n] = static_cast<float>(std::cos(2.0 * M_PI * n / 512.0));
        return t;
    }();
    return table.data();
}

}  // namespace kel::vocx13k
