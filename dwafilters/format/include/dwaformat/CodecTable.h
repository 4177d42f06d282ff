#pragma once
// The constant table of speech codecs with their packet modes, and the names of the packet modes.

#include <cstdint>

#include "dwaformat/CodecIds.h"

namespace kel::dwaformat {

struct DwaModeEntry {
    GUID mode;
    uint32_t modeNumber;
    uint32_t formatCount;
    const GUID* formats;  // the file formats that may hold the mode
    uint32_t averageBitRate;
    uint32_t maxPacketBytes;
};

struct DwaCodecEntry {
    GUID codec;
    uint16_t version;
    const char* name;
    const char* rateSetName;
    const char* shortName;
    const DwaModeEntry* modes;  // ends with a null mode GUID
};

// Ends with an entry whose codec GUID is null.
extern const DwaCodecEntry kCodecTable[];

struct DwaModeName {
    GUID mode;
    const char* name;
};
// The nine packet modes with their names, native format last; ends with a null GUID.
extern const DwaModeName kModeNames[];

const DwaCodecEntry* findCodec(const GUID& codec);
const DwaModeEntry* findMode(const DwaCodecEntry& codec, const GUID& mode);
const char* modeName(const GUID& mode);

// Payload bytes after a rate byte of the 13K codec, or -1.
int vocxPayloadSize(int rateByte);

}  // namespace kel::dwaformat
