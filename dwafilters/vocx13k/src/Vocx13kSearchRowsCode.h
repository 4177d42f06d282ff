// The code of the search rows, compiled once for the portable build and once for 256-bit
// vectors; each file includes it inside an unnamed namespace and it uses no library template,
// so neither build's functions can stand in for the other's.
// Included by Vocx13kSearchRows.cpp and Vocx13kSearchRowsAvx2.cpp only.

void filterStep(float* __restrict row, const float* __restrict previous, const float* __restrict excitation,
                float h, int count) {
    for (int i = 1; i < count; ++i) row[i] = previous[i - 1] + excitation[i] * h;
}

void shift(float* __restrict row, const float* __restrict previous, int count) {
    for (int i = 1; i < count; ++i) row[i] = previous[i - 1] + 0.0f;
}

void accumulate(float* __restrict sum, float x, const float* __restrict row, int count) {
    for (int i = 0; i < count; ++i) sum[i] += x * row[i];
}

void accumulateSquares(float* __restrict sum, const float* __restrict row, int count) {
    for (int i = 0; i < count; ++i) sum[i] += row[i] * row[i];
}
