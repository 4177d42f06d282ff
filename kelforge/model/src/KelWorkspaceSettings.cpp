/*
 * Stores and loads the workspace settings and keeps the audio rate, its block size and the engine
 * library consistent. write emits one layout, while read chooses among several by the file's
 * version and fills in what older ones lack. After the fields are in, read replaces an unknown
 * rate or library name with one derived from the engine version pair.
 */
#include "kelforge/KelWorkspaceSettings.h"

#include "kelforge/KelData.h"
#include "kelforgedecoders/KelEngineLibraries.h"

namespace kel::forge {

using namespace KelFieldIo;

namespace {

// Majors 0 to 3 give 8000, 4 gives 16000, and 5 or more 32000. The unsigned cast makes a negative
// major a huge value, so -1 also gives 32000.
int defaultRateOfMajor(int major) {
    const auto value = static_cast<unsigned>(major);
    if (value >= 5) return 32000;
    if (value == 4) return 16000;
    return 8000;
}

}  // namespace

bool KelWorkspaceSettings::isKnownEngineLibrary(const std::string& name) {
    // The qualified name reaches the namespace function; unqualified, it would find this member
    // and call itself without end.
    return kel::forge::isKnownEngineLibrary(name);
}

const char* KelWorkspaceSettings::findEngineLibrary(int major, int minor) {
    return kel::forge::findEngineLibrary(major, minor);
}

// A version pair with no library of its own gets the default one, so the result is never null.
std::string KelWorkspaceSettings::engineLibraryFor(int major, int minor) {
    const char* library = findEngineLibrary(major, minor);
    return library ? library : kDefaultEngineLibrary;
}

// Any other rate falls back on majorVersion, which must therefore be set first. With majorVersion
// 4, a rate of 11025 becomes 16000 with a block size of 256.
void KelWorkspaceSettings::setAudioRate(int rate) {
    if (rate != 8000 && rate != 16000 && rate != 32000) rate = defaultRateOfMajor(majorVersion);
    audioRate = rate;
    audioBlockSize = rate == 32000 ? 512 : 256;
}

// Takes the major from the caller and leaves the majorVersion field unchanged.
void KelWorkspaceSettings::setAudioRateForMajor(int major) {
    const int rate = defaultRateOfMajor(major);
    audioRate = rate;
    audioBlockSize = rate == 32000 ? 512 : 256;
}

// The order and widths must match the last layout in read, the one that ends with the version
// pair.
void KelWorkspaceSettings::write(KelFieldOut out) const {
    writeInt32(out, bitmapEncoding);
    writeInt32(out, simulatorWidth);
    writeInt32(out, simulatorHeight);
    writeInt32(out, charsPerLine);
    writeInt32(out, framesPerSecond);
    writeByte(out, clearImage ? 1 : 0);
    writeByte(out, displayGridlines ? 1 : 0);
    writeString(out, engineLibrary);
    writeInt32(out, audioRate);
    writeInt32(out, audioBlockSize);
    writeInt32(out, majorVersion);
    writeInt32(out, minorVersion);
}

void KelWorkspaceSettings::read(BytePtr& pos, BytePtr end, std::uint32_t version) {
    const auto v = [](std::uint32_t minor) { return workspaceVersion(1, minor); };
    const bool old = version >= v(0) && version <= v(10);
    if (old && version <= v(8)) {
        bitmapEncoding = readInt32(pos, end);
        // This value is read and dropped, to move pos on to the width.
        readInt32(pos, end);
        simulatorWidth = readInt32(pos, end);
        simulatorHeight = readInt32(pos, end);
        charsPerLine = 24;
        framesPerSecond = 5;
        clearImage = false;
        displayGridlines = false;
        // The tests follow the order of the fields in the file, not of the versions. A 1.1 file
        // has charsPerLine and then clearImage; from 1.3 on, framesPerSecond stands between them.
        if (version >= v(1)) charsPerLine = readInt32(pos, end);
        if (version >= v(3)) framesPerSecond = readInt32(pos, end);
        if (version >= v(1)) clearImage = readByte(pos, end) != 0;
        if (version >= v(3)) displayGridlines = readByte(pos, end) != 0;
        engineLibrary = kDefaultEngineLibrary;
        if (version >= v(6)) readString(engineLibrary, pos, end);
        audioRate = 8000;
        audioBlockSize = 256;
    } else {
        bitmapEncoding = readInt32(pos, end);
        simulatorWidth = readInt32(pos, end);
        simulatorHeight = readInt32(pos, end);
        charsPerLine = readInt32(pos, end);
        framesPerSecond = readInt32(pos, end);
        clearImage = readByte(pos, end) != 0;
        displayGridlines = readByte(pos, end) != 0;
        readString(engineLibrary, pos, end);
        audioRate = readInt32(pos, end);
        audioBlockSize = readInt32(pos, end);
        // Versions 1.9 and 1.10 carry the audio fields but no version pair, so 3.0 is assumed. The
        // pair must be settled before the rate check and the library lookup below, which both use
        // it.
        if (old) {
            majorVersion = 3;
            minorVersion = 0;
        } else {
            majorVersion = readInt32(pos, end);
            minorVersion = readInt32(pos, end);
        }
        // A rate the encoders do not take becomes the version's rate with its block size.
        if (audioRate != 8000 && audioRate != 16000 && audioRate != 32000) setAudioRate(audioRate);
    }
    // The library name is loaded later: only the engines the suite ships are taken.
    if (!isKnownEngineLibrary(engineLibrary)) engineLibrary = engineLibraryFor(majorVersion, minorVersion);
}

}  // namespace kel::forge
