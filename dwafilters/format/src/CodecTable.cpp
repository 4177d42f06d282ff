/*
 * Holds the constant codec and mode tables and searches them by GUID. The tables have no stored
 * length: each search walks its rows until the null GUID at the end, so new rows go before that
 * one. A search without a match returns null, also when the null GUID itself is asked for.
 */
#include "dwaformat/CodecTable.h"

#include "vocx13k/Vocx13k.h"

namespace kel::dwaformat {
namespace {

constexpr GUID kDwaOnly[] = {kFileFormatDwa};

// In the fixed modes the bit rate follows from the packet size: at 8000 samples a second and 160
// samples a packet there are 50 packets a second, so 35 bytes give 35 * 8 * 50 = 14000, and 34
// bytes without the rate byte give 13600. formatCount must match the length of the format list: 1
// with kDwaOnly, 0 with null.
constexpr DwaModeEntry kVexlonModes[] = {{kModeVariable, 0, 1, kDwaOnly, 11520, 35},
                                         {kModeVariablePadded, 0, 0, nullptr, 14000, 35},
                                         {kModeHalfMax, 0, 1, kDwaOnly, 5760, 17},
                                         {kModeHalfMaxPadded, 0, 0, nullptr, 6800, 17},
                                         {kModeFixedFull, 0, 1, kDwaOnly, 14000, 35},
                                         {kModeFixedFullNoRate, 0, 0, nullptr, 13600, 34},
                                         {kModeFixedHalf, 0, 1, kDwaOnly, 6800, 17},
                                         {kModeFixedHalfNoRate, 0, 0, nullptr, 6400, 16},
                                         {GUID{}, 0, 0, nullptr, 0, 0}};

constexpr DwaModeEntry kThriftModes[] = {{kModeVariable, 0, 1, kDwaOnly, 7200, 35},
                                         {kModeVariablePadded, 0, 0, nullptr, 14000, 35},
                                         {kModeHalfMax, 0, 1, kDwaOnly, 4900, 17},
                                         {kModeHalfMaxPadded, 0, 0, nullptr, 6800, 17},
                                         {kModeFixedFull, 0, 1, kDwaOnly, 14000, 35},
                                         {kModeFixedFullNoRate, 0, 0, nullptr, 13600, 34},
                                         {kModeFixedHalf, 0, 1, kDwaOnly, 6800, 17},
                                         {kModeFixedHalfNoRate, 0, 0, nullptr, 6400, 16},
                                         {GUID{}, 0, 0, nullptr, 0, 0}};

}  // namespace

// Both codecs share name and short name, so only the GUID or the rate set name tells them apart.
// Mu-law and PCM have no row, and findCodec returns null for them.
const DwaCodecEntry kCodecTable[] = {
    {kCodecVocxVexlon, 2, "Vocx 13K", "Vexlon (Superior Quality)", "VOCX", kVexlonModes},
    {kCodecVocxThrift, 2, "Vocx 13K", "Thriftmode (Smaller File Size)", "VOCX", kThriftModes},
    {GUID{}, 0, nullptr, nullptr, nullptr, nullptr}};

// kModeNative has a name here but no row in the mode tables, so modeName knows it while findMode
// returns null.
const DwaModeName kModeNames[] = {{kModeVariable, "Variable rate"},
                                  {kModeVariablePadded, "Variable rate, padded to full rate"},
                                  {kModeHalfMax, "Variable rate, half rate max"},
                                  {kModeHalfMaxPadded, "Variable rate, half rate max, padded to half rate"},
                                  {kModeFixedFull, "Fixed full rate"},
                                  {kModeFixedFullNoRate, "Fixed full rate, no rate byte"},
                                  {kModeFixedHalf, "Fixed half rate"},
                                  {kModeFixedHalfNoRate, "Fixed half rate, no rate byte"},
                                  {kModeNative, "Native codec format"},
                                  {GUID{}, nullptr}};

const DwaCodecEntry* findCodec(const GUID& codec) {
    for (const DwaCodecEntry* e = kCodecTable; e->codec != GUID{}; ++e) {
        if (e->codec == codec) return e;
    }
    return nullptr;
}

const DwaModeEntry* findMode(const DwaCodecEntry& codec, const GUID& mode) {
    for (const DwaModeEntry* m = codec.modes; m->mode != GUID{}; ++m) {
        if (m->mode == mode) return m;
    }
    return nullptr;
}

const char* modeName(const GUID& mode) {
    for (const DwaModeName* m = kModeNames; m->mode != GUID{}; ++m) {
        if (m->mode == mode) return m->name;
    }
    return nullptr;
}

int vocxPayloadSize(int rateByte) {
    return vocx13k::vocx13kPayloadSize(rateByte);
}

}  // namespace kel::dwaformat
