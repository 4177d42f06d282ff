#pragma once
// The workspace file (".kfp"): "kfpd", the count of the bytes that follow, the
// version words, the settings, the timeline view, the file properties and the pool.

#include "kelforgemodel/KelFileProperties.h"
#include "kelforgemodel/KelMakerRegistry.h"
#include "kelforgemodel/KelWorkspaceSettings.h"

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

namespace KelWorkspaceFile {

// The whole file in the current version.
Bytes write(const KelWorkspace& workspace);
// Reads a whole file into workspace (settings, properties and pool as they are read).
// Raises 61378 for another magic, 10112 when the file is shorter than its count, and the
// errors of the blocks; what was read before an error stays.
void read(std::span<const std::uint8_t> file, KelWorkspace& workspace, KelMakerRegistry& registry);

}  // namespace KelWorkspaceFile

}  // namespace kel::forge
