/*
 * Builds the list of DLS instrument labels, indexed by the numbers the song gives them when its
 * banks are numbered one after another. build walks the resource's DLS entries and fills the
 * slots, and lookup turns a bank kind and program into a slot. The entries themselves are only
 * read. build must run again whenever the set of banks changes, since each bank's numbers depend
 * on those before it.
 */
#include "kelforgemidi/KelDlsInstrumentTable.h"

#include <vector>

#include "kelforge/DlsBank.h"
#include "kelforge/DlsNumbering.h"
#include "kelforgedls/CPresetDLSInfo.h"

namespace kel::forge::midi {

// For example "MSB:0 LSB:1 P:5 Piano".
std::string formatDlsInstrumentLabel(int bankMsb, int bankLsb, int program, const std::string& name) {
    return "MSB:" + std::to_string(bankMsb) + " LSB:" + std::to_string(bankLsb) +
           " P:" + std::to_string(program) + " " + name;
}

namespace {

// Made at the first lookup of a preset name and kept until the program ends, so repeated builds do
// not create it again.
const dls::CPresetDLSInfo& catalogue() {
    static const dls::CPresetDLSInfo withNames(true);
    return withNames;
}

}  // namespace

void KelDlsInstrumentTable::build(const KelDataVorsyn& resource) {
    m_entries.fill(Entry{});
    // The numbers the song gives each bank: its source image numbered after the banks before it.
    DlsNumberingList numbering;
    int n = 0;
    for (const auto& dlsEntry : resource.dlsEntries) {
        if (!dlsEntry) continue;
        // Renumbering works on this copy, so the entry's source image keeps its own numbers for
        // the labels below.
        std::vector<std::uint8_t> image(dlsEntry->loadedData.begin(), dlsEntry->loadedData.end());
        const std::size_t before = numbering.entries.size();
        renumberDlsInstruments(image, numbering);
        // The growth of the list is the count of numbers this bank received. If the first bank
        // gets 10, the second one starts at slot 10.
        const int given = static_cast<int>(numbering.entries.size() - before);

        DlsBank numbered{std::span<const std::uint8_t>(dlsEntry->data)};
        DlsBank source(dlsEntry->loadedData.span());
        if (numbered.parse() && source.parse(true)) {
            std::string presetName;
            const bool preset =
                dlsEntry->presetId != -1 && catalogue().lookup(dlsEntry->presetId, presetName);
            for (std::size_t i = 0; i < source.instrumentCount() && n + static_cast<int>(i) < kEntries; ++i) {
                const std::uint32_t p = source.program(i);
                const int msb = source.bankMsb(i);
                const int lsb = source.bankLsb(i);
                // Programs below 128 name their half themselves. From 128 on the bank MSB has to
                // be 6 or 7, or the slot stays unused while its number is still taken.
                const int kind = p < 64 ? 6 : p < 128 ? 7 : msb;
                if (p >= 128 && kind != 6 && kind != 7) continue;
                Entry& e = m_entries[static_cast<std::size_t>(n) + i];
                e.used = true;
                e.kind = kind;
                e.program = static_cast<int>(p);
                e.label = formatDlsInstrumentLabel(msb, lsb, static_cast<int>(p),
                                                   preset ? presetName : source.instrumentName(i));
            }
        }
        // Done even when an image did not parse, so that later banks keep their right slots.
        n += given;
    }
}

// Kind 7 accepts both ways of counting: program 3 and program 67 find slot 67. Kind 6 stops at 63.
// On failure the label is left untouched.
bool KelDlsInstrumentTable::lookup(int kind, int program, std::string& label) const {
    int index = -1;
    if (kind == 6 && program >= 0 && program < 64) index = program;
    if (kind == 7 && program >= 0 && program < 64) index = program + 64;
    if (kind == 7 && program >= 64 && program < 128) index = program;
    if (index < 0 || !m_entries[static_cast<std::size_t>(index)].used) return false;
    label = m_entries[static_cast<std::size_t>(index)].label;
    return true;
}

}  // namespace kel::forge::midi
