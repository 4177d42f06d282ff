#pragma once
// Recognising content from its first bytes, reading it, and the screen size it needs.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "com/Types.h"

namespace kel::model {
class KelFile;
}

namespace kel::widget {

using ByteView = std::span<const std::uint8_t>;

enum KelFileKind : std::int32_t {
    kKindUnknown = -1,
    kKindKel = 1,
    kKindMidi = 2,
    kKindWexProject = 3,  // the older project signature
    kKindWexProject2 = 4,
    kKindDwa = 5,
    kKindWexAnimation = 6,
    kKindWav = 7,
    kKindXmf = 8,
    kKindSvg = 9,
};

// 0 when a kind was found (into kind), 1 otherwise (kind is then kKindUnknown).
int detectFileKind(ByteView bytes, KelFileKind& kind);
// "KEL", "MIDI", "WEX", "DWA", "WAV", "XMF", "SVG"; "UNK" for any other value.
const char16_t* fileTypeText(std::int32_t kind);
// Kel, Wex and SVG content plays through the Kel media player, the rest through the simple one.
bool playsThroughMediaPlayer(KelFileKind kind);

// Content files above this size are refused.
inline constexpr std::uint64_t kMaxContentBytes = std::uint64_t{64} << 20;
// The whole of a regular file (path UTF-8); the system's error as an HRESULT when it
// cannot be read, E_INVALID_DATA for another kind of file or one above kMaxContentBytes.
kel::com::HRESULT loadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes);

// The size the content needs, from 0 x 0: Kel files by probeKelScreenSize, Wex
// animations by their frame size; E_NOTIMPL with 0 x 0 for Wex projects and for bytes
// of no kind. Throws the Kel model's error for a Kel file that does not parse.
kel::com::HRESULT probeScreenSize(ByteView bytes, std::int32_t& width, std::int32_t& height);
// The same, reading a Kel file from parsed (its model, when the caller has parsed the bytes).
kel::com::HRESULT probeScreenSize(ByteView bytes, const kel::model::KelFile* parsed, std::int32_t& width,
                                  std::int32_t& height);
// Raises width and height to the pictures and animations of a Kel file; an SVG
// animation sets them (probeSvgScreenSize). Throws the model's error for a bad file.
void probeKelScreenSize(ByteView bytes, std::int32_t& width, std::int32_t& height);
// The same for a file parsed already (parseKelFile).
void probeKelScreenSize(const kel::model::KelFile& file, std::int32_t& width, std::int32_t& height);
// The Kel model of the bytes; throws the model's error when they do not parse. One
// parse serves every reader of an open.
std::unique_ptr<kel::model::KelFile> parseKelFile(ByteView bytes);
// Sets width and height to 320 x 240, the screen an SVG drawing is opened for, when the SVG
// engine opens it (the converter's SvgFrameSource); leaves them when it cannot be opened.
void probeSvgScreenSize(ByteView bytes, std::int32_t& width, std::int32_t& height);
// Fits a content size to the handset screen: never above 320 either way.
void fitScreenSize(std::int32_t& width, std::int32_t& height);

}  // namespace kel::widget
