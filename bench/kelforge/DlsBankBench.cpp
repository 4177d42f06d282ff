// Reads, renumbers and writes a large DLS bank for bench/kelforge/dls-compare.sh.
//   kelforge_dls_bench make <file>          a bank of 640 waves of 16374 frames (about 20 MB)
//   kelforge_dls_bench read <file>          reads the bank into its tree and lists its instruments
//   kelforge_dls_bench rewrite <in> <out>   reads the bank with the bank rule and writes it again

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "base/SharedBytes.h"
#include "kelforge/DlsBank.h"
#include "testsupport/DlsWriter.h"

using namespace kel::forge;

namespace {

constexpr int kWaves = 640;
constexpr int kInstruments = 128;

int make(const char* path) {
    using namespace kel::testsupport;
    DlsBankSpec spec;
    for (int w = 0; w < kWaves; ++w) spec.waves.push_back(sineWave(16374, 50 + w % 200));
    for (int i = 0; i < kInstruments; ++i) {
        DlsInstrumentSpec instrument;
        instrument.bank = static_cast<std::uint32_t>(i / 64) << 8;
        instrument.program = static_cast<std::uint32_t>(i);
        // Five regions, each over a wave of its own.
        for (int r = 0; r < kWaves / kInstruments; ++r) {
            DlsRegionSpec region;
            region.lowKey = static_cast<std::uint16_t>(r * 25);
            region.highKey = static_cast<std::uint16_t>(r * 25 + 24);
            region.cue = static_cast<std::uint32_t>(i * (kWaves / kInstruments) + r);
            instrument.regions.push_back(region);
        }
        spec.instruments.push_back(instrument);
    }
    const std::vector<std::uint8_t> bank = writeDlsBank(spec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    return out ? 0 : 1;
}

// The bank's chunks share the bytes read; only the instrument headers that the rule changes are
// copied.
bool readBank(const char* path, bool keepLocales, std::unique_ptr<DlsBank>& bank) {
    kel::base::SharedBytes bytes;
    try {
        bytes = kel::base::SharedBytes::readFile(path, std::uint64_t{1} << 32);
    } catch (const std::exception&) {
        return false;
    }
    if (bytes.empty()) return false;
    bank = std::make_unique<DlsBank>(std::move(bytes));
    return bank->parse(keepLocales);
}

int read(const char* path) {
    std::unique_ptr<DlsBank> bank;
    if (!readBank(path, true, bank)) return 1;
    for (std::size_t i = 0; i < bank->instrumentCount(); ++i)
        std::printf("%zu %s %d %d %u\n", i, bank->instrumentName(i).c_str(), bank->bankMsb(i),
                    bank->bankLsb(i), bank->program(i));
    return 0;
}

int rewrite(const char* in, const char* out) {
    std::unique_ptr<DlsBank> bank;
    if (!readBank(in, false, bank)) return 1;
    return bank->writeFile(out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) return make(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) return read(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "rewrite") == 0) return rewrite(argv[2], argv[3]);
    std::fprintf(stderr, "usage: kelforge_dls_bench make FILE | read FILE | rewrite IN OUT\n");
    return 2;
}
