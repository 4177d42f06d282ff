#pragma once
// The workspace file (".kfp"): "kfpd", the count of the bytes that follow, the
// version words, the settings, the timeline view, the file properties and the pool.

#include <filesystem>
#include <functional>
#include <span>

#include "base/FileDescriptor.h"
#include "base/FileReplacement.h"
#include "base/SharedBytes.h"
#include "kelforge/KelFileProperties.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelWorkspaceSettings.h"

namespace kel::forge {

struct KelTimelineView {
    double leftEdgeTime = 0.0;
    double scale = 1.0;
};

struct KelWorkspace {
    KelWorkspaceSettings settings;
    KelTimelineView timeline;
    KelFileProperties properties;
    KelResourcePool pool;
    std::uint32_t version = kWorkspaceVersion;  // as read
};

// The parts of a workspace where they stand, for writing a layout's pool without moving it.
struct KelWorkspaceParts {
    const KelWorkspaceSettings& settings;
    KelTimelineView timeline;
    const KelFileProperties& properties;
    const KelResourcePool& pool;
};

namespace KelWorkspaceFile {

// The largest workspace file the programs read: a larger one is refused before it is read.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{512} << 20;

// The whole file in the current version, in a buffer of exactly its size.
Bytes write(const KelWorkspace& workspace);
// The same bytes handed to sink in order, a piece at a time (the header and blocks, then
// each pool entry), so that a large workspace goes to a file without being held whole.
// The pieces are only valid during the call.
void write(const KelWorkspace& workspace, const std::function<void(std::span<const std::uint8_t>)>& sink);
// The same bytes written to file from where it stands; throws std::system_error when a
// write fails.
void write(const KelWorkspace& workspace, const kel::base::FileDescriptor& file);
void write(const KelWorkspaceParts& workspace, const kel::base::FileDescriptor& file);
// The same bytes into target, replaced as a whole: written to a temporary file beside it,
// flushed and renamed over it, so that a failure leaves the old file. Throws
// kel::base::FileReplaceError for a failed system call, and the model's errors.
void writeFile(const KelWorkspace& workspace, const std::filesystem::path& target,
               const kel::base::FileReplaceOptions& options = {});
void writeFile(const KelWorkspaceParts& workspace, const std::filesystem::path& target,
               const kel::base::FileReplaceOptions& options = {});
// Reads a whole file into workspace (settings, properties and pool as they are read).
// Raises 61378 for another magic, 10112 when the file is shorter than its count, and the
// errors of the blocks; what was read before an error stays.
void read(std::span<const std::uint8_t> file, KelWorkspace& workspace, KelMakerRegistry& registry);
// The same from a shared block: raw data of KelFieldOut::kDirectRawData bytes or more (wave,
// picture, animation and DLS bytes) is shared from it rather than copied, until it is changed.
void read(const kel::base::SharedBytes& file, KelWorkspace& workspace, KelMakerRegistry& registry);
// The same from a file mapped read-only. Throws kel::base::InputFileError when it cannot be
// opened or is not a regular file, and the model's errors. The data objects may go on sharing
// the mapped bytes: a file replaced by writeFile, even over the same path, keeps them intact.
void readFile(const std::filesystem::path& path, KelWorkspace& workspace, KelMakerRegistry& registry);
// Reads the head of a file: the version into workspace, the settings and the timeline view.
// pos is left at the layout's part (the file properties and the pool), which ends at end.
void readHead(std::span<const std::uint8_t> file, KelWorkspace& workspace, BytePtr& pos, BytePtr& end);

}  // namespace KelWorkspaceFile

}  // namespace kel::forge
