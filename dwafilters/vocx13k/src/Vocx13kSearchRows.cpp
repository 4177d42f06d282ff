#include "Vocx13kSearchRows.h"

#include "base/CpuFeatures.h"

namespace kel::vocx13k {

namespace {

#include "Vocx13kSearchRowsCode.h"

constexpr SearchRows kPortable{filterStep, correlate, correlateAndSquare};

}  // namespace

const SearchRows& portableSearchRows() {
    return kPortable;
}

const SearchRows& searchRows() {
    static const SearchRows& chosen =
        base::cpuFeatures().avx2 && vectorSearchRows() != nullptr ? *vectorSearchRows() : kPortable;
    return chosen;
}

}  // namespace kel::vocx13k
