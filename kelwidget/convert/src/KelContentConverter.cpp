#include "kelconvert/KelContentConverter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/FileDescriptor.h"
#include "base/FileReplacement.h"
#include "base/TempFile.h"
#include "kelconvert/KelConverterLayout.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelResourceMakerVorsyn.h"
#include "kelforge/KelSmfImporter.h"
#include "kelforge/ModelError.h"
#include "kelforge/WexSignatures.h"
#include "kelforgedecoders/XmfFile.h"
#include "kelmodel/KelReplacementSink.h"

namespace kel::widget {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kKelMagic = "ludo";
constexpr std::string_view kMidiMagic = "MThd";
constexpr std::string_view kXmfMagic = "XMF_";
using kel::forge::kWexDocumentSignature;
using kel::forge::kWexProjectSignature;
using kel::forge::kWexStreamSignature;
constexpr std::string_view kSvgTag = "<svg";
// The names of the animation entries.
constexpr const char* kWexEntryName = "WEX file";
constexpr const char* kSvgEntryName = "SVG file";

// The song's format version as the importer makes it, and the version of its events.
constexpr int kSongMajor = 4;
constexpr int kSongMinor = 4;

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

bool holdsSvgTag(std::span<const std::uint8_t> bytes) {
    return std::search(bytes.begin(), bytes.end(), kSvgTag.begin(), kSvgTag.end(),
                       [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); }) !=
           bytes.end();
}

std::string inQuotes(const std::string& path) {
    return "'" + path + "'";
}

// A regular file opened for reading, with its status. ConvertOk, ConvertInputMissing or
// ConvertInputUnreadable (not a regular file, or above the limit), with why in words. Opening
// never waits: a FIFO is refused after its open, before anything is read from it.
KelConvertResult openInput(const std::string& path, kel::base::FileDescriptor& file, struct stat& status,
                           std::string& why) {
    if (path.empty()) {
        why = "no input file was named";
        return ConvertInputMissing;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = inQuotes(path) + ": " + std::strerror(errno);
        return errno == ENOENT || errno == ENOTDIR ? ConvertInputMissing : ConvertInputUnreadable;
    }
    file = kel::base::FileDescriptor(fd);
    if (::fstat(fd, &status) != 0) {
        why = inQuotes(path) + ": " + std::strerror(errno);
        return ConvertInputUnreadable;
    }
    if (!S_ISREG(status.st_mode)) {
        why = inQuotes(path) + " is not a regular file";
        return ConvertInputUnreadable;
    }
    if (static_cast<std::uint64_t>(status.st_size) > kMaxConverterInputBytes) {
        why = inQuotes(path) + " is larger than " + std::to_string(kMaxConverterInputBytes) + " bytes";
        return ConvertInputUnreadable;
    }
    return ConvertOk;
}

KelConvertResult openInput(const std::string& path, kel::base::FileDescriptor& file, std::uint64_t& size) {
    struct stat status {};
    std::string why;
    const KelConvertResult opened = openInput(path, file, status, why);
    size = static_cast<std::uint64_t>(status.st_size);
    return opened;
}

// Up to size bytes from the start of the file; fewer where it ends first. False on a read error.
bool readUpTo(int fd, std::uint64_t size, Bytes& bytes) {
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return true;
}

// Whether gzip data inflates to text holding "<svg", looking at no more than the input limit.
bool gzipHoldsSvg(std::span<const std::uint8_t> bytes) {
    z_stream stream{};
    // 16 + window bits: a gzip header, its optional fields skipped as zlib reads them.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    std::array<std::uint8_t, 65536 + 3> buffer{};
    std::size_t carried = 0;  // the last bytes of the previous piece, for a tag across pieces
    std::uint64_t total = 0;
    bool found = false;
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    while (!found && total < kMaxConverterInputBytes) {
        stream.next_out = buffer.data() + carried;
        stream.avail_out = static_cast<uInt>(buffer.size() - carried);
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t made = buffer.size() - carried - stream.avail_out;
        total += made;
        const std::size_t filled = carried + made;
        found = holdsSvgTag(std::span(buffer.data(), filled));
        if (status != Z_OK || made == 0) break;
        carried = std::min<std::size_t>(filled, kSvgTag.size() - 1);
        std::memmove(buffer.data(), buffer.data() + filled - carried, carried);
    }
    inflateEnd(&stream);
    return found;
}

// The song of a MIDI resource: the entry that holds it, placed at 0 in the first MIDI row.
std::unique_ptr<kel::forge::KelResourceInfo> songEntry(KelConverterLayout& converter,
                                                       std::unique_ptr<kel::forge::KelDataVorsyn> song,
                                                       std::int32_t duration) {
    auto entry = std::make_unique<kel::forge::KelResourceInfo>();
    entry->id = converter.nextResourceId();
    entry->linkedId = 0;
    entry->name = "Midi file";
    entry->type = static_cast<std::int32_t>(kel::forge::KelLayoutType::Midi);
    entry->channel = 0;
    entry->start = 0;
    entry->length = static_cast<std::uint32_t>(std::max(duration, 0));
    entry->end = entry->length;
    entry->placed = true;
    entry->lead = static_cast<std::uint32_t>(song->getDecodeTimeMs());
    entry->data = std::move(song);
    return entry;
}

// The song's events into its data, as the authoring tool's MIDI import makes them.
std::int32_t importSong(std::span<const std::uint8_t> smf, kel::forge::KelDataVorsyn& song,
                        const kel::forge::KelSmfImporter::InstrumentMap& instruments) {
    // A song needs a track and a note: without them the Kel file would play nothing, and the
    // player could only say that it cannot open it.
    std::size_t headerEnd = 0;
    if (kel::forge::KelSmfImporter::readHeader(smf, headerEnd).trackCount == 0)
        throw std::runtime_error("Invalid MIDI file: its header announces no tracks (nothing to play)");
    kel::forge::KelSmfImporter importer;
    std::string warnings;  // not shown: the song plays as it converts
    const std::int32_t duration = importer.convert(smf, song.beatsPerMeasure, song.tracks, kSongMajor,
                                                   kSongMinor, warnings, instruments);
    const auto isNote = [](const auto& event) { return event->getType() == kel::model::KelEvent::kTypeNote; };
    if (std::none_of(song.tracks.begin(), song.tracks.end(),
                     [&](const auto& track) { return std::any_of(track.begin(), track.end(), isNote); })) {
        // What the import found wrong, if anything, tells why.
        std::string text = "Invalid MIDI file: it holds no notes (nothing to play)";
        if (!warnings.empty()) text += "\n" + warnings.substr(0, warnings.find_last_not_of('\n') + 1);
        throw std::runtime_error(text);
    }
    kel::forge::KelSmfImporter::checkFillers(song.tracks);
    song.normalizeCuePoints();
    return duration;
}

// The first maker that accepts the request makes its entries into `made`.
void insertThroughFirstMaker(KelConverterLayout& converter, const kel::forge::KelPlacementRecord& request,
                             kel::forge::KelWorkspaceSettings& settings, kel::forge::KelResourcePool& made,
                             std::vector<std::uint32_t>& ids) {
    for (kel::forge::KelResourceMaker* maker : converter.registry().allMakers()) {
        if (!maker->accepts(request, settings)) continue;
        maker->insertResource(made, request, settings, ids);
        return;
    }
}

// Animation content as one animation entry, placed, and its frames. Output: Bytes, or a
// kel::model::KelByteSink that takes the file as it is laid out.
template <typename Output>
KelConvertResult convertAnimation(std::span<const std::uint8_t> bytes, const char* name, Output& kel) {
    using kel::forge::KelPlacementRecord;
    KelConverterLayout converter;
    kel::forge::KelWorkspaceSettings settings = converter.settings();
    KelPlacementRecord request;
    request.flags = KelPlacementRecord::kNameSet | KelPlacementRecord::kDataSet;
    request.name = name;
    request.type = 0;
    request.data.assign(bytes.begin(), bytes.end());
    kel::forge::KelResourcePool made;
    std::vector<std::uint32_t> ids;
    insertThroughFirstMaker(converter, request, settings, made, ids);
    if (ids.empty() || made.empty()) return ConvertNothingMade;

    // The animation's frames: the request now names the animation entry by its id.
    kel::forge::KelResourceInfo& animation = *made.begin()->second;
    animation.placed = true;
    request.flags |= KelPlacementRecord::kTypeSet;
    request.type = static_cast<std::int32_t>(kel::forge::KelLayoutType::Animation);
    request.data = {static_cast<std::uint8_t>(animation.id), static_cast<std::uint8_t>(animation.id >> 8),
                    static_cast<std::uint8_t>(animation.id >> 16),
                    static_cast<std::uint8_t>(animation.id >> 24)};
    std::vector<std::uint32_t> frames;
    insertThroughFirstMaker(converter, request, settings, made, frames);
    // Content the makers recognise but make no frames of ("morp", "WPJ2 Document.!") is played
    // as it is.
    if (frames.empty()) return ConvertNothingMade;
    // The frames stand at their starts.
    for (const std::uint32_t id : frames) {
        kel::forge::KelResourceInfo& frame = *made.at(id);
        frame.end = frame.start + frame.length;
        frame.placed = true;
    }

    for (auto& [id, entry] : made) converter.addResource(std::move(entry));
    converter.generateKelFile(kel);
    return ConvertOk;
}

template <typename Output>
KelConvertResult convertMidiInto(std::span<const std::uint8_t> bytes, Output& kel) {
    KelConverterLayout converter;
    auto song = std::make_unique<kel::forge::KelDataVorsyn>();
    const std::int32_t duration = importSong(bytes, *song, {});
    song->majorVersion = kSongMajor;
    song->minorVersion = 0;
    converter.addResource(songEntry(converter, std::move(song), duration));
    converter.generateKelFile(kel);
    return ConvertOk;
}

template <typename Output>
KelConvertResult convertXmfInto(std::span<const std::uint8_t> bytes, Output& kel) {
    if (!kel::forge::XmfFile::isXmf(bytes)) return ConvertNoSong;
    kel::forge::XmfFile xmf;
    xmf.nameUnnamedNodes(kel::forge::XmfFile::UnnamedNodes::Node);
    if (!xmf.parse(bytes) || !xmf.firstNode()) return ConvertNoSong;
    Bytes smf;
    xmf.getNodeData(smf);

    KelConverterLayout converter;
    auto song = std::make_unique<kel::forge::KelDataVorsyn>();
    // The banks of the song share one numbering: their instruments become the programs that
    // the song's program changes are mapped to.
    kel::forge::KelResourceMakerVorsyn::RenumberMap renumberMap;
    if (xmf.countChildren() > 0 && xmf.firstChild()) {
        do {
            auto bank = std::make_unique<kel::forge::KelDlsEntry>();
            bank->flag = 1;
            xmf.getNodeName(bank->name);
            Bytes image;
            xmf.getCurrentData(image);
            bank->data = image;
            kel::forge::KelResourceMakerVorsyn::findInstrumentList(bank->data, renumberMap);
            bank->loadedData = std::move(image);
            song->dlsEntries.push_back(std::move(bank));
        } while (xmf.nextNode());
    }
    const std::int32_t duration = importSong(smf, *song, renumberMap.instruments);
    song->majorVersion = kSongMajor;
    song->minorVersion = kSongMinor;
    converter.addResource(songEntry(converter, std::move(song), duration));
    converter.generateKelFile(kel);
    return ConvertOk;
}

// Why output cannot take the converted file: it is the input (through links too), or it is
// not a regular file (a folder, FIFO, device or socket would block or be replaced). Empty when it
// can.
std::string refusedOutput(const std::string& outputPath, const struct stat& input) {
    struct stat status {};
    if (outputPath.empty() || ::stat(outputPath.c_str(), &status) != 0) return {};
    if (status.st_dev == input.st_dev && status.st_ino == input.st_ino)
        return inQuotes(outputPath) + " is the input file; choose another output";
    if (!S_ISREG(status.st_mode)) return inQuotes(outputPath) + " is not a regular file";
    return {};
}

std::string cannotWrite(const std::string& path, const std::system_error& error) {
    return "cannot write " + inQuotes(path) + ": " + std::strerror(error.code().value());
}

// A given output as kelconvert writes it: an ordinary document, the mode the umask leaves.
kel::base::FileReplaceOptions outputOptions() {
    kel::base::FileReplaceOptions options;
    options.removeOnSignal = true;
    options.prepare = [](int file) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(file, 0666 & ~mask) != 0)
            throw kel::base::FileReplaceError(kel::base::FileReplaceError::Step::Write, errno, {});
    };
    return options;
}

// A step of writing the given output that failed, carried out of the conversion.
struct OutputFailed {
    std::system_error error;
};

// A Kel file passed through as it is.
void passThrough(Bytes& input, Bytes& kel) {
    kel = std::move(input);
}

void passThrough(const Bytes& input, kel::model::KelByteSink& kel) {
    kel.append(input);
}

}  // namespace

KelContentConverter::KelContentConverter(std::string path)
    : m_path(std::move(path)), m_kind(recognize(m_path)) {}

KelContentKind KelContentConverter::recognize(const std::string& path) {
    kel::base::FileDescriptor file;
    std::uint64_t size = 0;
    if (openInput(path, file, size) != ConvertOk) return KindUnknown;
    Bytes bytes;
    try {
        // The signatures are at the start: the rest is read (again by the conversion) only where
        // none is, to look for a drawing.
        const std::uint64_t signatures = std::max(kWexProjectSignature.size(), kWexDocumentSignature.size());
        if (!readUpTo(file.get(), std::min(size, signatures), bytes)) return KindUnknown;
        if (bytes.size() < 4) return KindUnknown;
        const std::span<const std::uint8_t> head(bytes.data(), 4);
        if (startsWith(head, kKelMagic)) return KindKel;
        if (startsWith(head, kMidiMagic)) return KindMidi;
        if (startsWith(head, kXmfMagic)) return KindXmf;
        if (startsWith(head, kWexStreamSignature)) return KindWex;
        if (startsWith(bytes, kWexProjectSignature)) return KindWex;
        if (startsWith(bytes, kWexDocumentSignature)) return KindWex;
        if (!readUpTo(file.get(), size, bytes)) return KindUnknown;
    } catch (const std::bad_alloc&) {
        return KindUnknown;
    }
    bool compressed = false;
    return isSvgData(bytes, compressed) ? KindSvg : KindUnknown;
}

bool KelContentConverter::isSvgData(std::span<const std::uint8_t> bytes, bool& compressed) {
    compressed = false;
    if (holdsSvgTag(bytes)) return true;
    if (bytes.size() >= 8 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 0x08 &&
        gzipHoldsSvg(bytes)) {
        compressed = true;
        return true;
    }
    return false;
}

KelConvertResult KelContentConverter::readWholeFile(const std::string& path,
                                                    std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    kel::base::FileDescriptor file;
    std::uint64_t size = 0;
    if (const KelConvertResult opened = openInput(path, file, size); opened != ConvertOk) return opened;
    return readUpTo(file.get(), size, bytes) ? ConvertOk : ConvertInputUnreadable;
}

std::string KelContentConverter::whyUnknown() const {
    kel::base::FileDescriptor file;
    struct stat status {};
    std::string why;
    if (openInput(m_path, file, status, why) != ConvertOk) return why;
    if (status.st_size < 4)
        return inQuotes(m_path) + " is too short to be recognised (" + std::to_string(status.st_size) +
               " bytes)";
    return inQuotes(m_path) + " is not a Kel, MIDI, XMF, Wex or SVG file";
}

template <typename Output>
KelConvertResult KelContentConverter::convertContent(const std::string& outputPath, Output& kel) {
    m_message.clear();
    if (m_kind == KindUnknown) {
        m_message = whyUnknown();
        return ConvertUnknownKind;
    }
    try {
        Bytes input;
        {
            kel::base::FileDescriptor file;
            struct stat status {};
            if (const KelConvertResult opened = openInput(m_path, file, status, m_message);
                opened != ConvertOk)
                return opened;
            m_message = refusedOutput(outputPath, status);
            if (!m_message.empty()) return ConvertOutputUnwritable;
            if (!readUpTo(file.get(), static_cast<std::uint64_t>(status.st_size), input)) {
                m_message = inQuotes(m_path) + ": " + std::strerror(errno);
                return ConvertInputUnreadable;
            }
        }
        KelConvertResult made = ConvertOk;
        switch (m_kind) {
            case KindKel:
                passThrough(input, kel);
                break;
            case KindMidi:
                made = convertMidiInto(input, kel);
                break;
            case KindWex:
                made = convertAnimation(input, kWexEntryName, kel);
                break;
            case KindXmf:
                made = convertXmfInto(input, kel);
                break;
            case KindSvg:
                made = convertAnimation(input, kSvgEntryName, kel);
                break;
            case KindUnknown:
                return ConvertUnknownKind;
        }
        if (made == ConvertNoSong) {
            kel::forge::XmfFile xmf;
            m_message = kel::forge::XmfFile::isXmf(input) && xmf.parse(input)
                            ? inQuotes(m_path) + " holds no song (no standard MIDI file)"
                            : inQuotes(m_path) + " is not a valid XMF file (damaged or cut short)";
        } else if (made == ConvertNothingMade) {
            m_message = m_kind == KindSvg
                            ? "no animation was made of " + inQuotes(m_path) +
                                  ": the SVG engine refused the drawing, or it has no frames"
                            : "no animation was made of " + inQuotes(m_path) +
                                  ": the Wex engine or the project converter refused it, or it has no frames";
        }
        return made;
    } catch (const std::bad_alloc&) {
        m_message = "out of memory while converting " + inQuotes(m_path);
        return ConvertOutOfMemory;
    }
}

KelConvertResult KelContentConverter::convert(std::string& outputPath) {
    if (outputPath.empty()) {
        std::unique_ptr<kel::base::TempFile> file;
        const KelConvertResult made = convertToTemporary(file);
        // The caller owns the file from now on.
        if (made == ConvertOk) outputPath = file->release().string();
        return made;
    }
    // Written into the file that replaces the given one as it is laid out; the file is made with
    // the first bytes and is gone again unless the whole conversion succeeds.
    kel::model::KelReplacementSink kel(outputPath, outputOptions(),
                                       [](const std::system_error& error) { throw OutputFailed{error}; });
    try {
        const KelConvertResult made = convertContent(outputPath, kel);
        if (made != ConvertOk) return made;
        kel.commit();
    } catch (const OutputFailed& failed) {
        m_message = cannotWrite(outputPath, failed.error);
        return ConvertOutputUnwritable;
    }
    return ConvertOk;
}

KelConvertResult KelContentConverter::convertToTemporary(std::unique_ptr<kel::base::TempFile>& file) {
    file.reset();
    Bytes kel;
    const KelConvertResult made = convertContent({}, kel);
    if (made != ConvertOk) return made;
    try {
        // Created exclusively under its final name and written through its descriptor; the
        // object deletes it again on any failure, and when a signal ends the program while
        // it holds it.
        auto created = kel::base::TempFile::create("kel", ".jiv");
        created->write(kel);
        created->close();
        file = std::move(created);
    } catch (const std::system_error& error) {
        m_message = std::string("cannot write a temporary file: ") + error.what();
        return ConvertOutputUnwritable;
    }
    return ConvertOk;
}

KelConvertResult KelContentConverter::convertMidi(std::span<const std::uint8_t> bytes,
                                                  std::vector<std::uint8_t>& kel) {
    return convertMidiInto(bytes, kel);
}

KelConvertResult KelContentConverter::convertXmf(std::span<const std::uint8_t> bytes,
                                                 std::vector<std::uint8_t>& kel) {
    return convertXmfInto(bytes, kel);
}

KelConvertResult KelContentConverter::convertWex(std::span<const std::uint8_t> bytes,
                                                 std::vector<std::uint8_t>& kel) {
    return convertAnimation(bytes, kWexEntryName, kel);
}

KelConvertResult KelContentConverter::convertSvg(std::span<const std::uint8_t> bytes,
                                                 std::vector<std::uint8_t>& kel) {
    return convertAnimation(bytes, kSvgEntryName, kel);
}

}  // namespace kel::widget
