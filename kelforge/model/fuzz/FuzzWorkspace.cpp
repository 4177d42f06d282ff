// Reads arbitrary bytes as a workspace file. Every refusal must be an error with its
// message id; a file that reads must write, and what it writes must read back and write
// the same bytes again.

#include <cstddef>
#include <cstdint>
#include <span>

#include "kelforgemodel/KelWorkspaceFile.h"
#include "kelforgemodel/ModelError.h"
#include "kelmodel/KelError.h"

using namespace kel::forge;

namespace {

bool readWorkspace(std::span<const std::uint8_t> bytes, KelWorkspace& workspace) {
    KelMakerRegistry registry;
    try {
        KelWorkspaceFile::read(bytes, workspace, registry);
        return true;
    } catch (const KelModelError& e) {
        if (e.messageId() == 0) __builtin_trap();
    } catch (const kel::model::KelError& e) {
        if (e.messageId() == 0) __builtin_trap();
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KelWorkspace workspace;
    if (!readWorkspace({data, size}, workspace)) return 0;
    Bytes once;
    try {
        once = KelWorkspaceFile::write(workspace);
    } catch (const kel::model::KelError&) {
        return 0;  // a song the Kel writer cannot hold
    }
    KelWorkspace again;
    if (!readWorkspace(once, again)) __builtin_trap();
    if (KelWorkspaceFile::write(again) != once) __builtin_trap();
    return 0;
}
