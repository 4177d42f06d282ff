#pragma once
// Re-blocking of a Kel file's IMA ADPCM wave packets to the block size the parser's ADPCM
// pin announces, run once at file load before any pin exists.

#include "kelmodel/KelFile.h"

namespace kel::audio {

// The announced block size for a packet: 256 bytes at 8000 and 16000 Hz, 512 at 32000 Hz,
// otherwise the packet's own.
int AdpcmTargetBlockSize(int samplingRate, int blockSize);

// Decodes every ADPCM packet of operation 1 or 2 whose block size is not its target and
// encodes all its samples again with the target size, the last block padded: S samples of
// whole input blocks become T x ceil(S / (2T - 7)) bytes. A block size below the 4-byte block
// head holds no samples and leaves an empty packet. Raises kel::model::KelError when a packet
// cannot hold its re-encoded data; the file then fails to load.
void ReblockAdpcmPackets(kel::model::KelTrackList& tracks);

}  // namespace kel::audio
