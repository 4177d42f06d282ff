/*
 * Builds small DLS banks in memory and plays the user's part for the dialog code. A test describes
 * instruments, by hand or through instruments(), and bankOf() turns them into the bytes of a bank
 * by adapting a bank spec from the shared test writer. ScriptedUi answers from queues that must be
 * filled before the action that reads them, and it records messages, questions and file proposals
 * for comparison afterwards. The PrintTo overloads make gtest's failure messages readable.
 */
#pragma once
// Banks and a scripted dialog for the DLS dialog's tests.

#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kelforgedls/DlsConfiguration.h"
#include "testsupport/DlsWriter.h"

namespace kel::forge::dls {

// gtest finds PrintTo by argument-dependent lookup, so it has to be in the namespace of
// DlsChannelChange and not in the test namespace below.
inline void PrintTo(const DlsChannelChange& c, std::ostream* out) {
    *out << "{channel " << c.channel << ", " << c.source.bankMsb << '/' << c.source.bankLsb << '/'
         << c.source.program << (c.source.drum ? " drum" : "") << ", number " << c.number
         << (c.unusable ? ", unusable" : "") << (c.renumbered ? ", renumbered to " : "")
         << (c.renumbered ? std::to_string(c.newNumber) : "") << '}';
}

}  // namespace kel::forge::dls

namespace kel::forge::dls::test {

// The field order matters, as tests fill it by position: {0, 1, 0, "Kit", true} is MSB 0, LSB 1,
// program 0. drum comes last so that melodic instruments can leave it out.
struct Instrument {
    int msb = 0;
    int lsb = 0;
    int program = 0;
    std::string name;
    bool drum = false;
};

// A bank of these instruments, each with one region over one short 8-bit wave; bankName, when
// given, goes into the bank's own "INFO" list.
inline std::vector<std::uint8_t> bankOf(const std::vector<Instrument>& instruments,
                                        const std::string& bankName = {}, int waveFrames = 40) {
    using namespace kel::testsupport;
    // Qualified because the unqualified name would find this function itself. The writer's bank
    // supplies an instrument whose region already fits the wave.
    DlsBankSpec spec = kel::testsupport::bankOf(sineWave(waveFrames, 1, 8));
    // Must be a copy: the list it comes from is emptied on the next line.
    const DlsInstrumentSpec model = spec.instruments.front();
    spec.instruments.clear();
    for (const Instrument& i : instruments) {
        DlsInstrumentSpec instrument = model;
        // MSB goes in bits 8 to 15 and LSB in the low byte, so MSB 3 and LSB 2 give 0x302. The
        // drum flag is added on top.
        instrument.bank = static_cast<std::uint32_t>(i.msb << 8 | i.lsb) | (i.drum ? kDlsDrumFlag : 0);
        instrument.program = static_cast<std::uint32_t>(i.program);
        // The payload starts at the list type, since the "LIST" id is passed beside it.
        std::vector<std::uint8_t> info = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M'};
        std::string name = i.name;
        name.push_back('\0');
        // The size is little-endian and counts the closing zero but not the pad byte: "Lead" is
        // stored with size 5 and then padded to 6 bytes.
        for (int b = 0; b < 4; ++b) info.push_back(static_cast<std::uint8_t>(name.size() >> (8 * b)));
        info.insert(info.end(), name.begin(), name.end());
        if (name.size() & 1) info.push_back(0);
        instrument.extra = {{"LIST", info}};
        spec.instruments.push_back(instrument);
    }
    std::vector<std::uint8_t> bank = writeDlsBank(spec);
    if (!bankName.empty()) {
        // A top-level "INFO" list at the end of the form.
        std::string name = bankName;
        name.push_back('\0');
        // Here the padding is part of the counted text, so the list's size is even without further
        // care. "Leads" with its zero is 6 bytes, which makes listSize 12 + 6 = 18; the 12 are
        // "INFO", "INAM" and the inner size.
        if (name.size() & 1) name.push_back('\0');
        std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T'};
        const auto listSize = static_cast<std::uint32_t>(12 + name.size());
        for (int b = 0; b < 4; ++b) list.push_back(static_cast<std::uint8_t>(listSize >> (8 * b)));
        list.insert(list.end(), {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M'});
        for (int b = 0; b < 4; ++b) list.push_back(static_cast<std::uint8_t>(name.size() >> (8 * b)));
        list.insert(list.end(), name.begin(), name.end());
        bank.insert(bank.end(), list.begin(), list.end());
        // The form's size at offset 4 leaves out the 8 bytes of its own header. Without this
        // update the appended list would lie outside the form.
        putLe32(bank, 4, static_cast<std::uint32_t>(bank.size() - 8));
    }
    return bank;
}

// `count` melodic instruments of bank (msb, 0) from program `first` on, named prefix + number.
inline std::vector<Instrument> instruments(int count, int msb, int first, const std::string& prefix) {
    std::vector<Instrument> out;
    // Programs wrap at 128: from 126 on, four instruments get 126, 127, 0 and 1. The numbers in
    // the names count from 0 whatever `first` is. More than 128 would repeat a bank and program
    // pair.
    for (int i = 0; i < count; ++i) out.push_back({msb, 0, (first + i) % 128, prefix + std::to_string(i)});
    return out;
}

// One message or question, compared by both id and text.
struct Shown {
    std::uint32_t id;
    std::string text;
    bool operator==(const Shown&) const = default;
};

inline void PrintTo(const Shown& s, std::ostream* out) {
    *out << s.id << " \"" << s.text << '"';
}

// Records what the dialog shows; answers questions and file prompts from scripts (Yes and
// cancel when a script runs out).
class ScriptedUi : public DlsDialogUi {
public:
    void tell(std::uint32_t id, const std::string& text) override { told.push_back({id, text}); }
    bool ask(std::uint32_t id, const std::string& text) override {
        // Recorded before the answer is chosen, so questions without a scripted answer appear too.
        asked.push_back({id, text});
        if (answers.empty()) return true;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::optional<std::string> openDlsFile() override { return next(openPaths); }
    std::optional<std::string> saveDlsFile(const std::string& proposal) override {
        // Recorded even when the prompt is then cancelled.
        proposals.push_back(proposal);
        return next(savePaths);
    }
    void setWaitCursor(bool on) override { waitCursor = on; }

    std::vector<Shown> told;
    std::vector<Shown> asked;
    std::deque<bool> answers;
    std::deque<std::string> openPaths;
    std::deque<std::string> savePaths;
    std::vector<std::string> proposals;
    bool waitCursor = false;

private:
    static std::optional<std::string> next(std::deque<std::string>& paths) {
        if (paths.empty()) return std::nullopt;
        // Copied before pop_front(), which destroys the string that front() refers to.
        std::string path = paths.front();
        paths.pop_front();
        return path;
    }
};

}  // namespace kel::forge::dls::test
