// svgtimeline: loads a document and steps its clock, printing every begin, repeat and end
// event with its document time, and after each step the state of every timed element.
//   svgtimeline in.svg [--to MS] [--step MS]
// A document that does not load is named with what is wrong with it and the engine's text.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgDocTiming.h"
#include "SvgEngineStart.h"
#include "SvgEvents.h"
#include "SvgInputProblem.h"
#include "SvgKeywords.h"
#include "SvgParser.h"
#include "base/InputFile.h"

using namespace kel::svg;

namespace {

// Input is handled in strict order: arguments, file bytes, parse into an arena-backed context,
// then one walk that fixes the list of timed elements and their names before the clock is touched.
// After that the clock moves only through messages sent to the context. Event lines are printed by
// a hook the engine calls, state lines by the loop in main, and g_names links the two so that an
// element has the same name in both. The exit code is 2 for bad arguments, 1 for a file that
// cannot be read or loaded, else 0.
constexpr char kUsage[] =
    "usage: svgtimeline in.svg [--to MS] [--step MS]\n"
    "  steps the document's clock from 0 to MS (10000 by default) by MS (100 by default), printing\n"
    "  every begin, repeat and end event with its document time and, after each step, the state\n"
    "  of every timed element\n";

// The limit handed to readInputFile: 64 << 20 is 67108864 bytes, well below 2^32, so a text within
// it fits the 32-bit length of the parse request.
constexpr std::uint64_t kMaxDocument = 64u << 20;

// Arena hook; the user pointer is unused because main registers nullptr for it. A failed malloc is
// passed on as null.
void* grow(void*, std::size_t bytes) {
    return std::malloc(bytes);
}

// Counterpart of grow: it must free with the same allocator that grow used, so change the two
// together.
void release(void*, void* block) {
    std::free(block);
}

// Timed elements by their id, or as "element N" in document order; taken before the clock
// moves, since a discard destroys elements.
std::vector<std::pair<SvgNode*, std::string>> g_names;

// Compares addresses only and never looks inside the node, so the name stays available whatever
// has become of the element.
std::string nameOf(SvgNode* node) {
    for (const auto& [known, name] : g_names)
        if (known == node) return name;
    return "?";
}

// The index counts timed elements, not all nodes: the second timed element is "element1" if it has
// no id of its own, even when the first one has.
std::string nameAtLoad(SvgNode* node, std::size_t index) {
    const SvgSlot* slot = svgNodeFindSlot(node, kSvgAttrId, false);
    if (slot != nullptr && svgNodeSlotIsSet(node, slot))
        return svgIdText(node->document, svgIdFromSlot(*slot));
    return "element" + std::to_string(index);
}

// Codes other than these three are dropped without a line. Only a repeat prints the iteration, as
// in "2000 repeat a 1".
void event(void*, SvgNode* node, std::uint16_t code, std::int32_t time, std::uint16_t iteration) {
    const char* what = code == kSvgEventBegin    ? "begin"
                       : code == kSvgEventRepeat ? "repeat"
                       : code == kSvgEventEnd    ? "end"
                                                 : nullptr;
    if (what == nullptr) return;
    if (code == kSvgEventRepeat)
        std::printf("%d %s %s %u\n", time, what, nameOf(node).c_str(), iteration);
    else
        std::printf("%d %s %s\n", time, what, nameOf(node).c_str());
}

const char* stateName(std::uint8_t state) {
    // Indexed by the engine's numeric state, so the order must follow its values: 8 gives
    // "active". The eleven names cover 0 to 10; a higher number gives "?" instead of reading past
    // the array.
    static const char* const names[] = {"created",  "refused",  "unusable", "bad-target",
                                        "resolved", "finished", "waiting",  "ended",
                                        "active",   "frozen",   "static"};
    return state < sizeof names / sizeof names[0] ? names[state] : "?";
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    long to = 10000, step = 100;
    // A pass of its own, so that --help wins wherever it stands, even after an argument that would
    // be refused.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    // An option without its value, an unknown option or a second file name falls to the last
    // branch, which clears the input and ends the loop, so the check below prints the usage. Text
    // that is not a number reads as 0, which is refused for --step.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--to") == 0 && i + 1 < argc)
            to = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--step") == 0 && i + 1 < argc)
            step = std::strtol(argv[++i], nullptr, 10);
        else if (input == nullptr && argv[i][0] != '-')
            input = argv[i];
        else
            input = nullptr, i = argc;
    }
    // A step of 0 would never reach the end. The upper bound keeps the times within the signed 32
    // bits that the advance message carries.
    if (input == nullptr || step <= 0 || to < 0 || to > 0x7FFFFFFF) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string text;
    try {
        const std::vector<std::uint8_t> bytes = kel::base::readInputFile(input, kMaxDocument);
        text.assign(bytes.begin(), bytes.end());
    } catch (const kel::base::InputFileError& error) {
        std::fprintf(stderr, "svgtimeline: %s\n", error.what());
        return 1;
    }
    // The arena's first block: 32768 words of 8 bytes, 262144 bytes in all, aligned for 64-bit
    // values. The vector owns it, so it has to outlive the arena.
    std::vector<std::uint64_t> block(1 << 15);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(arena, nullptr, 1 << 16, grow, release);
    SvgContext* context = svgContextCreate(240, 320, 90, nullptr, arena, nullptr);
    SvgParseRequest request{};
    request.uri = input;
    request.data = reinterpret_cast<const std::uint8_t*>(text.data());
    request.length = static_cast<std::uint32_t>(text.size());
    const SvgStatus status = svgSendMessage(context, SVG_MSG_PARSE_ALL, &request);
    // An OK status without a document also counts as a failure, since everything below needs the
    // document.
    if (status != SVG_OK || context->document == nullptr) {
        const std::string problem = tools::svgInputProblem(text, request.errorText);
        if (problem.empty())
            std::fprintf(stderr, "svgtimeline: %s: error %u %s\n", input, static_cast<unsigned>(status),
                         request.errorText);
        else
            std::fprintf(stderr, "svgtimeline: %s: %s (error %u %s)\n", input, problem.c_str(),
                         static_cast<unsigned>(status), request.errorText);
        // The context was created on the arena, so it is destroyed before the arena is released.
        svgContextDestroy(context);
        svgArenaRelease(arena);
        return 1;
    }
    SvgDocument* document = context->document;
    std::vector<SvgNode*> timed;
    for (SvgNode* n = document->node.firstChild; n != nullptr; n = svgNodeNext(n, &document->node))
        if (svgDocTimingFind(document, n) != nullptr) {
            // The name is taken before the push, so timed.size() is still the number of timed
            // elements found earlier, starting at 0.
            g_names.emplace_back(n, nameAtLoad(n, timed.size()));
            timed.push_back(n);
        }
    // Events of the start come from a seek to 0 with the hook in place.
    svgDocTimingSetHook(document, event, nullptr);
    SvgTimeParam zero{0};
    svgSendMessage(context, SVG_MSG_SET_TIME, &zero);
    for (long time = 0;;) {
        std::printf("%ld state", time);
        for (SvgNode* node : timed) {
            // Looked up again at each step instead of being kept from the load, because an element
            // may have been discarded in the meantime.
            const SvgAnimation* animation = svgDocTimingFind(document, node);
            std::printf(" %s=%s", nameOf(node).c_str(),
                        animation != nullptr ? stateName(animation->timed.state) : "gone");
        }
        std::printf("\n");
        // The test stands between printing and advancing, so the state at 0 and the one at the end
        // time are both shown.
        if (time >= to) break;
        // The last step is cut to land exactly on the end: --to 250 --step 100 advances by 100,
        // 100 and 50.
        const long amount = time + step > to ? to - time : step;
        SvgAdvanceParam advance{static_cast<std::int32_t>(amount), 0, 0};
        svgSendMessage(context, SVG_MSG_ADVANCE, &advance);
        time += amount;
    }
    svgContextDestroy(context);
    svgArenaRelease(arena);
    return 0;
}
