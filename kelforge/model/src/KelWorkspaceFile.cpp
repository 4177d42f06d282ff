#include "kelforge/KelWorkspaceFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "kelforge/ModelError.h"

namespace kel::forge::KelWorkspaceFile {

using namespace KelFieldIo;

namespace {

constexpr char kMagic[] = {'k', 'f', 'p', 'd'};
constexpr std::size_t kCountOffset = 4;
constexpr std::size_t kBodyOffset = 8;

// The header (its count left at 0), the settings, the timeline view and the properties.
void writeHead(KelFieldOut out, const KelWorkspaceParts& workspace) {
    Bytes& bytes = out.buffer();
    bytes.insert(bytes.end(), std::begin(kMagic), std::end(kMagic));
    writeUint32(out, 0);
    writeUint16(out, static_cast<std::uint16_t>(kWorkspaceVersion >> 16));
    writeUint16(out, static_cast<std::uint16_t>(kWorkspaceVersion & 0xFFFF));
    workspace.settings.write(out);
    writeDouble(out, workspace.timeline.leftEdgeTime);
    writeDouble(out, workspace.timeline.scale);
    workspace.properties.write(out);
}

// Fields are gathered into pieces of about this size; large raw data goes on by itself.
constexpr std::size_t kPieceSize = 256 * 1024;

// The file in pieces: begin learns its size, then sink takes the pieces in order. The count
// comes first in the file, so a first pass adds up the sizes, and a second hands the pieces
// on. Neither copies large raw data (wave and picture bytes): the first only counts it, the
// second hands it to sink where it stands.
void writePieces(const KelWorkspaceParts& workspace, const std::function<void(std::uint64_t)>& begin,
                 const KelFieldOut::Sink& sink) {
    Bytes scratch;
    scratch.reserve(kPieceSize + 4096);
    std::uint64_t size = 0;
    const KelFieldOut::Sink count = [&](std::span<const std::uint8_t> piece) { size += piece.size(); };
    writeHead(KelFieldOut(scratch, count), workspace);
    KelMakerRegistry::writeResourcePool(KelFieldOut(scratch, count), workspace.pool, [&](Bytes& fields) {
        size += fields.size();
        fields.clear();
    });
    size += scratch.size();
    if (begin) begin(size);

    scratch.clear();
    std::uint64_t handed = 0;
    const KelFieldOut::Sink hand = [&](std::span<const std::uint8_t> piece) {
        handed += piece.size();
        sink(piece);
    };
    const KelFieldOut out(scratch, hand);
    writeHead(out, workspace);
    // The head holds no raw data: it is still whole in the scratch buffer.
    const std::uint32_t total = KelFieldIo::fieldLength(size - kBodyOffset);
    for (std::size_t i = 0; i < 4; ++i)
        scratch.at(kCountOffset + i) = static_cast<std::uint8_t>(total >> (8 * i));
    KelMakerRegistry::writeResourcePool(out, workspace.pool, [&](Bytes& fields) {
        if (fields.size() < kPieceSize) return;
        hand(fields);
        fields.clear();
    });
    if (!scratch.empty()) hand(scratch);
    // Stored forms are made from the data alone; two passes that differ would leave a wrong count.
    if (handed != size)
        throw std::logic_error("KelWorkspaceFile::write: an entry changed size between passes");
}

KelWorkspaceParts partsOf(const KelWorkspace& workspace) {
    return {workspace.settings, workspace.timeline, workspace.properties, workspace.pool};
}

}  // namespace

Bytes write(const KelWorkspace& workspace) {
    Bytes out;
    writePieces(
        partsOf(workspace), [&](std::uint64_t size) { out.reserve(static_cast<std::size_t>(size)); },
        [&](std::span<const std::uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    return out;
}

void write(const KelWorkspace& workspace, const std::function<void(std::span<const std::uint8_t>)>& sink) {
    writePieces(partsOf(workspace), {}, sink);
}

void write(const KelWorkspace& workspace, const kel::base::FileDescriptor& file) {
    write(partsOf(workspace), file);
}

void write(const KelWorkspaceParts& workspace, const kel::base::FileDescriptor& file) {
    // Fields are gathered into one buffer that stays in the cache; large raw data goes to the
    // system from where it lies (for a workspace read from a file: the buffer it was read into).
    Bytes buffer;
    buffer.reserve(kPieceSize);
    writePieces(workspace, {}, [&](std::span<const std::uint8_t> piece) {
        if (piece.size() >= KelFieldOut::kDirectRawData) {
            file.writeAll(buffer);
            buffer.clear();
            file.writeAll(piece);
            return;
        }
        while (!piece.empty()) {
            const std::size_t n = std::min(piece.size(), kPieceSize - buffer.size());
            buffer.insert(buffer.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
            piece = piece.subspan(n);
            if (buffer.size() < kPieceSize) continue;
            file.writeAll(buffer);
            buffer.clear();
        }
    });
    file.writeAll(buffer);
}

void writeFile(const KelWorkspace& workspace, const std::filesystem::path& target,
               const kel::base::FileReplaceOptions& options) {
    writeFile(partsOf(workspace), target, options);
}

void writeFile(const KelWorkspaceParts& workspace, const std::filesystem::path& target,
               const kel::base::FileReplaceOptions& options) {
    kel::base::StreamingReplacement replacement(target, options);
    {
        // A descriptor of its own, closed before the commit flushes the file.
        kel::base::FileDescriptor file(::dup(replacement.descriptor()));
        try {
            if (!file.valid()) throw std::system_error(errno, std::generic_category());
            write(workspace, file);
            file.close();
        } catch (const std::system_error& error) {
            throw kel::base::FileReplaceError(kel::base::FileReplaceError::Step::Write, error.code().value(),
                                              replacement.temporaryPath());
        }
    }
    replacement.commit();
}

void readHead(std::span<const std::uint8_t> file, KelWorkspace& workspace, BytePtr& pos, BytePtr& end) {
    pos = file.data();
    BytePtr const fileEnd = file.data() + file.size();
    char magic[4];
    readField(magic, sizeof magic, pos, fileEnd);
    if (!std::equal(std::begin(magic), std::end(magic), std::begin(kMagic)))
        throw KelModelError(msg::kNotWorkspace);
    const std::uint32_t count = readUint32(pos, fileEnd);
    // The body is exactly count bytes; a file shorter than that is refused, not padded.
    if (count > static_cast<std::size_t>(fileEnd - pos)) throw KelModelError(msg::kFieldPastEnd);
    end = pos + count;
    const std::uint32_t major = readUint16(pos, end);
    const std::uint32_t minor = readUint16(pos, end);
    const std::uint32_t version = major << 16 | minor;
    workspace.version = version;
    workspace.settings.read(pos, end, version);
    if (version > workspaceVersion(1, 1)) {
        workspace.timeline.leftEdgeTime = readDouble(pos, end);
        workspace.timeline.scale = readDouble(pos, end);
    }
}

void read(std::span<const std::uint8_t> file, KelWorkspace& workspace, KelMakerRegistry& registry) {
    BytePtr pos = nullptr;
    BytePtr end = nullptr;
    readHead(file, workspace, pos, end);
    workspace.properties.read(pos, end, workspace.version);
    registry.readResourcePool(workspace.pool, pos, end, workspace.version);
}

void read(const kel::base::SharedBytes& file, KelWorkspace& workspace, KelMakerRegistry& registry) {
    const SharedReadScope scope(file);
    read(file.span(), workspace, registry);
}

void readFile(const std::filesystem::path& path, KelWorkspace& workspace, KelMakerRegistry& registry) {
    // The header and a count of at most 32 bits: a larger file cannot be a workspace.
    constexpr std::uint64_t kLargestWorkspace = kBodyOffset + 0xFFFFFFFFull;
    read(kel::base::SharedBytes::readFile(path, kLargestWorkspace), workspace, registry);
}

}  // namespace kel::forge::KelWorkspaceFile
