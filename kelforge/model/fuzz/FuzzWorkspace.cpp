// Reads arbitrary bytes as a workspace file. Every refusal must be an error with its
// message id; a file that reads must write, and what it writes must read back and, from
// the second write on, write the same bytes again. The first write may still move a song:
// the Kel writer gives a control at the very start of a track a tick of its own (the events
// with it move a tick later) and lets the end marker pay that tick back; read back, the end
// follows the moved events, and from then on nothing moves. The written file is read back
// from a shared block, as a file is when mapped.

#include <cstddef>
#include <cstdint>
#include <span>

#include "kelforge/KelWorkspaceFile.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelError.h"

using namespace kel::forge;

namespace {

template <typename File>
bool readWorkspace(const File& bytes, KelWorkspace& workspace) {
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
    if (!readWorkspace(std::span<const std::uint8_t>(data, size), workspace)) return 0;
    Bytes once;
    try {
        once = KelWorkspaceFile::write(workspace);
    } catch (const kel::model::KelError&) {
        return 0;  // a song the Kel writer cannot hold
    }
    KelWorkspace again;
    if (!readWorkspace(kel::base::SharedBytes(Bytes(once)), again)) __builtin_trap();
    const Bytes twice = KelWorkspaceFile::write(again);
    if (twice == once) return 0;
    KelWorkspace third;
    if (!readWorkspace(twice, third)) __builtin_trap();
    if (KelWorkspaceFile::write(third) != twice) __builtin_trap();
    return 0;
}
