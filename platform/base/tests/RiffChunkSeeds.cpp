// Writes the RIFF chunk fuzzer's seeds: a WAVE file with an odd chunk, a nested bank-like
// tree, and files whose sizes run past their parents. Usage: seeds_riff_chunk <folder>

#include <cstdint>
#include <string>
#include <vector>

#include "base/WaveHeader.h"
#include "testsupport/SeedFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pushes the lowest byte first, the order RIFF sizes use: 258 becomes 2, 1, 0, 0.
void put32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The size field holds the length before padding. Three data bytes give a size of 3 and a chunk of
// 12 bytes, pad included.
Bytes chunk(const std::string& id, const Bytes& data) {
    Bytes out(id.begin(), id.end());
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) out.push_back(0);
    return out;
}

// The size covers the four type bytes and the children, whose own pad bytes are already in place.
Bytes list(const std::string& id, const std::string& type, const std::vector<Bytes>& children) {
    Bytes body(type.begin(), type.end());
    for (const Bytes& child : children) body.insert(body.end(), child.begin(), child.end());
    return chunk(id, body);
}

}  // namespace

int main(int argc, char** argv) {
    const auto folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    kel::base::WaveHeaderFormat format;
    Bytes wave = kel::base::waveHeader(format, 7);
    // Seven data bytes to match the 7 given to the header, then the pad byte.
    wave.insert(wave.end(), {1, 2, 3, 4, 5, 6, 7, 0});
    Bytes bank = list("RIFF", "DLS ",
                      {chunk("colh", {1, 0, 0, 0}),
                       list("LIST", "lins", {list("LIST", "ins ", {chunk("insh", Bytes(12, 1))})}),
                       list("LIST", "wvpl", {list("LIST", "wave", {chunk("fmt ", Bytes(16, 2))})})});
    Bytes past = list("RIFF", "WAVE", {chunk("fmt ", Bytes(16, 0))});
    // Appended after the RIFF size was fixed at 28. The new chunk declares 65535 bytes and only
    // two follow.
    past.insert(past.end(), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0, 0, 1, 2});
    bool ok = kel::testsupport::writeSeed(*folder, "wave", wave);
    // The write stands before "&& ok", so one failed seed does not keep the later ones from being
    // written.
    ok = kel::testsupport::writeSeed(*folder, "bank", bank) && ok;
    ok = kel::testsupport::writeSeed(*folder, "past", past) && ok;
    return ok ? 0 : 1;
}
