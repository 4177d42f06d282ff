// Writes the seeds of fuzz_wex: streams from the test writer with every record kind, RDH objects at
// each depth, a PNG object and frames of every command, into the folder given as the only argument.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "PngTestSupport.h"
#include "WexWriter.h"
#include "testsupport/SeedFiles.h"

namespace fs = std::filesystem;
using namespace kel::animengines::test;

namespace {

// Pixel values repeat through 0 to 4, each held for a few pixels depending on the seed. Seed 3
// starts 0 0 0 1 1 2 2 3 3 3 4 4 and then returns to 0, which gives short runs of uneven length.
Bytes image(unsigned width, unsigned height, unsigned depth, unsigned seed) {
    Bytes values(std::size_t{width} * height);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>((i * seed / 7) % 5);
    return packPixels(values, width, height, depth);
}

// The order matters: main picks single commands by index for the later frames, 1 and 3 being the
// mirrored and the clipped placement of object 2, and 2 the scaled and rotated one of object 1. A
// command inserted before these shifts what those frames draw.
std::vector<Bytes> commands() {
    std::vector<Bytes> list;
    list.push_back(WexWriter::placeCommand({.id = 1, .x = 3, .y = -2}));
    list.push_back(WexWriter::placeCommand({.id = 2, .x = -5, .y = 4, .mirrorH = true, .transparency = 1}));
    list.push_back(WexWriter::placeCommand({.id = 1,
                                            .x = 10,
                                            .y = 10,
                                            .scaleModeH = 1,
                                            .scaleModeV = 2,
                                            .factorH = 128,
                                            .factorV = 100,
                                            .rotation = 40}));
    list.push_back(WexWriter::placeCommand({.id = 2,
                                            .x = 0,
                                            .y = 0,
                                            .mirrorV = true,
                                            .transparency = 3,
                                            .clip = std::array<std::uint8_t, 4>{2, 2, 30, 20}}));
    list.push_back(WexWriter::fillOutsideCommand(4, 4, 40, 30, 1));
    list.push_back(WexWriter::invertCommand());
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<fs::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    const fs::path& dir = *folder;
    for (unsigned depth : {1u, 2u, 4u, 8u}) {
        WexWriter w;
        // The screen is 61 x 37 because the fuzz target configures the engine with that frame
        // size. The frame count of 3 agrees with the three delays and with the three frames
        // written below.
        w.header({WexWriter::subScreen(61, 37, static_cast<std::uint8_t>(depth), 1), WexWriter::subFrames(3),
                  WexWriter::subPalette(depth == 8 ? 1 : 2, Bytes(48, 9)),
                  WexWriter::subTransparent(1, {0, 2}), WexWriter::subDelays(0, {5, 6, 7})});
        // The ids 1 and 2 are the ones the placements in commands() refer to, so both objects are
        // written ahead of the frames that draw them.
        w.objectRdh({.id = 1, .width = 21, .height = 13}, image(21, 13, depth, 3));
        w.objectRdh({.id = 2, .width = 17, .height = 9, .keyColour = 1}, image(17, 9, depth, 5),
                    {.level = 0});
        PngSpec png;
        png.width = 9;
        png.height = 5;
        png.depth = depth;
        png.samples = image(9, 5, depth, 11);
        // No placement uses id 3, so this object exercises the PNG path while loading and is not
        // drawn by any frame.
        w.objectData({.id = 3, .width = 9, .height = 5}, 16, writePng(png));
        // 0x33 is none of the codes in WexRecordTag, so a reader has to step over this record by
        // its length to reach the frames.
        w.record(0x33, {1, 2, 3});
        // Frame 0 runs all six commands in sequence; frames 1 and 2 take a few of them alone,
        // without the fill and the inversion.
        w.frame(0, commands());
        w.frame(1, {commands()[1], commands()[3]});
        w.frame(2, {commands()[2]});
        w.end();
        // One seed for each depth, named wex-depth1, wex-depth2, wex-depth4 and wex-depth8; the
        // writer is created anew in each pass, so no records carry over.
        kel::testsupport::writeSeed(dir, "wex-depth" + std::to_string(depth), w.finish());
    }
    return 0;
}
