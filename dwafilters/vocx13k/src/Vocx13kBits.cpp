/*
 * Moves codec parameters between the frame record and the bits of a packet, driven by one constant
 * table per rate. Entry i of a table names the parameter bit that travels as bit i after the rate
 * byte, counted from the top bit of each byte. Packing and unpacking walk the same table and find
 * the parameter through the same lookup, so a change to a table changes both directions at once.
 * The bit order is the transmitted format, in which the bits of one parameter may lie far apart.
 */
#include "Vocx13kBits.h"

#include <cstring>

namespace kel::vocx13k {
namespace {

// kZero marks filler bits, sent as 0 and ignored on reading. kSeed bits come from the encoder's
// random state and have no code of their own in the frame.
enum BitKind : uint8_t { kZero, kLsp, kPitchGain, kPitchLag, kPitchFrac, kCbGain, kCbIndex, kCbSign, kSeed };

// One packet bit: the parameter it belongs to, the parameter's position and the bit number.
struct BitField {
    BitKind kind;
    uint8_t position;
    // Bit 0 is the least significant.
    uint8_t bit;
};

// The first 16 bits are four seed bits, ten LSP bits and two gain bits; four filler bits follow. A
// seed bit at stream position i carries bit 15 - i of the random state (positions 0, 4, 8 and 12
// carry bits 15, 11, 7 and 3). It therefore lands on the same bit number in the 16-bit seed that
// the decoder reads from these two bytes.
constexpr BitField kEighthBits[20] = {
    {kSeed, 0, 15},  {kLsp, 0, 0},  {kLsp, 1, 0},  {kLsp, 2, 0},  {kSeed, 0, 11},
    {kLsp, 3, 0},    {kLsp, 4, 0},  {kLsp, 5, 0},  {kSeed, 0, 7}, {kLsp, 6, 0},
    {kLsp, 7, 0},    {kLsp, 8, 0},  {kSeed, 0, 3}, {kLsp, 9, 0},  {kCbGain, 0, 1},
    {kCbGain, 0, 0}, {kZero, 0, 0}, {kZero, 0, 0}, {kZero, 0, 0}, {kZero, 0, 0},
};

// 32 LSP bits, five gains of four bits and two filler bits make 54, so the packet needs 7 data
// bytes. The LSP codes have 6, 7, 7, 6 and 6 bits, which matches codebooks of 64, 128, 128, 64 and
// 64 entries, so every bit pattern is a valid index. The same 32 entries open the half-rate and
// full-rate tables. There is no pitch or codebook index at this rate.
constexpr BitField kQuarterBits[54] = {
    {kLsp, 2, 2},    {kLsp, 2, 1},    {kLsp, 2, 0},    {kLsp, 1, 6},    {kLsp, 1, 5},    {kLsp, 1, 4},
    {kLsp, 1, 3},    {kLsp, 1, 2},    {kLsp, 1, 1},    {kLsp, 1, 0},    {kLsp, 0, 5},    {kLsp, 0, 4},
    {kLsp, 0, 3},    {kLsp, 0, 2},    {kLsp, 0, 1},    {kLsp, 0, 0},    {kLsp, 4, 5},    {kLsp, 4, 4},
    {kLsp, 4, 3},    {kLsp, 4, 2},    {kLsp, 4, 1},    {kLsp, 4, 0},    {kLsp, 3, 5},    {kLsp, 3, 4},
    {kLsp, 3, 3},    {kLsp, 3, 2},    {kLsp, 3, 1},    {kLsp, 3, 0},    {kLsp, 2, 6},    {kLsp, 2, 5},
    {kLsp, 2, 4},    {kLsp, 2, 3},    {kCbGain, 3, 3}, {kCbGain, 3, 2}, {kCbGain, 3, 1}, {kCbGain, 3, 0},
    {kCbGain, 2, 3}, {kCbGain, 2, 2}, {kCbGain, 2, 1}, {kCbGain, 2, 0}, {kCbGain, 1, 3}, {kCbGain, 1, 2},
    {kCbGain, 1, 1}, {kCbGain, 1, 0}, {kCbGain, 0, 3}, {kCbGain, 0, 2}, {kCbGain, 0, 1}, {kCbGain, 0, 0},
    {kZero, 0, 0},   {kZero, 0, 0},   {kCbGain, 4, 3}, {kCbGain, 4, 2}, {kCbGain, 4, 1}, {kCbGain, 4, 0},
};

// 32 LSP bits, four pitch sets of 11 bits (half-sample flag, 7-bit lag, 3-bit gain) and four
// codebook sets of 12 (7-bit index, sign, 4-bit gain) make 124. Parameters are split up: bits 5 to
// 0 of the second lag are stream bits 48 to 53, in packet[7], while its bit 6 is stream bit 79,
// the last bit of packet[10].
constexpr BitField kHalfBits[124] = {
    {kLsp, 2, 2},       {kLsp, 2, 1},       {kLsp, 2, 0},       {kLsp, 1, 6},       {kLsp, 1, 5},
    {kLsp, 1, 4},       {kLsp, 1, 3},       {kLsp, 1, 2},       {kLsp, 1, 1},       {kLsp, 1, 0},
    {kLsp, 0, 5},       {kLsp, 0, 4},       {kLsp, 0, 3},       {kLsp, 0, 2},       {kLsp, 0, 1},
    {kLsp, 0, 0},       {kLsp, 4, 5},       {kLsp, 4, 4},       {kLsp, 4, 3},       {kLsp, 4, 2},
    {kLsp, 4, 1},       {kLsp, 4, 0},       {kLsp, 3, 5},       {kLsp, 3, 4},       {kLsp, 3, 3},
    {kLsp, 3, 2},       {kLsp, 3, 1},       {kLsp, 3, 0},       {kLsp, 2, 6},       {kLsp, 2, 5},
    {kLsp, 2, 4},       {kLsp, 2, 3},       {kCbSign, 0, 0},    {kCbGain, 0, 3},    {kCbGain, 0, 2},
    {kCbGain, 0, 1},    {kCbGain, 0, 0},    {kPitchFrac, 0, 0}, {kPitchLag, 0, 6},  {kPitchLag, 0, 5},
    {kPitchLag, 0, 4},  {kPitchLag, 0, 3},  {kPitchLag, 0, 2},  {kPitchLag, 0, 1},  {kPitchLag, 0, 0},
    {kPitchGain, 0, 2}, {kPitchGain, 0, 1}, {kPitchGain, 0, 0}, {kPitchLag, 1, 5},  {kPitchLag, 1, 4},
    {kPitchLag, 1, 3},  {kPitchLag, 1, 2},  {kPitchLag, 1, 1},  {kPitchLag, 1, 0},  {kPitchGain, 1, 2},
    {kPitchGain, 1, 1}, {kPitchGain, 1, 0}, {kCbIndex, 0, 6},   {kCbIndex, 0, 5},   {kCbIndex, 0, 4},
    {kCbIndex, 0, 3},   {kCbIndex, 0, 2},   {kCbIndex, 0, 1},   {kCbIndex, 0, 0},   {kPitchGain, 2, 1},
    {kPitchGain, 2, 0}, {kCbIndex, 1, 6},   {kCbIndex, 1, 5},   {kCbIndex, 1, 4},   {kCbIndex, 1, 3},
    {kCbIndex, 1, 2},   {kCbIndex, 1, 1},   {kCbIndex, 1, 0},   {kCbSign, 1, 0},    {kCbGain, 1, 3},
    {kCbGain, 1, 2},    {kCbGain, 1, 1},    {kCbGain, 1, 0},    {kPitchFrac, 1, 0}, {kPitchLag, 1, 6},
    {kCbIndex, 2, 1},   {kCbIndex, 2, 0},   {kCbSign, 2, 0},    {kCbGain, 2, 3},    {kCbGain, 2, 2},
    {kCbGain, 2, 1},    {kCbGain, 2, 0},    {kPitchFrac, 2, 0}, {kPitchLag, 2, 6},  {kPitchLag, 2, 5},
    {kPitchLag, 2, 4},  {kPitchLag, 2, 3},  {kPitchLag, 2, 2},  {kPitchLag, 2, 1},  {kPitchLag, 2, 0},
    {kPitchGain, 2, 2}, {kPitchFrac, 3, 0}, {kPitchLag, 3, 6},  {kPitchLag, 3, 5},  {kPitchLag, 3, 4},
    {kPitchLag, 3, 3},  {kPitchLag, 3, 2},  {kPitchLag, 3, 1},  {kPitchLag, 3, 0},  {kPitchGain, 3, 2},
    {kPitchGain, 3, 1}, {kPitchGain, 3, 0}, {kCbIndex, 2, 6},   {kCbIndex, 2, 5},   {kCbIndex, 2, 4},
    {kCbIndex, 2, 3},   {kCbIndex, 2, 2},   {kCbIndex, 3, 6},   {kCbIndex, 3, 5},   {kCbIndex, 3, 4},
    {kCbIndex, 3, 3},   {kCbIndex, 3, 2},   {kCbIndex, 3, 1},   {kCbIndex, 3, 0},   {kCbSign, 3, 0},
    {kCbGain, 3, 3},    {kCbGain, 3, 2},    {kCbGain, 3, 1},    {kCbGain, 3, 0},
};

// 32 LSP bits, 44 pitch bits, sixteen codebook sets and two filler bits make 266, which takes 34
// data bytes and leaves the last 6 bits at 0. Gains 3, 7, 11 and 15 have only three bits here, the
// other twelve have four, so the sets add up to 112 index, 16 sign and 60 gain bits. A value above
// 7 in one of those four gains would lose its top bit in packing.
constexpr BitField kFullBits[266] = {
    {kLsp, 2, 2},       {kLsp, 2, 1},       {kLsp, 2, 0},       {kLsp, 1, 6},       {kLsp, 1, 5},
    {kLsp, 1, 4},       {kLsp, 1, 3},       {kLsp, 1, 2},       {kLsp, 1, 1},       {kLsp, 1, 0},
    {kLsp, 0, 5},       {kLsp, 0, 4},       {kLsp, 0, 3},       {kLsp, 0, 2},       {kLsp, 0, 1},
    {kLsp, 0, 0},       {kLsp, 4, 5},       {kLsp, 4, 4},       {kLsp, 4, 3},       {kLsp, 4, 2},
    {kLsp, 4, 1},       {kLsp, 4, 0},       {kLsp, 3, 5},       {kLsp, 3, 4},       {kLsp, 3, 3},
    {kLsp, 3, 2},       {kLsp, 3, 1},       {kLsp, 3, 0},       {kLsp, 2, 6},       {kLsp, 2, 5},
    {kLsp, 2, 4},       {kLsp, 2, 3},       {kCbSign, 0, 0},    {kCbGain, 0, 3},    {kCbGain, 0, 2},
    {kCbGain, 0, 1},    {kCbGain, 0, 0},    {kPitchFrac, 0, 0}, {kPitchLag, 0, 6},  {kPitchLag, 0, 5},
    {kPitchLag, 0, 4},  {kPitchLag, 0, 3},  {kPitchLag, 0, 2},  {kPitchLag, 0, 1},  {kPitchLag, 0, 0},
    {kPitchGain, 0, 2}, {kPitchGain, 0, 1}, {kPitchGain, 0, 0}, {kCbIndex, 1, 3},   {kCbIndex, 1, 2},
    {kCbIndex, 1, 1},   {kCbIndex, 1, 0},   {kCbSign, 1, 0},    {kCbGain, 1, 3},    {kCbGain, 1, 2},
    {kCbGain, 1, 1},    {kCbGain, 1, 0},    {kCbIndex, 0, 6},   {kCbIndex, 0, 5},   {kCbIndex, 0, 4},
    {kCbIndex, 0, 3},   {kCbIndex, 0, 2},   {kCbIndex, 0, 1},   {kCbIndex, 0, 0},   {kCbGain, 3, 0},
    {kCbIndex, 2, 6},   {kCbIndex, 2, 5},   {kCbIndex, 2, 4},   {kCbIndex, 2, 3},   {kCbIndex, 2, 2},
    {kCbIndex, 2, 1},   {kCbIndex, 2, 0},   {kCbSign, 2, 0},    {kCbGain, 2, 3},    {kCbGain, 2, 2},
    {kCbGain, 2, 1},    {kCbGain, 2, 0},    {kCbIndex, 1, 6},   {kCbIndex, 1, 5},   {kCbIndex, 1, 4},
    {kPitchLag, 1, 2},  {kPitchLag, 1, 1},  {kPitchLag, 1, 0},  {kPitchGain, 1, 2}, {kPitchGain, 1, 1},
    {kPitchGain, 1, 0}, {kCbIndex, 3, 6},   {kCbIndex, 3, 5},   {kCbIndex, 3, 4},   {kCbIndex, 3, 3},
    {kCbIndex, 3, 2},   {kCbIndex, 3, 1},   {kCbIndex, 3, 0},   {kCbSign, 3, 0},    {kCbGain, 3, 2},
    {kCbGain, 3, 1},    {kCbIndex, 4, 5},   {kCbIndex, 4, 4},   {kCbIndex, 4, 3},   {kCbIndex, 4, 2},
    {kCbIndex, 4, 1},   {kCbIndex, 4, 0},   {kCbSign, 4, 0},    {kCbGain, 4, 3},    {kCbGain, 4, 2},
    {kCbGain, 4, 1},    {kCbGain, 4, 0},    {kPitchFrac, 1, 0}, {kPitchLag, 1, 6},  {kPitchLag, 1, 5},
    {kPitchLag, 1, 4},  {kPitchLag, 1, 3},  {kCbGain, 6, 2},    {kCbGain, 6, 1},    {kCbGain, 6, 0},
    {kCbIndex, 5, 6},   {kCbIndex, 5, 5},   {kCbIndex, 5, 4},   {kCbIndex, 5, 3},   {kCbIndex, 5, 2},
    {kCbIndex, 5, 1},   {kCbIndex, 5, 0},   {kCbSign, 5, 0},    {kCbGain, 5, 3},    {kCbGain, 5, 2},
    {kCbGain, 5, 1},    {kCbGain, 5, 0},    {kCbIndex, 4, 6},   {kCbIndex, 7, 2},   {kCbIndex, 7, 1},
    {kCbIndex, 7, 0},   {kCbSign, 7, 0},    {kCbGain, 7, 2},    {kCbGain, 7, 1},    {kCbGain, 7, 0},
    {kCbIndex, 6, 6},   {kCbIndex, 6, 5},   {kCbIndex, 6, 4},   {kCbIndex, 6, 3},   {kCbIndex, 6, 2},
    {kCbIndex, 6, 1},   {kCbIndex, 6, 0},   {kCbSign, 6, 0},    {kCbGain, 6, 3},    {kCbGain, 8, 0},
    {kPitchFrac, 2, 0}, {kPitchLag, 2, 6},  {kPitchLag, 2, 5},  {kPitchLag, 2, 4},  {kPitchLag, 2, 3},
    {kPitchLag, 2, 2},  {kPitchLag, 2, 1},  {kPitchLag, 2, 0},  {kPitchGain, 2, 2}, {kPitchGain, 2, 1},
    {kPitchGain, 2, 0}, {kCbIndex, 7, 6},   {kCbIndex, 7, 5},   {kCbIndex, 7, 4},   {kCbIndex, 7, 3},
    {kCbSign, 9, 0},    {kCbGain, 9, 3},    {kCbGain, 9, 2},    {kCbGain, 9, 1},    {kCbGain, 9, 0},
    {kCbIndex, 8, 6},   {kCbIndex, 8, 5},   {kCbIndex, 8, 4},   {kCbIndex, 8, 3},   {kCbIndex, 8, 2},
    {kCbIndex, 8, 1},   {kCbIndex, 8, 0},   {kCbSign, 8, 0},    {kCbGain, 8, 3},    {kCbGain, 8, 2},
    {kCbGain, 8, 1},    {kCbIndex, 10, 3},  {kCbIndex, 10, 2},  {kCbIndex, 10, 1},  {kCbIndex, 10, 0},
    {kCbSign, 10, 0},   {kCbGain, 10, 3},   {kCbGain, 10, 2},   {kCbGain, 10, 1},   {kCbGain, 10, 0},
    {kCbIndex, 9, 6},   {kCbIndex, 9, 5},   {kCbIndex, 9, 4},   {kCbIndex, 9, 3},   {kCbIndex, 9, 2},
    {kCbIndex, 9, 1},   {kCbIndex, 9, 0},   {kPitchGain, 3, 1}, {kPitchGain, 3, 0}, {kCbIndex, 11, 6},
    {kCbIndex, 11, 5},  {kCbIndex, 11, 4},  {kCbIndex, 11, 3},  {kCbIndex, 11, 2},  {kCbIndex, 11, 1},
    {kCbIndex, 11, 0},  {kCbSign, 11, 0},   {kCbGain, 11, 2},   {kCbGain, 11, 1},   {kCbGain, 11, 0},
    {kCbIndex, 10, 6},  {kCbIndex, 10, 5},  {kCbIndex, 10, 4},  {kCbIndex, 12, 1},  {kCbIndex, 12, 0},
    {kCbSign, 12, 0},   {kCbGain, 12, 3},   {kCbGain, 12, 2},   {kCbGain, 12, 1},   {kCbGain, 12, 0},
    {kPitchFrac, 3, 0}, {kPitchLag, 3, 6},  {kPitchLag, 3, 5},  {kPitchLag, 3, 4},  {kPitchLag, 3, 3},
    {kPitchLag, 3, 2},  {kPitchLag, 3, 1},  {kPitchLag, 3, 0},  {kPitchGain, 3, 2}, {kCbIndex, 13, 5},
    {kCbIndex, 13, 4},  {kCbIndex, 13, 3},  {kCbIndex, 13, 2},  {kCbIndex, 13, 1},  {kCbIndex, 13, 0},
    {kCbSign, 13, 0},   {kCbGain, 13, 3},   {kCbGain, 13, 2},   {kCbGain, 13, 1},   {kCbGain, 13, 0},
    {kCbIndex, 12, 6},  {kCbIndex, 12, 5},  {kCbIndex, 12, 4},  {kCbIndex, 12, 3},  {kCbIndex, 12, 2},
    {kCbGain, 15, 2},   {kCbGain, 15, 1},   {kCbGain, 15, 0},   {kCbIndex, 14, 6},  {kCbIndex, 14, 5},
    {kCbIndex, 14, 4},  {kCbIndex, 14, 3},  {kCbIndex, 14, 2},  {kCbIndex, 14, 1},  {kCbIndex, 14, 0},
    {kCbSign, 14, 0},   {kCbGain, 14, 3},   {kCbGain, 14, 2},   {kCbGain, 14, 1},   {kCbGain, 14, 0},
    {kCbIndex, 13, 6},  {kZero, 0, 0},      {kZero, 0, 0},      {kCbIndex, 15, 6},  {kCbIndex, 15, 5},
    {kCbIndex, 15, 4},  {kCbIndex, 15, 3},  {kCbIndex, 15, 2},  {kCbIndex, 15, 1},  {kCbIndex, 15, 0},
    {kCbSign, 15, 0},
};

// A table with its length; count 0 means that the rate carries no parameters.
struct RateLayout {
    const BitField* fields;
    int count;
};

RateLayout layoutOf(int rate) {
    switch (rate) {
        case kRateEighth:
            return {kEighthBits, 20};
        case kRateQuarter:
            return {kQuarterBits, 54};
        case kRateHalf:
            return {kHalfBits, 124};
        case kRateFull:
            return {kFullBits, 266};
        default:
            // Blanks, erasures and unknown rate bytes end here, and callers then have no entries
            // to walk.
            return {nullptr, 0};
    }
}

// Gives the place in the frame that a table entry refers to, or null for filler and seed bits,
// which callers must test for. The position is not checked against the array, so each table entry
// has to stay within the frame's arrays.
int* codeOf(Vocx13kFrame& frame, const BitField& field) {
    switch (field.kind) {
        case kLsp:
            return &frame.lspCodes[field.position];
        case kPitchGain:
            return &frame.pitchGain[field.position];
        case kPitchLag:
            return &frame.pitchLag[field.position];
        case kPitchFrac:
            return &frame.pitchFrac[field.position];
        case kCbGain:
            return &frame.cbGain[field.position];
        case kCbIndex:
            return &frame.cbIndex[field.position];
        case kCbSign:
            return &frame.cbSign[field.position];
        default:
            return nullptr;
    }
}

}  // namespace

// Builds the packet for frame.rate from the codes in the frame. A rate without a layout gives just
// the rate byte followed by zeros. Codes are not checked for range: bits above those listed in the
// table are dropped without notice.
void packFrame(Vocx13kFrame& frame) {
    // Bits are only ever set below, so what an earlier frame left in the packet has to be cleared
    // first.
    std::memset(frame.packet, 0, sizeof frame.packet);
    frame.packet[0] = static_cast<uint8_t>(frame.rate);
    const RateLayout layout = layoutOf(frame.rate);
    for (int i = 0; i < layout.count; ++i) {
        const BitField& field = layout.fields[i];
        int value = 0;
        if (field.kind == kSeed) {
            // The seed bits come from encoderRandom; frame.seed belongs to the decoding side and
            // is not read here.
            value = frame.encoderRandom;
        } else if (int* code = codeOf(frame, field)) {
            value = *code;
        }
        // Stream bit 10 goes to packet[2] with mask 0x20. The highest one, 265 at full rate, goes
        // to packet[34], the last byte of the array.
        if ((value >> field.bit) & 1) frame.packet[1 + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
}

// Rebuilds the codes from the packet. The layout follows the rate byte in packet[0]; frame.rate is
// neither read nor set. Parameters that the rate does not carry keep their earlier values, so a
// quarter-rate packet leaves the pitch lags and gains alone.
void unpackFrame(Vocx13kFrame& frame) {
    const RateLayout layout = layoutOf(frame.packet[0]);
    // Without a layout the codes and the seed stay as the previous frame left them.
    if (layout.count == 0) return;
    // Clearing needs a pass of its own: the codes are put together with OR from scattered bits,
    // and clearing a code at each of its entries would wipe out bits already gathered.
    for (int i = 0; i < layout.count; ++i) {
        if (int* code = codeOf(frame, layout.fields[i])) *code = 0;
    }
    for (int i = 0; i < layout.count; ++i) {
        const BitField& field = layout.fields[i];
        const int value = (frame.packet[1 + i / 8] >> (7 - i % 8)) & 1;
        // Filler and seed bits find no code and are skipped, whatever their value.
        if (int* code = codeOf(frame, field)) *code |= value << field.bit;
    }
    // The seed is the first 16 data bits as they stand, LSP and gain bits included: the bytes 0x8A
    // and 0x31 give 0x8A31. Only bits 15, 11, 7 and 3 of it come from the encoder's random state,
    // so the two values generally differ.
    if (frame.packet[0] == kRateEighth)
        frame.seed = static_cast<uint16_t>(frame.packet[1] << 8 | frame.packet[2]);
}

}  // namespace kel::vocx13k
