#pragma once
// The packet bit layout of each rate: packing the parameter codes of a frame record into its packet
// and unpacking them again.

#include "vocx13k/Vocx13k.h"

namespace kel::vocx13k {

// Writes frame.rate as the rate byte and packs the codes of that rate behind it, most significant
// bit first; reserved bits and the unused low bits of the last byte are 0. The eighth-rate seed bits
// come from frame.encoderRandom. Blank and erasure frames carry only the rate byte.
void packFrame(Vocx13kFrame& frame);

// Extracts the codes of the rate named by frame.packet[0] into the frame record (eighth rate: the
// seed is the first 16 data bits). Checks nothing; bytes that are no rate code unpack no codes.
void unpackFrame(Vocx13kFrame& frame);

}  // namespace kel::vocx13k
