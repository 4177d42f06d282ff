/*
 * Tells a content kind from its bytes and, for kinds that are measured here, works out a screen
 * size. probeScreenSize first runs detectFileKind and picks its reader by the result; a KEL model
 * that is already parsed can be passed in to save a second parse. fitScreenSize is a separate step
 * that forces a size into landscape or portrait limits. File errors come back as HRESULTs, while
 * KEL parse errors leave as exceptions.
 */
#include "kelwidget/KelFileKind.h"

#include <algorithm>
#include <cstring>

#include "base/HResult.h"
#include "base/InputFile.h"
#include "kelconvert/SvgFrameSource.h"
#include "kelforge/WexSignatures.h"
#include "kelframesize/FrameSize.h"
#include "kelmodel/KelFile.h"

namespace kel::widget {

using namespace kel::base;

namespace {

bool startsWith(ByteView bytes, std::string_view text) {
    // The length test must come first, or memcmp could read past a short buffer.
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

bool contains(ByteView bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

}  // namespace

// Returns 0 for a known kind and 1 otherwise, with kind then kKindUnknown. The leading signatures
// are tried first; the search for "<svg" scans the whole buffer and could match that text inside
// another format, so it stays last.
int detectFileKind(ByteView bytes, KelFileKind& kind) {
    kind = kKindUnknown;
    if (bytes.size() < 4) return 1;
    if (startsWith(bytes, "ludo"))
        kind = kKindKel;
    else if (startsWith(bytes, "MThd"))
        kind = kKindMidi;
    else if (startsWith(bytes, "RIFF")) {
        // The form type sits in bytes 8 to 11, after the tag and a 4-byte size, so 12 bytes are
        // needed.
        if (bytes.size() < 12) return 1;
        const ByteView form = bytes.subspan(8, 4);
        if (startsWith(form, "DWAV"))
            kind = kKindDwa;
        else if (startsWith(form, "WAVE"))
            kind = kKindWav;
        return kind == kKindUnknown ? 1 : 0;
    } else if (startsWith(bytes, kel::forge::kWexStreamSignature))
        kind = kKindWexAnimation;
    else if (startsWith(bytes, "XMF_"))
        kind = kKindXmf;
    else if (bytes.size() > 20 && startsWith(bytes, kel::forge::kWexProjectSignature))
        kind = kKindWexProject;
    else if (bytes.size() > 15 && startsWith(bytes, kel::forge::kWexDocumentSignature))
        kind = kKindWexProject2;
    else if (bytes.size() >= 8 && startsWith(bytes, std::string_view("\x1F\x8B\x08\x00", 4)))
        kind = kKindSvg;
    else if (contains(bytes, "<svg"))
        kind = kKindSvg;
    return kind == kKindUnknown ? 1 : 0;
}

const char16_t* fileTypeText(std::int32_t kind) {
    switch (kind) {
        case kKindKel:
            return u"KEL";
        case kKindMidi:
            return u"MIDI";
        case kKindWexProject:
        case kKindWexProject2:
        case kKindWexAnimation:
            return u"WEX";
        case kKindDwa:
            return u"DWA";
        case kKindWav:
            return u"WAV";
        case kKindXmf:
            return u"XMF";
        case kKindSvg:
            return u"SVG";
        default:
            return u"UNK";
    }
}

// Kinds left out, such as MIDI and WAV, give false, and so does an unknown one.
bool playsThroughMediaPlayer(KelFileKind kind) {
    return kind == kKindKel || kind == kKindWexProject || kind == kKindWexProject2 ||
           kind == kKindWexAnimation || kind == kKindSvg;
}

HRESULT loadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes) {
    try {
        bytes = readInputFile(std::filesystem::path(path), kMaxContentBytes);
        return S_OK;
    } catch (const InputFileError& error) {
        // Old content is cleared on failure, so the caller cannot take it for the new file.
        bytes.clear();
        if (error.kind() == InputFileError::Kind::NotRegular ||
            error.kind() == InputFileError::Kind::TooLarge)
            return E_INVALID_DATA;
        return hresultFromErrno(error.error());
    } catch (const std::bad_alloc&) {
        bytes.clear();
        return E_OUTOFMEMORY;
    }
}

HRESULT probeScreenSize(ByteView bytes, std::int32_t& width, std::int32_t& height) {
    return probeScreenSize(bytes, nullptr, width, height);
}

HRESULT probeScreenSize(ByteView bytes, const kel::model::KelFile* parsed, std::int32_t& width,
                        std::int32_t& height) {
    width = height = 0;
    KelFileKind kind = kKindUnknown;
    // An unknown kind and the two project kinds give E_NOTIMPL. A known kind that is not measured,
    // such as MIDI or SVG, gives S_OK with 0 by 0.
    if (detectFileKind(bytes, kind) != 0) return E_NOTIMPL;
    switch (kind) {
        case kKindKel:
            if (parsed)
                probeKelScreenSize(*parsed, width, height);
            else
                probeKelScreenSize(bytes, width, height);
            return S_OK;
        case kKindWexAnimation: {
            const auto size = kel::framesize::scanWexFrameSize(bytes);
            width = size.width;
            height = size.height;
            return S_OK;
        }
        case kKindWexProject:
        case kKindWexProject2:
            return E_NOTIMPL;
        default:
            return S_OK;
    }
}

std::unique_ptr<kel::model::KelFile> parseKelFile(ByteView bytes) {
    auto file = std::make_unique<kel::model::KelFile>();
    file->parse(bytes);
    return file;
}

void probeKelScreenSize(ByteView bytes, std::int32_t& width, std::int32_t& height) {
    probeKelScreenSize(*parseKelFile(bytes), width, height);
}

void probeKelScreenSize(const kel::model::KelFile& file, std::int32_t& width, std::int32_t& height) {
    using kel::framesize::FrameSize;
    const FrameSize found =
        kel::framesize::computeScreenDimensions(file, [](kel::framesize::ByteView svg, FrameSize& size) {
            probeSvgScreenSize(svg, size.width, size.height);
        });
    // Sizes only grow, so the caller must set both beforehand: 320 by 240 with a found 240 by 320
    // gives 320 by 320.
    width = std::max(width, found.width);
    height = std::max(height, found.height);
}

void probeSvgScreenSize(ByteView bytes, std::int32_t& width, std::int32_t& height) {
    // A drawing that opens is shown on the handset screen it was opened for, whatever size
    // it declares; one that does not open leaves the sizes found so far.
    constexpr int kScreenWidth = 320, kScreenHeight = 240;
    SvgFrameSource source;
    if (!source.open(bytes, kScreenWidth, kScreenHeight)) return;
    width = source.width();
    height = source.height();
    source.close();
}

// Keeps a size that fits 320 by 240 or is exactly 240 by 320; others are forced to the limits
// without keeping their proportions. So 640 by 100 becomes 320 by 100, 200 by 250 becomes 200 by
// 320, and 480 by 800 becomes 240 by 320.
void fitScreenSize(std::int32_t& w, std::int32_t& h) {
    if ((w <= 320 && h <= 240) || (w == 240 && h == 320)) return;
    if (w >= 320 && h < 240) {
        w = 320;
    } else if (w >= 320 && h >= 240 && w == h) {
        w = 320;
        h = 240;
    } else if (h <= 240) {
        // Only a height of exactly 240 with a width over 320 gets here; lower heights were taken
        // above.
        w = std::min(w, 320);
    } else if (w <= 240) {
        h = 320;
    } else if (w < 320) {
        h = 240;
    } else if (h > w) {
        w = 240;
        h = 320;
    } else {
        w = 320;
        h = 240;
    }
}

}  // namespace kel::widget
