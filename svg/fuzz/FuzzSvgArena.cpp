// Sequences of arena operations from the input: allocate, zero-allocate, reallocate and
// free blocks of chosen sizes, with a host that may refuse to grow. After each step the
// boundary tags must be consistent and every live block must keep its bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "SvgArena.h"

using namespace kel::svg;

namespace {

// Runs an SvgArena through steps read from the input and aborts at the first broken promise. The
// arena starts in a static block and grows through this host, which records what it handed out and
// aborts when given back a pointer it doesn't hold. Live blocks are filled with a tag byte, so
// damage by a later operation shows when the block is next checked. At the end the blocks are
// freed, and the arena must have returned what it grew.
struct Host {
    std::set<void*> blocks;
    bool refuse = false;
    static void* grow(void* user, std::size_t bytes) {
        auto* host = static_cast<Host*>(user);
        if (host->refuse || bytes > (1u << 20)) return nullptr;
        void* block = std::malloc(bytes);
        host->blocks.insert(block);
        return block;
    }
    static void release(void* user, void* block) {
        auto* host = static_cast<Host*>(user);
        if (host->blocks.erase(block) != 1) std::abort();
        std::free(block);
    }
};

struct Live {
    std::uint8_t* pointer;
    std::size_t size;
    std::uint8_t tag;
};

void check(const Live& live) {
    for (std::size_t i = 0; i < live.size; ++i)
        if (live.pointer[i] != live.tag) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Large enough for any first byte: 255 gives 512 + 4080 = 4592 bytes.
    alignas(8) static std::uint8_t block[512 + (255 << 4)];
    Host host;
    std::uint32_t blockSize = 512 + (data[0] << 4);
    SvgArena* arena = svgArenaInit(block, blockSize);
    svgArenaSetHooks(arena, &host, 256 + (data[1] << 6), Host::grow, Host::release);
    std::vector<Live> live;
    std::uint8_t tag = 1;
    // A step takes three bytes, the operation and a 16-bit size with the high byte first; an
    // incomplete step at the end is ignored.
    for (std::size_t at = 2; at + 2 < size; at += 3) {
        std::uint8_t op = data[at];
        // The top three bits of the operation shift the size down, so small blocks are common too:
        // 0xFFFF with a shift of 7 becomes 511.
        std::size_t bytes = (std::size_t{data[at + 1]} << 8 | data[at + 2]) >> (op >> 5);
        host.refuse = (op & 0x10) != 0;
        switch (op & 3) {
            case 0:
            case 1: {
                auto* p = static_cast<std::uint8_t*>(
                    (op & 3) == 0 ? svgArenaAlloc(arena, static_cast<std::int64_t>(bytes))
                                  : svgArenaCalloc(arena, static_cast<std::int64_t>(bytes)));
                if (p != nullptr) {
                    // Zeroes must be checked before the tag is written over them.
                    if ((op & 3) == 1)
                        for (std::size_t i = 0; i < bytes; ++i)
                            if (p[i] != 0) std::abort();
                    if (svgArenaCapacity(p) < bytes) std::abort();
                    std::memset(p, tag, bytes);
                    live.push_back({p, bytes, tag++});
                }
                break;
            }
            case 2:
                if (!live.empty()) {
                    std::size_t index = bytes % live.size();
                    check(live[index]);
                    svgArenaFree(arena, live[index].pointer);
                    live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
                }
                break;
            case 3:
                if (!live.empty()) {
                    std::size_t index = data[at + 1] % live.size();
                    Live& l = live[index];
                    check(l);
                    auto* p = static_cast<std::uint8_t*>(
                        svgArenaRealloc(arena, l.pointer, static_cast<std::int64_t>(bytes)));
                    // The bytes common to the old and new size must survive the move: going from
                    // 10 to 4 or from 4 to 10 checks 4 bytes. The whole block then gets a new tag.
                    if (p != nullptr) {
                        Live kept{p, bytes < l.size ? bytes : l.size, l.tag};
                        check(kept);
                        std::memset(p, tag, bytes);
                        l = Live{p, bytes, tag++};
                    } else if (bytes != 0) {
                        // A resize that failed must leave the old block as it was, since the list
                        // still holds it.
                        check(l);
                    }
                }
                break;
        }
        if (!svgArenaCheck(arena)) std::abort();
    }
    for (const Live& l : live) {
        check(l);
        svgArenaFree(arena, l.pointer);
    }
    // Checked before svgArenaRelease, so the extensions must already have gone when their last
    // block was freed.
    if (!svgArenaCheck(arena) || arena->extensionCount != 0) std::abort();
    svgArenaRelease(arena);
    if (!host.blocks.empty()) std::abort();
    return 0;
}
