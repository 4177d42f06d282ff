#pragma once
// The workspace settings: simulator screen, conversion options, synthesizer engine,
// ADPCM rate and block size, and the Kel format version the workspace targets.

#include <string>

#include "kelforge/KelFieldIo.h"

namespace kel::forge {

class KelWorkspaceSettings {
public:
    // Engine libraries a workspace may name; anything else read from a file is
    // replaced by the engine of the format version.
    static bool isKnownEngineLibrary(const std::string& name);
    // The engine of a format version; the default engine for a version without one.
    static std::string engineLibraryFor(int major, int minor);
    // The engine of a format version; nullptr for a version without one.
    static const char* findEngineLibrary(int major, int minor);

    // 8000, 16000 and 32000 Hz with their block sizes; any other rate becomes the
    // default rate of the current major version.
    void setAudioRate(int rate);
    void setAudioRateForMajor(int major);

    // The settings block of the workspace file.
    void write(KelFieldOut out) const;
    void read(BytePtr& pos, BytePtr end, std::uint32_t version);

    int bitmapEncoding = 4;
    int simulatorWidth = 120;
    int simulatorHeight = 160;
    int charsPerLine = 24;
    int framesPerSecond = 5;
    bool clearImage = false;
    bool displayGridlines = false;
    bool showVersionDialog = true;
    std::string engineLibrary = "orgel22.dll";
    int audioRate = 8000;
    int audioBlockSize = 256;
    int majorVersion = 3;
    int minorVersion = 0;
    int waveFormat = 0;          // -1 unset, 0 13K speech, 1 ADPCM, 2 AAC; not stored
    bool byteSwapAdpcm = false;  // not stored
};

}  // namespace kel::forge
