// Writes the seeds of fuzz_morph_decoder: windows and first-track packets of writer streams in the
// target's input form, into the folder given as the only argument.
#include <filesystem>
#include <optional>
#include <string>

#include "MorphWriter.h"
#include "testsupport/SeedFiles.h"

using namespace kel::forge::test;

namespace {

void put16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void window(Bytes& out, unsigned begin, unsigned length, unsigned percent, unsigned change) {
    put16(out, begin);
    put16(out, length);
    out.push_back(static_cast<std::uint8_t>(percent + 20));
    put16(out, change);
}

void dataPacket(Bytes& out, const Bytes& stream, unsigned step) {
    out.push_back(0);
    put16(out, static_cast<unsigned>(stream.size()));
    out.insert(out.end(), stream.begin(), stream.end());
    put16(out, step);
}

void framePacket(Bytes& out, unsigned number, unsigned step) {
    out.push_back(1);
    put16(out, number);
    put16(out, step);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    const Bytes walk = writeMorph(walkingSquare(5, 100));
    // Windows that go on from each other, then one that starts elsewhere.
    Bytes going;
    going.push_back(3);
    window(going, 0, 500, 100, 0);
    window(going, 500, 500, 100, 0);
    window(going, 200, 2000, 200, 100);
    dataPacket(going, walk, 0);
    for (unsigned n = 0; n < 5; ++n) framePacket(going, n, 100);
    kel::testsupport::writeSeed(*folder, "windows", going);
    // Two streams, one frame event before any data, and a window holding no frame.
    Bytes two;
    two.push_back(2);
    window(two, 0, 50, 100, 0);
    window(two, 50, 3000, 50, 0);
    framePacket(two, 0, 10);
    dataPacket(two, walk, 0);
    framePacket(two, 2, 200);
    dataPacket(two, writeMorph(walkingSquare(2, 300)), 100);
    framePacket(two, 1, 100);
    kel::testsupport::writeSeed(*folder, "two-streams", two);
    return 0;
}
