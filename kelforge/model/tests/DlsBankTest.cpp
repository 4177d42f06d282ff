// DLS banks read into their chunk tree, changed through their instruments and written back, and
// the length check on their waves.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "kelforge/DlsBank.h"
#include "testsupport/DlsWriter.h"

namespace kel::forge::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// RIFF stores numbers with the lowest byte first. The image must already reach offset + 4; at()
// throws otherwise.
void set32(Bytes& image, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) image.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Builds a bank with one wave of the given data size, then patches the channel count in its format
// chunk only. The samples stay as they are, which is how a mono wave is made to count as stereo or
// as having no channels.
Bytes waveBank(int dataBytes, int bits, int channels = 1) {
    const int samples = dataBytes / (bits / 8);
    Bytes bank = kel::testsupport::writeDlsBank(
        kel::testsupport::bankOf(kel::testsupport::sineWave(samples, 3, bits)));
    const std::size_t fmt = kel::testsupport::findChunk(bank, "fmt ");
    // The offset points at the chunk's identifier; 4 bytes of name, 4 of size and 2 of format tag
    // come before the channel count.
    bank[fmt + 10] = static_cast<std::uint8_t>(channels);
    if (dataBytes % (bits / 8)) {
        // An odd byte count of 16-bit data: the data chunk says so, its pad byte follows.
        const std::size_t data = kel::testsupport::findChunk(bank, "data", fmt);
        set32(bank, data + 4, static_cast<std::uint32_t>(dataBytes));
    }
    return bank;
}

TEST(DlsBank, WavesLongerThan16374FramesFailTheCheck) {
    struct Case {
        int bytes;
        int bits;
        int channels;
        bool within;
    };
    // A frame is one sample for every channel, so the limit in bytes depends on both fields: 16374
    // * 2 * 2 = 65496 for 16-bit stereo, and 65500 bytes are 16375 frames, one too many. With 0
    // channels there is no frame size to divide by, and the check must fail.
    for (const Case& c : {Case{16374, 8, 1, true}, Case{16375, 8, 1, false}, Case{16376, 8, 1, false},
                          Case{65496, 16, 2, true}, Case{65500, 16, 2, false}, Case{32748, 16, 1, true},
                          Case{32750, 16, 1, false}, Case{40000, 8, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.bits) + " bits, " +
                     std::to_string(c.channels) + " channels");
        const Bytes image = waveBank(c.bytes, c.bits, c.channels);
        DlsBank bank(image);
        ASSERT_TRUE(bank.parse());
        EXPECT_EQ(bank.wavesWithinLimit(), c.within);
    }
}

TEST(DlsBank, ParseReadsTheTreeWithinTheImageOnly) {
    const Bytes good =
        kel::testsupport::writeDlsBank(kel::testsupport::bankOf(kel::testsupport::sineWave(30, 1)));
    auto with = [&](auto change) {
        Bytes image = good;
        change(image);
        return image;
    };
    // 50,000 lists in one another.
    Bytes nested = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'D', 'L', 'S', ' '};
    // Built from the outside in: a list's size covers its 4-byte type and the 12-byte headers of
    // the lists inside it. The outermost gets 4 + 12 * 49999 = 599992, the innermost 4. The sizes
    // are all right, so only the depth can be the reason for a refusal; unlimited recursion could
    // run out of stack.
    for (std::uint32_t i = 50000; i > 0; --i) {
        const std::uint32_t size = 4 + 12 * (i - 1);
        nested.insert(nested.end(), {'L', 'I', 'S', 'T'});
        for (int b = 0; b < 4; ++b) nested.push_back(static_cast<std::uint8_t>(size >> (8 * b)));
        nested.insert(nested.end(), {'l', 'i', 's', 't'});
    }
    set32(nested, 4, static_cast<std::uint32_t>(nested.size() - 8));
    struct Case {
        const char* what;
        Bytes image;
        bool parses;
    };
    // Offset 4 is the form size and offset 16 the size of the first chunk, behind the 12-byte form
    // header. A form size equal to the image length is accepted although it is 8 too large; one
    // beyond it is not. The two huge chunk sizes would wrap in 32 bits: 20 + 0xfffffff0 comes out
    // as 4, and 0xffffffff rounded up to an even size as 0.
    const std::vector<Case> cases = {
        {"a bank", good, true},
        {"form size the whole length",
         with([](Bytes& b) { set32(b, 4, static_cast<std::uint32_t>(b.size())); }), true},
        {"bytes behind the form", with([](Bytes& b) {
             b.insert(b.end(), {1, 2, 3, 4});
         }),
         true},
        {"form size past the image",
         with([](Bytes& b) { set32(b, 4, static_cast<std::uint32_t>(b.size() + 2)); }), false},
        {"not RIFF", with([](Bytes& b) { b[0] = 'X'; }), false},
        {"too short", Bytes{'R', 'I', 'F', 'F'}, false},
        {"chunk size past the image", with([](Bytes& b) { set32(b, 16, 0xfffffff0u); }), false},
        {"chunk size of 0xffffffff", with([](Bytes& b) { set32(b, 16, 0xffffffffu); }), false},
        {"odd chunk without its pad byte at the end", with([](Bytes& b) {
             b.insert(b.end(), {'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 'c'});
             // The form size is set again to cover the new chunk; otherwise the chunk would count
             // as bytes behind the form and the image would parse.
             set32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
         }),
         false},
        {"lists nested 50,000 deep", nested, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DlsBank bank(c.image);
        EXPECT_EQ(bank.parse(), c.parses);
        EXPECT_EQ(bank.parsed(), c.parses);
        if (c.parses) {
            EXPECT_TRUE(bank.wavesWithinLimit());
        }
    }
    DlsBank bank(good);
    ASSERT_TRUE(bank.parse());
    EXPECT_EQ(bank.formType, "DLS ");
    EXPECT_EQ(bank.formSize, good.size() - 8);
    ASSERT_FALSE(bank.children.empty());
    EXPECT_EQ(bank.children[0]->name(), "colh");
}

// An "INFO" list holding one "INAM" of these bytes (the pad byte of an odd name is added).
kel::testsupport::DlsRawChunk infoList(const std::string& name) {
    Bytes data = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M'};
    // The size counts the name without its pad byte: for "Lead1" it is 5 while 6 bytes follow.
    for (int b = 0; b < 4; ++b) data.push_back(static_cast<std::uint8_t>(name.size() >> (8 * b)));
    data.insert(data.end(), name.begin(), name.end());
    if (name.size() & 1) data.push_back(0);
    return {"LIST", data};
}

// Instruments of these (bank, program, name) headers, each with one region; an empty name
// writes no "INFO" list.
Bytes namedBank(const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>& instruments) {
    kel::testsupport::DlsBankSpec spec = kel::testsupport::bankOf(kel::testsupport::sineWave(40, 1, 8));
    const kel::testsupport::DlsInstrumentSpec model = spec.instruments.front();
    spec.instruments.clear();
    for (const auto& [bankField, program, name] : instruments) {
        kel::testsupport::DlsInstrumentSpec instrument = model;
        instrument.bank = bankField;
        instrument.program = program;
        if (!name.empty()) instrument.extra = {infoList(name)};
        spec.instruments.push_back(instrument);
    }
    return kel::testsupport::writeDlsBank(spec);
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    // The top byte is widened before the shift, since a byte promotes to int and 0x80 << 24 does
    // not fit in one.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

// Every chunk of the written bytes has an even size, and the sizes of a list's chunks add up to it.
void expectConsistent(const Bytes& bytes, std::size_t begin, std::size_t end) {
    // begin has to be the start of a chunk. No pad bytes are stepped over, since sizes are
    // required to be even, and a remainder shorter than a chunk header fails the first assertion.
    for (std::size_t at = begin; at < end;) {
        ASSERT_LE(at + 8, end);
        const std::uint32_t size = le32(bytes, at + 4);
        EXPECT_EQ(size % 2, 0u) << "chunk at " << at;
        ASSERT_LE(at + 8 + size, end) << "chunk at " << at;
        // The chunks of a list start after 12 bytes: identifier, size and list type.
        if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4, "LIST"))
            expectConsistent(bytes, at + 12, at + 8 + size);
        at += 8 + size;
    }
}

TEST(DlsBank, WritingGivesSizesThatAddUp) {
    const Bytes good = namedBank({{0, 80, "Lead"}, {0x0102, 5, "Piano"}});
    auto with = [&](auto change) {
        Bytes image = good;
        change(image);
        return image;
    };
    struct Case {
        const char* what;
        Bytes image;
        std::size_t written;  // the length of what is written
    };
    // Sizes are worked out afresh and only the tree is written, so a form size of the whole length
    // is brought back to the length less 8, and the 5 bytes behind the form are dropped.
    const std::vector<Case> cases = {
        {"a bank", good, good.size()},
        {"form size the whole length",
         with([](Bytes& b) { set32(b, 4, static_cast<std::uint32_t>(b.size())); }), good.size()},
        {"bytes behind the form", with([](Bytes& b) {
             b.insert(b.end(), {1, 2, 3, 4, 5});
         }),
         good.size()},
        // A 5-byte name whose pad byte was not counted: written with size 6, pad byte as data.
        {"an odd name", namedBank({{0, 80, "Lead1"}}), namedBank({{0, 80, "Lead1"}}).size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DlsBank bank(c.image);
        // With true the instruments keep their stored banks; without it parse moves them.
        ASSERT_TRUE(bank.parse(true));
        Bytes once;
        bank.write(once);
        ASSERT_EQ(once.size(), c.written);
        EXPECT_EQ(le32(once, 4), once.size() - 8);
        expectConsistent(once, 12, once.size());
        // Written into a file, the same bytes.
        const auto path = std::filesystem::path(KEL_BINARY_DIR) / "dls-bank-write.dls";
        ASSERT_TRUE(bank.writeFile(path));
        std::ifstream file(path, std::ios::binary);
        EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(file)), {}), once);
        // Read and written again, a bank gives the same bytes.
        DlsBank again(once);
        ASSERT_TRUE(again.parse(true));
        Bytes twice;
        again.write(twice);
        EXPECT_EQ(twice, once);
    }
    DlsBank odd(cases.back().image);
    ASSERT_TRUE(odd.parse(true));
    Bytes written;
    odd.write(written);
    const std::size_t inam = kel::testsupport::findChunk(written, "INAM");
    // The 5 letters and their pad byte are now 6 bytes of data. The name still reads as 5 letters,
    // because it ends at the zero byte.
    EXPECT_EQ(le32(written, inam + 4), 6u);
    EXPECT_EQ(odd.instrumentName(0), "Lead1");

    // A chunk made with an odd length gets its pad byte counted.
    RiffFile made;
    made.formType = "DLS ";
    auto text = std::make_unique<RiffDataChunk>();
    text->identifier = "INAM";
    text->data = Bytes{'a', 'b', 'c'};
    made.children.push_back(std::move(text));
    made.write(written);
    EXPECT_FALSE(made.writeFile(std::filesystem::path(KEL_BINARY_DIR) / "no-such-folder" / "bank.dls"));
    // The form size 16 is 4 for the form type, 8 for the chunk header and 4 for the padded text.
    // The buffer held the previous bank before this write, so the exact match also shows that
    // write replaces what is there.
    EXPECT_EQ(written, (Bytes{'R', 'I', 'F', 'F', 16, 0, 0, 0, 'D', 'L', 'S', ' ',
                              'I', 'N', 'A', 'M', 4,  0, 0, 0, 'a', 'b', 'c', 0}));
}

TEST(DlsBank, InstrumentsAreReadAndMovedToTheApplicationsBanks) {
    // The bank field holds the MSB in bits 8 to 14 and the LSB in bits 0 to 6: 0x0102 is 1 and 2.
    // Programs 63 and 64 lie on either side of the line between the two target banks; 128 and
    // 0x12345 lie above the range that is moved.
    const Bytes image = namedBank({{0x0102, 63, "Low"},
                                   {0x0305, 64, ""},
                                   {kel::testsupport::kDlsDrumFlag | 0x0001, 128, "Kit"},
                                   {0x7F7F, 0x12345, "Far"}});
    DlsBank kept(image);
    ASSERT_TRUE(kept.parse(true));
    ASSERT_EQ(kept.instrumentCount(), 4u);
    struct Expected {
        int msb, lsb;
        std::uint32_t program;
        bool melodic;
        const char* name;
    };
    auto check = [](const DlsBank& bank, const std::vector<Expected>& expected) {
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(bank.bankMsb(i), expected[i].msb);
            EXPECT_EQ(bank.bankLsb(i), expected[i].lsb);
            EXPECT_EQ(bank.program(i), expected[i].program);
            EXPECT_EQ(bank.isMelodic(i), expected[i].melodic);
            EXPECT_EQ(bank.instrumentName(i), expected[i].name);
        }
    };
    check(kept, {{1, 2, 63, true, "Low"},
                 {3, 5, 64, true, "Not named"},
                 {0, 1, 128, false, "Kit"},
                 {127, 127, 0x12345, true, "Far"}});
    // Beyond the count: nothing.
    EXPECT_EQ(kept.instrument(4), nullptr);
    // An index past the end gives an empty name, unlike an instrument that exists without one,
    // which gives "Not named".
    EXPECT_EQ(kept.instrumentName(4), "");
    EXPECT_FALSE(kept.isMelodic(4));
    EXPECT_EQ(kept.program(4), 0u);

    // Programs below 64 go to bank 6, below 128 to bank 7; 128 and more keep their locale. The
    // image stays as it was.
    const Bytes before = image;
    DlsBank moved(image);
    ASSERT_TRUE(moved.parse());
    // The LSB is cleared by the move: 1/2 with program 63 becomes 6/0, and 3/5 with program 64
    // becomes 7/0. The program numbers do not change.
    check(moved, {{6, 0, 63, true, "Low"},
                  {7, 0, 64, true, "Not named"},
                  {0, 1, 128, false, "Kit"},
                  {127, 127, 0x12345, true, "Far"}});
    EXPECT_EQ(image, before);
    Bytes written;
    moved.write(written);
    DlsBank reread(written);
    // Read without moving, so the rows show what was written. A plain parse would move the
    // programs again and hide a write that had lost the new banks.
    ASSERT_TRUE(reread.parse(true));
    check(reread, {{6, 0, 63, true, "Low"},
                   {7, 0, 64, true, "Not named"},
                   {0, 1, 128, false, "Kit"},
                   {127, 127, 0x12345, true, "Far"}});

    // The setters keep the other bits of the bank field, the drum flag among them.
    DlsInstrument& drum = *moved.instrument(2);
    // The setters take only 7 bits: 0x85 gives 5, and program 200 below gives 72. Unmasked, the
    // top bit of 0x85 would land in bit 15 of the bank field.
    drum.setBankMsb(0x85);
    drum.setBankLsb(3);
    drum.setProgram(200);
    EXPECT_EQ(drum.bankMsb(), 5);
    EXPECT_EQ(drum.bankLsb(), 3);
    EXPECT_EQ(drum.program(), 200u & 0x7F);
    EXPECT_FALSE(drum.isMelodic());
}

TEST(DlsBank, HeadersAndNamesThatAreNotThereYieldNothing) {
    // A header of 8 bytes: getters give 0 and setters change nothing.
    kel::testsupport::DlsBankSpec spec = kel::testsupport::bankOf(kel::testsupport::sineWave(40, 1, 8), 9);
    // The writer's own header is left out and a short one put in its place. Its bank field would
    // read as 0x0100, MSB 1, so the 0 expected below shows that a header of 8 bytes is not used
    // even for the fields it does hold.
    spec.instruments[0].header = false;
    spec.instruments[0].extra = {{"insh", Bytes{1, 0, 0, 0, 0, 1, 0, 0}}};
    const Bytes shortHeader = kel::testsupport::writeDlsBank(spec);
    DlsBank bank(shortHeader);
    ASSERT_TRUE(bank.parse());
    ASSERT_EQ(bank.instrumentCount(), 1u);
    EXPECT_EQ(bank.bankMsb(0), 0);
    EXPECT_FALSE(bank.isMelodic(0));
    Bytes written;
    bank.write(written);
    EXPECT_EQ(written, shortHeader);

    // Another form type reads with no instruments; a bank without a top-level "INFO" has no name.
    Bytes other = namedBank({{0, 1, "One"}});
    other[8] = 'X';
    DlsBank notDls(other);
    ASSERT_TRUE(notDls.parse());
    EXPECT_EQ(notDls.formType, "XLS ");
    EXPECT_EQ(notDls.instrumentCount(), 1u) << "the instrument list does not ask for a form type";
    // The name "One" sits in an INFO list inside the instrument and must not be taken for the
    // bank's name.
    EXPECT_EQ(notDls.bankName(), "");

    const Bytes wave = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    DlsBank waveFile(wave);
    ASSERT_TRUE(waveFile.parse());
    EXPECT_EQ(waveFile.instrumentCount(), 0u);

    // The bank's name: the top-level "INFO" list's "INAM", up to its first zero byte.
    Bytes image = namedBank({{0, 1, "One"}});
    DlsBank source(image);
    ASSERT_TRUE(source.parse());
    auto info = std::make_unique<RiffListChunk>();
    info->listType = "INFO";
    auto inam = std::make_unique<RiffDataChunk>();
    inam->identifier = "INAM";
    inam->data = Bytes{'B', 'a', 'n', 'k', 0, 0};
    info->children.push_back(std::move(inam));
    // The list joins the tree after parsing, so it reaches the bytes only through write, which has
    // to count it in the form size for the next parse to find it.
    source.children.push_back(std::move(info));
    source.write(written);
    DlsBank withName(written);
    ASSERT_TRUE(withName.parse());
    EXPECT_EQ(withName.bankName(), "Bank");
}

}  // namespace
}  // namespace kel::forge::test
