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
#include <string_view>
#include <system_error>
#include <utility>

#include "base/FileDescriptor.h"
#include "base/FileReplacement.h"
#include "base/TempFile.h"
#include "kelconvert/KelConverterLayout.h"
#include "kelforge/DlsNumbering.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelSmfImporter.h"
#include "kelforge/ModelError.h"
#include "kelforgedecoders/XmfFile.h"

namespace kel::widget {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kKelMagic = "ludo";
constexpr std::string_view kMidiMagic = "MThd";
constexpr std::string_view kXmfMagic = "XMF_";
constexpr std::string_view kWexMagic{"WEX\0", 4};
constexpr std::string_view kWexProjectSignature =
    "\x13"
    "Belvaro Wex Project";
constexpr std::string_view kWexDocumentSignature = "WPJ2 Document.!";
constexpr std::string_view kSvgTag = "<svg";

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

// A regular file opened for reading, with its size. ConvertOk, ConvertInputMissing or
// ConvertInputUnreadable (not a regular file, or above the limit). Opening never waits: a FIFO
// is refused after its open, before anything is read from it.
KelConvertResult openInput(const std::string& path, kel::base::FileDescriptor& file, std::uint64_t& size) {
    if (path.empty()) return ConvertInputMissing;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ConvertInputMissing : ConvertInputUnreadable;
    file = kel::base::FileDescriptor(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return ConvertInputUnreadable;
    size = static_cast<std::uint64_t>(status.st_size);
    if (size > kMaxConverterInputBytes) return ConvertInputUnreadable;
    return ConvertOk;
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
    kel::forge::KelSmfImporter importer;
    std::string warnings;  // not shown: the song plays as it converts
    const std::int32_t duration = importer.convert(smf, song.beatsPerMeasure, song.tracks, kSongMajor,
                                                   kSongMinor, warnings, instruments);
    // The writer bridges every 255 ticks of silence with a filler event: a few bytes with one
    // event far out would otherwise make millions of them. The song with its fillers keeps to
    // the import's own bound.
    const std::uint64_t bound = kel::forge::KelSmfImporter::kEventsPerFileByte * smf.size() +
                                kel::forge::KelSmfImporter::kEventAllowance;
    std::uint64_t events = 0;
    for (const auto& track : song.tracks)
        for (const auto& event : track) events += 1 + static_cast<std::uint64_t>(event->getDeltaTime()) / 255;
    if (events > bound)
        throw kel::forge::KelModelError(kel::forge::msg::kSongTooSparse, std::to_string(bound));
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

// Animation content as one animation entry, placed, and its frames.
KelConvertResult convertAnimation(std::span<const std::uint8_t> bytes, const char* name, Bytes& kel) {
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

KelConvertResult writeOutput(std::string& outputPath, const Bytes& kel) {
    if (outputPath.empty()) {
        try {
            // Created exclusively under its final name and written through its descriptor; the
            // object deletes it again on any failure.
            auto file = kel::base::TempFile::create("kel", ".jiv");
            file->write(kel);
            file->close();
            outputPath = file->release().string();
        } catch (const std::system_error&) {
            return ConvertOutputUnwritable;
        }
        return ConvertOk;
    }
    try {
        kel::base::FileReplaceOptions options;
        options.removeOnSignal = true;
        // A given output is an ordinary document: the mode the umask leaves.
        options.prepare = [](int file) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            if (::fchmod(file, 0666 & ~mask) != 0)
                throw kel::base::FileReplaceError(kel::base::FileReplaceError::Step::Write, errno, {});
        };
        kel::base::replaceFile(outputPath, kel, options);
    } catch (const kel::base::FileReplaceError&) {
        return ConvertOutputUnwritable;
    }
    return ConvertOk;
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
        if (startsWith(head, kWexMagic)) return KindWex;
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

KelConvertResult KelContentConverter::convert(std::string& outputPath) {
    if (m_kind == KindUnknown) return ConvertUnknownKind;
    try {
        Bytes input;
        if (const KelConvertResult read = readWholeFile(m_path, input); read != ConvertOk) return read;
        Bytes kel;
        KelConvertResult made = ConvertOk;
        switch (m_kind) {
            case KindKel:
                kel = std::move(input);
                break;
            case KindMidi:
                made = convertMidi(input, kel);
                break;
            case KindWex:
                made = convertWex(input, kel);
                break;
            case KindXmf:
                made = convertXmf(input, kel);
                break;
            case KindSvg:
                made = convertSvg(input, kel);
                break;
            case KindUnknown:
                return ConvertUnknownKind;
        }
        if (made != ConvertOk) return made;
        return writeOutput(outputPath, kel);
    } catch (const std::bad_alloc&) {
        return ConvertOutOfMemory;
    }
}

KelConvertResult KelContentConverter::convertMidi(std::span<const std::uint8_t> bytes,
                                                  std::vector<std::uint8_t>& kel) {
    KelConverterLayout converter;
    auto song = std::make_unique<kel::forge::KelDataVorsyn>();
    const std::int32_t duration = importSong(bytes, *song, {});
    song->majorVersion = kSongMajor;
    song->minorVersion = 0;
    converter.addResource(songEntry(converter, std::move(song), duration));
    converter.generateKelFile(kel);
    return ConvertOk;
}

KelConvertResult KelContentConverter::convertXmf(std::span<const std::uint8_t> bytes,
                                                 std::vector<std::uint8_t>& kel) {
    if (!kel::forge::XmfFile::isXmf(bytes)) return ConvertNoSong;
    kel::forge::XmfFile xmf;
    if (!xmf.parse(bytes) || !xmf.firstNode()) return ConvertNoSong;
    Bytes smf;
    xmf.getNodeData(smf);

    KelConverterLayout converter;
    auto song = std::make_unique<kel::forge::KelDataVorsyn>();
    // The banks of the song share one numbering: their instruments become the programs that
    // the song's program changes are mapped to.
    kel::forge::DlsNumberingList numbering;
    if (xmf.countChildren() > 0 && xmf.firstChild()) {
        do {
            auto bank = std::make_unique<kel::forge::KelDlsEntry>();
            bank->flag = 1;
            xmf.getNodeName(bank->name);
            Bytes image;
            xmf.getCurrentData(image);
            bank->data = image;
            kel::forge::renumberDlsInstruments(bank->data, numbering);
            bank->loadedData = std::move(image);
            song->dlsEntries.push_back(std::move(bank));
        } while (xmf.nextNode());
    }
    kel::forge::KelSmfImporter::InstrumentMap instruments;
    for (const auto& numbered : numbering.entries) {
        const kel::forge::DlsLocale& from = numbered.source;
        const std::uint32_t key = (from.drum ? 0x80000000u : 0u) |
                                  static_cast<std::uint32_t>(from.bankMsb & 0x7F) << 16 |
                                  static_cast<std::uint32_t>(from.bankLsb & 0x7F) << 8 |
                                  static_cast<std::uint32_t>(from.program & 0x7F);
        instruments.emplace(key, numbered.number);
    }
    const std::int32_t duration = importSong(smf, *song, instruments);
    song->majorVersion = kSongMajor;
    song->minorVersion = kSongMinor;
    converter.addResource(songEntry(converter, std::move(song), duration));
    converter.generateKelFile(kel);
    return ConvertOk;
}

KelConvertResult KelContentConverter::convertWex(std::span<const std::uint8_t> bytes,
                                                 std::vector<std::uint8_t>& kel) {
    return convertAnimation(bytes, "WEX file", kel);
}

KelConvertResult KelContentConverter::convertSvg(std::span<const std::uint8_t> bytes,
                                                 std::vector<std::uint8_t>& kel) {
    return convertAnimation(bytes, "SVG file", kel);
}

}  // namespace kel::widget
