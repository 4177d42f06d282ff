#include "kelforgemodel/KelWorkspaceFile.h"

#include <algorithm>

#include "kelforgemodel/ModelError.h"

namespace kel::forge::KelWorkspaceFile {

using namespace KelFieldIo;

namespace {

constexpr char kMagic[] = {'k', 'f', 'p', 'd'};
constexpr std::size_t kCountOffset = 4;
constexpr std::size_t kBodyOffset = 8;

}  // namespace

Bytes write(const KelWorkspace& workspace) {
    Bytes out;
    out.reserve(4096);
    out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
    writeUint32(out, 0);
    writeUint16(out, static_cast<std::uint16_t>(kWorkspaceVersion >> 16));
    writeUint16(out, static_cast<std::uint16_t>(kWorkspaceVersion & 0xFFFF));
    workspace.settings.write(out);
    writeDouble(out, workspace.timeline.leftEdgeTime);
    writeDouble(out, workspace.timeline.scale);
    workspace.properties.write(out);
    KelMakerRegistry::writeResourcePool(out, workspace.pool);
    const auto count = static_cast<std::uint32_t>(out.size() - kBodyOffset);
    for (std::size_t i = 0; i < 4; ++i) out[kCountOffset + i] = static_cast<std::uint8_t>(count >> (8 * i));
    return out;
}

void read(std::span<const std::uint8_t> file, KelWorkspace& workspace, KelMakerRegistry& registry) {
    BytePtr pos = file.data();
    BytePtr const fileEnd = file.data() + file.size();
    char magic[4];
    readField(magic, sizeof magic, pos, fileEnd);
    if (!std::equal(std::begin(magic), std::end(magic), std::begin(kMagic)))
        throw KelModelError(msg::kNotWorkspace);
    const std::uint32_t count = readUint32(pos, fileEnd);
    // The body is exactly count bytes; a file shorter than that is refused, not padded.
    if (count > static_cast<std::size_t>(fileEnd - pos)) throw KelModelError(msg::kFieldPastEnd);
    BytePtr const end = pos + count;
    const std::uint32_t major = readUint16(pos, end);
    const std::uint32_t minor = readUint16(pos, end);
    const std::uint32_t version = major << 16 | minor;
    workspace.version = version;
    workspace.settings.read(pos, end, version);
    if (version > workspaceVersion(1, 1)) {
        workspace.timeline.leftEdgeTime = readDouble(pos, end);
        workspace.timeline.scale = readDouble(pos, end);
    }
    workspace.properties.read(pos, end, version);
    registry.readResourcePool(workspace.pool, pos, end, version);
}

}  // namespace kel::forge::KelWorkspaceFile
