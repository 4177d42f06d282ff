// morphdump IN.mor FRAME... [--size WxH]: the frames of a morph animation as the morph engine
// delivers them, in the order given and in one run: the frame's background, bounding box and
// shapes (type, pen, fill, width, points), or the engine's error code. The output size is 4096 x
// 4096 (the stream's own grid) unless --size says otherwise.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kelforgedecoders/MorphClientLoop.h"
#include "kelforgedecoders/MorphEngine.h"

namespace {

using namespace kel::forge;
using kel::animengines::EngineDataRequest;
using kel::animengines::EngineResumePoint;

// What one run needs, reached from the callback through the handle. MorphRun supplies serve(),
// pump(), final and pending.
struct Client : MorphRun {
    std::vector<std::uint8_t> data;
    std::uint32_t error = 0;
    std::string text;
    std::uint32_t frame = 0;
};

// Adds to the client's text instead of printing, so main decides when a frame goes out.
void printFrame(Client& c, const MorphFrame& f) {
    char line[160];
    std::snprintf(line, sizeof line, "frame %u background %08x box %u %u %u %u shapes %u\n", c.frame,
                  f.background, f.minX, f.minY, f.maxX, f.maxY, f.shapeCount);
    c.text += line;
    for (unsigned i = 0; i < f.shapeCount; ++i) {
        const MorphShape& s = f.shapes[i];
        std::snprintf(line, sizeof line, "  shape %u type %u pen %08x fill %08x width %u points %u", i,
                      s.type, s.pen, s.fill, s.width, s.pointCount);
        c.text += line;
        // Each point is formatted by itself, so line needn't hold a whole shape, however many
        // points it has.
        for (unsigned p = 0; p < s.pointCount; ++p) {
            std::snprintf(line, sizeof line, " %u,%u", s.points[p].x, s.points[p].y);
            c.text += line;
        }
        c.text += '\n';
    }
}

void callback(unsigned kind, EngineHandle handle, void* data) {
    Client& c = *reinterpret_cast<Client*>(handle);
    // Requests for stream data are answered here and leave final unset; what gets past this line
    // is an outcome of the run.
    if (c.serve(kind, data, c.data)) return;
    switch (kind) {
        case kel::animengines::MORPH_KEL_FRAME:
            printFrame(c, *static_cast<const MorphFrame*>(data));
            c.final = kind;
            break;
        case kel::animengines::MORPH_KEL_FAIL:
            c.error = *static_cast<const std::uint32_t*>(data);
            c.final = kind;
            break;
        // The header arrives here too: its kind is kept for main to check, its contents aren't
        // used.
        default:
            c.final = kind;
            break;
    }
}

std::optional<std::uint32_t> number(const std::string& text, std::uint64_t most) {
    // Ten digits stay below 10^10, so value can't overflow. "4294967296" passes this test and is
    // refused by most; eleven digits are refused even if they are leading zeros.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(ch - '0');
    }
    if (value > most) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

int usage() {
    std::fputs("usage: morphdump IN.mor FRAME... [--size WxH]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::uint32_t width = 4096, height = 4096;
    std::vector<std::uint32_t> frames;
    std::string input;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--size") {
            if (i + 1 >= args.size()) return usage();
            // Steps over the value, so it isn't taken for the input or a frame. The option may
            // stand anywhere among the arguments.
            const std::string size = args[++i];
            // Split at the first x: "640x480" gives 640 and 480, while "640x480x2" leaves "480x2"
            // for the height, which number() refuses.
            const std::size_t x = size.find('x');
            const auto w = x == std::string::npos ? std::nullopt : number(size.substr(0, x), 65535);
            const auto h = x == std::string::npos ? std::nullopt : number(size.substr(x + 1), 65535);
            if (!w || !h) {
                std::fprintf(stderr, "morphdump: size '%s' is not WIDTHxHEIGHT with sides from 0 to 65535\n",
                             size.c_str());
                return 2;
            }
            width = *w;
            height = *h;
        } else if (input.empty()) {
            // The first argument that isn't the option is the file; the ones after it are frames.
            input = args[i];
        } else {
            const auto frame = number(args[i], 0xffffffffu);
            if (!frame) {
                std::fprintf(stderr, "morphdump: frame '%s' is not a number from 0 to 4294967295\n",
                             args[i].c_str());
                return 2;
            }
            frames.push_back(*frame);
        }
    }
    if (input.empty() || frames.empty()) return usage();
    std::ifstream file(input, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "morphdump: cannot read %s\n", input.c_str());
        return 1;
    }
    Client c;
    c.data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());

    // Setup comes before the start and is the only call given this memory, so the vector has to
    // live until the last frame is done.
    std::vector<std::uint8_t> work(65536);
    morphdec_setup(work.data(), work.size(), width, height);
    const auto handle = reinterpret_cast<EngineHandle>(&c);
    morphdec_start(handle, callback);
    c.pump();
    // A good start ends with the header; without it no frame is asked for.
    if (c.final != kel::animengines::MORPH_KEL_HEADER) {
        std::printf("error %u\n", c.error);
        return 1;
    }
    int status = 0;
    for (std::uint32_t frame : frames) {
        // final still holds the outcome of the start or of the frame before. Left in place, an old
        // MORPH_KEL_FRAME could pass the check below for a frame that was never delivered.
        c.final.reset();
        c.pending.reset();
        // Set before the request, because printFrame() takes the number from here during the
        // callback.
        c.frame = frame;
        morphdec_frame(frame, handle, callback);
        c.pump();
        if (c.final != kel::animengines::MORPH_KEL_FRAME) {
            c.text += "frame " + std::to_string(frame) + " error " + std::to_string(c.error) + "\n";
            // A frame that fails is reported in its place and the rest are still tried; the exit
            // status tells that at least one failed.
            status = 1;
        }
        std::fputs(c.text.c_str(), stdout);
        // Without this each frame would be printed again along with the next.
        c.text.clear();
    }
    return status;
}
