// The search rows built for 256-bit vectors: the same code as the portable rows, which becomes
// eight-lane code here (without fused multiply-add). The build compiles
// this file alone for AVX2 and it is used only when the processor has it.

#include "Vocx13kSearchRows.h"

namespace kel::vocx13k {

namespace {

#include "Vocx13kSearchRowsCode.h"

constexpr SearchRows kVector{filterStep, correlate, correlateAndSquare};

}  // namespace

const SearchRows* vectorSearchRows() {
    return &kVector;
}

}  // namespace kel::vocx13k
