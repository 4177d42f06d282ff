// Reads arbitrary bytes as a DLS bank, keeping its locales and with the application's bank rule.
// A bank that reads must write to bytes that read to the same tree and instruments, and write the
// same bytes again; the wave check and the numbering run over the bytes as given and as written.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kelforge/DlsBank.h"
#include "kelforge/DlsNumbering.h"

using namespace kel::forge;

namespace {

struct Instrument {
    std::string name;
    int msb, lsb;
    std::uint32_t program;
    bool melodic;
    bool operator==(const Instrument&) const = default;
};

std::vector<Instrument> instruments(const DlsBank& bank) {
    std::vector<Instrument> out;
    for (std::size_t i = 0; i < bank.instrumentCount(); ++i)
        out.push_back(
            {bank.instrumentName(i), bank.bankMsb(i), bank.bankLsb(i), bank.program(i), bank.isMelodic(i)});
    return out;
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> image(data, size);
    std::vector<std::uint8_t> numbered(image.begin(), image.end());
    DlsNumberingList list;
    renumberDlsInstruments(numbered, list);
    check(list.entries.size() <= kMaxDlsInstruments);

    for (const bool keepLocales : {true, false}) {
        DlsBank bank(image);
        if (!bank.parse(keepLocales)) {
            check(bank.instrumentCount() == 0);
            continue;
        }
        const bool within = bank.wavesWithinLimit();
        bank.bankName();
        std::vector<std::uint8_t> once;
        bank.write(once);
        DlsBank again(once);
        check(again.parse(true));
        check(instruments(again) == instruments(bank));
        check(again.wavesWithinLimit() == within);
        check(again.bankName() == bank.bankName());
        std::vector<std::uint8_t> twice;
        again.write(twice);
        check(twice == once);
        DlsNumberingList written;
        renumberDlsInstruments(once, written);
        check(written.entries.size() <= kMaxDlsInstruments);
    }
    return 0;
}
