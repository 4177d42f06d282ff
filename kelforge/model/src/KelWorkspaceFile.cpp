#include "kelforgemodel/KelWorkspaceFile.h"

#include <algorithm>
#include <stdexcept>

#include "kelforgemodel/ModelError.h"

namespace kel::forge::KelWorkspaceFile {

using namespace KelFieldIo;

namespace {

constexpr char kMagic[] = {'k', 'f', 'p', 'd'};
constexpr std::size_t kCountOffset = 4;
constexpr std::size_t kBodyOffset = 8;

// The header (its count left at 0), the settings, the timeline view and the properties.
void writeHead(Bytes& out, const KelWorkspace& workspace) {
    out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
    writeUint32(out, 0);
    writeUint16(out, static_cast<std::uint16_t>(kWorkspaceVersion >> 16));
    writeUint16(out, static_cast<std::uint16_t>(kWorkspaceVersion & 0xFFFF));
    workspace.settings.write(out);
    writeDouble(out, workspace.timeline.leftEdgeTime);
    writeDouble(out, workspace.timeline.scale);
    workspace.properties.write(out);
}

// The file in pieces: begin learns its size, then sink takes the pieces in order. The count
// comes first in the file, so one pass makes every entry to add up the sizes and a second
// makes them again to hand them on, both in one scratch buffer the size of the largest entry.
void writePieces(const KelWorkspace& workspace, const std::function<void(std::uint64_t)>& begin,
                 const std::function<void(std::span<const std::uint8_t>)>& sink) {
    Bytes scratch;
    scratch.reserve(4096);
    writeHead(scratch, workspace);
    std::uint64_t size = 0;
    KelMakerRegistry::writeResourcePool(scratch, workspace.pool, [&](Bytes& piece) {
        size += piece.size();
        piece.clear();
    });
    size += scratch.size();
    if (begin) begin(size);

    scratch.clear();
    writeHead(scratch, workspace);
    const std::uint32_t count = KelFieldIo::fieldLength(size - kBodyOffset);
    for (std::size_t i = 0; i < 4; ++i)
        scratch[kCountOffset + i] = static_cast<std::uint8_t>(count >> (8 * i));
    std::uint64_t handed = 0;
    KelMakerRegistry::writeResourcePool(scratch, workspace.pool, [&](Bytes& piece) {
        handed += piece.size();
        sink(piece);
        piece.clear();
    });
    handed += scratch.size();
    if (!scratch.empty()) sink(scratch);
    // Stored forms are made from the data alone; two passes that differ would leave a wrong count.
    if (handed != size)
        throw std::logic_error("KelWorkspaceFile::write: an entry changed size between passes");
}

}  // namespace

Bytes write(const KelWorkspace& workspace) {
    Bytes out;
    writePieces(
        workspace, [&](std::uint64_t size) { out.reserve(static_cast<std::size_t>(size)); },
        [&](std::span<const std::uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    return out;
}

void write(const KelWorkspace& workspace, const std::function<void(std::span<const std::uint8_t>)>& sink) {
    writePieces(workspace, {}, sink);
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

}  // namespace kel::forge::KelWorkspaceFile
