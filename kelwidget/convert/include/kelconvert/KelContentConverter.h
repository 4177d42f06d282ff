#pragma once
// Turns MIDI, XMF, Wex and SVG content into a Kel file of version 5.30 for playback: the
// kind of a file recognised from its leading bytes, and one conversion per kind through the
// project model. Kel files pass through as they are.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/TempFile.h"

namespace kel::widget {

enum KelContentKind : std::int32_t {
    KindUnknown = -1,  // not recognised; also missing, unreadable, not a regular file, under 4 bytes
    KindKel = 0,
    KindMidi = 1,
    KindWex = 2,
    KindXmf = 3,
    KindSvg = 4,
};

enum KelConvertResult : std::int32_t {
    ConvertOk = 0,
    ConvertNothingMade = 1,       // no resource made from the content, or the input not positioned
    ConvertUnknownKind = 2,       // nothing is created
    ConvertNoSong = 3,            // not valid XMF, or no standard MIDI file in it
    ConvertInputMissing = 4,      // empty path or no such file
    ConvertInputUnreadable = 5,   // cannot be opened, not a regular file, or above the limit
    ConvertOutputUnwritable = 6,  // the output cannot be created or written
    ConvertOutOfMemory = 7,
};

// Files above this are neither recognised nor converted (the control's content limit).
inline constexpr std::uint64_t kMaxConverterInputBytes = std::uint64_t{64} << 20;

class KelContentConverter {
public:
    // path UTF-8; the kind is recognised here, once.
    explicit KelContentConverter(std::string path);

    KelContentKind kind() const { return m_kind; }

    static KelContentKind recognize(const std::string& path);

    // Converts into outputPath, or, when it is empty, into a new "kel*.jiv" file in the per-user
    // temporary folder whose path is then stored there (the caller owns and deletes it). A given
    // path is replaced only when the conversion succeeds. Every failure leaves no file of ours
    // behind and returns its code; malformed content inside a recognised file raises a runtime
    // error carrying its text.
    // An output that is the input (links included) or not a regular file is refused with
    // ConvertOutputUnwritable before anything is converted.
    KelConvertResult convert(std::string& outputPath);
    // The same into a new "kel*.jiv" file in the per-user temporary folder that stays with the
    // object returned: deleted with it, and when a signal ends the program (where the program
    // asked TempFile for that).
    KelConvertResult convertToTemporary(std::unique_ptr<kel::base::TempFile>& file);
    // What was wrong, in words, after a convert that returned a failure code: "'x.mid' is not a
    // Kel, MIDI, XMF, Wex or SVG file", "'out.jiv' is the input file; choose another output".
    const std::string& message() const { return m_message; }

    // ConvertOk, ConvertInputMissing or ConvertInputUnreadable; bytes emptied first.
    static KelConvertResult readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);
    // True for bytes holding "<svg", or for gzip data whose contents hold it (compressed set).
    static bool isSvgData(std::span<const std::uint8_t> bytes, bool& compressed);

    // The Kel bytes of each kind's conversion; ConvertOk or the code of the failure.
    static KelConvertResult convertMidi(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& kel);
    static KelConvertResult convertXmf(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& kel);
    // An animation entry with one frame entry per frame; ConvertNothingMade when no maker makes
    // an animation of the bytes or it has no frames (also when preparing it fails: the project
    // converter plug-in missing or failing, the Wex or SVG engine refusing the content).
    static KelConvertResult convertWex(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& kel);
    static KelConvertResult convertSvg(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& kel);

private:
    // Into Bytes, or a kel::model::KelByteSink that takes the file as it is laid out.
    template <typename Output>
    KelConvertResult convertContent(const std::string& outputPath, Output& kel);
    std::string whyUnknown() const;

    std::string m_path;
    KelContentKind m_kind = KindUnknown;
    std::string m_message;
};

}  // namespace kel::widget
