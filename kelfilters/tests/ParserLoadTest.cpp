// Loading Kel files into the parser: refused files, pins per content and enabled media,
// screen size, character set, IKELInfo, IMediaSeeking and the pins' format blocks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KelFormatBlocks.h"
#include "PacketContents.h"
#include "ParserHarness.h"
#include "com/Bstr.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelmodel/KelHeaderSubchunk.h"
#include "testsupport/KelFixture.h"

namespace keltest {

using kel::graph::VFW_E_UNSUPPORTED_STREAM;
using kel::graph::VFW_E_WRONG_STATE;
namespace {

using namespace kel::base;
using namespace kel::filters;
using kel::com::DWORD;
using kel::graph::MediaType;
using kel::model::KelHeaderSubchunk;

// Binary mode keeps the bytes as stored. A file that can't be opened gives an empty vector rather
// than an error, so the caller has to check the size.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes each value as four bytes, lowest first, the layout the pins' format blocks are compared
// against: 44100 is 0xAC44 and becomes 44 AC 00 00. The cast to unsigned comes before the shift so
// that negative values split into their two's complement bytes.
std::vector<std::uint8_t> le32(std::initializer_list<std::int32_t> values) {
    std::vector<std::uint8_t> out;
    for (std::int32_t v : values)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> shift));
    return out;
}

// A null pin or one without a type gives an empty vector, so a missing pin shows up as a failed
// comparison and not as a crash.
std::vector<std::uint8_t> formatOf(CKELStreamPin* pin) {
    if (pin == nullptr || !pin->hasType()) return {};
    const auto block = pin->mediaType().format();
    return {block.begin(), block.end()};
}

// Refusal is checked on hand-made heads first, then on real example files that are damaged one way
// at a time. A refused file must leave the parser with its input pin alone, hence the pin count of
// 1.
TEST(ParserLoad, ShortForeignAndDamagedFilesAreUnsupportedStreams) {
    const std::vector<std::vector<std::uint8_t>> files = {
        {'l', 'u', 'd', 'o', 0, 0, 0},
        {'l', 'u', 'd', 'o', 0, 0, 0, 0},
        {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
    };
    for (const auto& bytes : files) {
        ParserHarness harness(bytes);
        EXPECT_EQ(harness.loaded, VFW_E_UNSUPPORTED_STREAM) << bytes.size();
        EXPECT_EQ(harness.parser->GetPinCount(), 1);
    }
    // Every example cut short, and with its length field raised past the data.
    int examples = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KEL_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".jiv") continue;
        const auto whole = readFile(entry.path());
        // Guards the steps below: half of the file must still hold a head, and byte 4 must exist
        // to be overwritten.
        ASSERT_GT(whole.size(), 40u);
        ++examples;
        // The undamaged file has to load, otherwise the two refusals below would prove nothing
        // about the damage.
        ParserHarness good(whole);
        EXPECT_EQ(good.loaded, S_OK) << entry.path();
        // The head is copied unchanged, so its length field still promises the whole file while
        // half of the bytes are gone.
        std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
        ParserHarness shortened(cut);
        EXPECT_EQ(shortened.loaded, VFW_E_UNSUPPORTED_STREAM) << entry.path();
        auto longer = whole;
        // All the data stays in place and one byte of the length field changes, so the refusal can
        // come from the length check alone.
        longer[4] = 0x7F;
        ParserHarness lying(longer);
        EXPECT_EQ(lying.loaded, VFW_E_UNSUPPORTED_STREAM) << entry.path();
    }
    // Without a minimum count, a directory with no matching files would skip the loop body and the
    // test would pass without checking anything.
    EXPECT_GE(examples, 5);
}

// A callback that accepts every call and records nothing, for tests where it matters only that one
// is present. It lives on the test's stack and must be declared before the harness that uses it,
// so that it is destroyed after it.
struct FakeCallback final : IKELCallback {
    // COM wants the out pointer cleared on failure, so a caller that ignores the result doesn't go
    // on with a stale pointer.
    HRESULT QueryInterface(const kel::com::IID&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants that never reach zero: the object's lifetime is its scope, and no
    // reference count may delete it.
    kel::com::ULONG AddRef() override { return 2; }
    kel::com::ULONG Release() override { return 1; }
    HRESULT SetLEDColor(int, unsigned long) override { return S_OK; }
    HRESULT SetVibrateMode(int, unsigned long) override { return S_OK; }
};

// One file with every kind of content is loaded under different settings, so a pin that is absent
// is absent because of the callback or the media list and not for lack of content.
TEST(ParserLoad, PrimaryPinsFollowContentCallbackAndEnabledMedia) {
    KelFixture builder = KelFixture::placed(5, 0);
    builder.noteAt(0, 0, 20, 10)
        .ledAt(0, true, 3)
        .textAt(10, "hi")
        .pictureAt(20, 2, pngHead(16, 16))
        .waveAt(0, 6, 8000, KelBytes(256, 0x11));
    const auto bytes = builder.bytes();
    FakeCallback callback;
    struct Case {
        // Null leaves the list unset, which enables all media. Otherwise names are split at
        // dashes: the empty pieces in "--Text--LED" do no harm, and "midi-wave-Wipe" enables
        // nothing, since lower-case names don't match and an unknown name is passed over.
        const char16_t* enabled;
        // The first two rows differ in this alone: the LED and vibration pin needs a callback to
        // report to, whatever the file holds. The "MIDI-Wave" row shows that a callback isn't
        // enough when the list leaves LED out.
        bool callback;
        std::vector<int> kinds;
    } cases[] = {
        {nullptr, false, {KEL_PIN_VIDEO_MIXER, KEL_PIN_AUDIO_MIXER, KEL_PIN_SYNTH}},
        {nullptr, true, {KEL_PIN_VIDEO_MIXER, KEL_PIN_AUDIO_MIXER, KEL_PIN_SYNTH, KEL_PIN_LEDVIB}},
        {u"MIDI-Wave", true, {KEL_PIN_AUDIO_MIXER, KEL_PIN_SYNTH}},
        {u"--Text--LED", true, {KEL_PIN_VIDEO_MIXER, KEL_PIN_LEDVIB}},
        {u"midi-wave-Wipe", true, {}},
    };
    for (const Case& c : cases) {
        ParserHarness harness(bytes, c.callback ? &callback : nullptr, c.enabled);
        // Loading succeeds even when the list enables nothing, as in the last row, which ends with
        // no output pins.
        ASSERT_EQ(harness.loaded, S_OK);
        EXPECT_EQ(harness.kinds(), c.kinds) << (c.enabled ? "enabled list" : "all");
    }
    // The visual and wave pins come with the mixers' connections; here they are asked for directly.
    ParserHarness harness(bytes);
    std::vector<int> visual, wave;
    for (auto* pin : harness.parser->CreateVisualPins()) visual.push_back(pin->kind());
    for (auto* pin : harness.parser->CreateWavePins()) wave.push_back(pin->kind());
    EXPECT_EQ(visual, (std::vector<int>{KEL_PIN_TEXT, KEL_PIN_IMAGE}));
    EXPECT_EQ(wave, (std::vector<int>{KEL_PIN_ADPCM}));
}

TEST(ParserLoad, SynthPinChoosesServerPolyphonyAndFormatByVersion) {
    struct Case {
        int major, minor;
        GUID server;
        // The builder sets polyphony 3 for every row with a version, yet rows up to 5.0 expect 0:
        // the value counts from 5.10 on. The row with major -1 sets none and expects 7.
        std::int32_t poly;
        // The DLS format belongs to 5.30 and 5.40. Version 5.15 is not one of the listed steps: it
        // gets the same server as those two, but keeps the plain format.
        GUID format;
    } cases[] = {
        {2, 0, CLSID_Tonalis22, 0, FORMAT_KelSynth},     {3, 10, CLSID_Tonalis22, 0, FORMAT_KelSynth},
        {4, 0, CLSID_Tonalis30, 0, FORMAT_KelSynth},     {5, 0, CLSID_Tonalis40, 0, FORMAT_KelSynth},
        {5, 10, CLSID_Tonalis41, 3, FORMAT_KelSynth},    {5, 20, CLSID_Tonalis41, 3, FORMAT_KelSynth},
        {5, 30, CLSID_Tonalis44, 3, FORMAT_KelSynthDls}, {5, 40, CLSID_Tonalis44, 3, FORMAT_KelSynthDls},
        {5, 15, CLSID_Tonalis44, 3, FORMAT_KelSynth},    {-1, 0, CLSID_Tonalis44, 7, FORMAT_KelSynth},
    };
    for (const Case& c : cases) {
        KelFixture builder = KelFixture::placed(c.major, c.minor);
        if (c.major >= 0) builder.poly(3);
        builder.noteAt(0, 0, 20, 10);
        ParserHarness harness(builder.bytes());
        ASSERT_EQ(harness.loaded, S_OK) << c.major << "." << c.minor;
        CKELStreamPin* pin = harness.pin(KEL_PIN_SYNTH);
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(pin->mediaType().majortype, MEDIATYPE_KelSynth);
        EXPECT_EQ(pin->mediaType().formattype, c.format) << c.major << "." << c.minor;
        // The whole block is compared, with an empty bank list as these files have no DLS chunks.
        // The literal bytes further down check how banks are laid out.
        std::vector<std::uint8_t> expected = kelSynthFormat({c.server, c.poly, c.format}, {});
        EXPECT_EQ(formatOf(pin), expected) << c.major << "." << c.minor;
    }
    // DLS banks in chunk order; the animation chunk is not one of them.
    KelFixture builder = KelFixture::placed(5, 30);
    // The animation chunk stands between the two banks on purpose: if it were taken for a bank,
    // the count and the bytes after the first bank would be wrong.
    builder.dls({1, 2, 3}).animationChunk(1, wexWithSize(10, 10)).dls({9, 8}).noteAt(0, 0, 20, 10);
    ParserHarness harness(builder.bytes());
    ASSERT_EQ(harness.loaded, S_OK);
    auto block = formatOf(harness.pin(KEL_PIN_SYNTH));
    // A bank count of 2, then each bank as a four-byte length and its bytes: 4 + (4 + 3) + (4 + 2)
    // = 17 bytes. They follow 20 bytes, the room taken by a 16-byte server id and a 4-byte
    // polyphony.
    const std::vector<std::uint8_t> tail = {2, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3, 2, 0, 0, 0, 9, 8};
    // Must stop the test on a mismatch, because the comparison below reads 17 bytes from offset 20
    // without checking the block's end.
    ASSERT_EQ(block.size(), 20 + tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), block.begin() + 20));
}

// Width and height are each the largest found: a 100 by 200 PNG and a 176 by 144 Wex give 176 by
// 200. The 320 by 240 default applies to text without a sized picture, and to the SVG chunk. A
// picture's size replaces the default even when it is smaller, as 48 by 32 shows.
TEST(ParserLoad, ScreenSizeFromPicturesAnimationsAndText) {
    struct Case {
        const char* name;
        KelFixture builder;
        LONG width, height;
    };
    // Each builder is filled in place after its push. The element is fetched again through back()
    // every time, since a later push may move the vector's contents.
    std::vector<Case> cases;
    cases.push_back({"text only", KelFixture::placed(5, 0), 320, 240});
    cases.back().builder.textAt(0, "hello");
    cases.push_back({"png and wex", KelFixture::placed(5, 0), 176, 200});
    cases.back().builder.pictureAt(0, 2, pngHead(100, 200)).animationAt(0, 1, wexWithSize(176, 144));
    cases.push_back({"text with a picture", KelFixture::placed(5, 0), 48, 32});
    cases.back().builder.textAt(0, "x").pictureAt(0, 2, pngHead(48, 32));
    cases.push_back({"short png, truncated wex", KelFixture::placed(5, 0), 0, 0});
    // Both heads end too early to give a size. The Wex has its width byte, 50, but no height, and
    // the width must not be used alone. With no text either, the result is 0 by 0 and not the
    // default.
    cases.back()
        .builder.pictureAt(0, 2, {0x89, 'P', 'N', 'G'})
        .animationAt(0, 1, {'W', 'E', 'X', 0, 0, 0, 0, 1, 2, 50});
    cases.push_back({"svg animation chunk", KelFixture::placed(5, 30), 320, 240});
    cases.back().builder.animationChunk(2, {'<', 's', '>'}).noteAt(0, 0, 1, 1);
    for (Case& c : cases) {
        ParserHarness harness(c.builder.bytes());
        ASSERT_EQ(harness.loaded, S_OK) << c.name;
        // Starting at -1 tells a size of 0 that was written from a getter that wrote nothing.
        LONG width = -1, height = -1;
        EXPECT_EQ(harness.parser->getScreenDimensions(&width, &height), S_OK);
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
    }
}

// The handset's decode time by picture format and format version, at the edges of each
// version step; a PNG before version 5 takes longer the more pixels it has.
TEST(ParserLoad, PictureDecodeDelayByFormatAndVersion) {
    struct Case {
        int format;
        std::vector<std::uint8_t> data;
        int major, minor;
        std::int64_t delayMs;
    };
    const std::vector<std::uint8_t> png = pngHead(100, 50);
    const std::vector<std::uint8_t> none;
    // For format 3 the delay doesn't simply fall with the version: 4.0 gives 5000, 4.1 gives 1000,
    // 5.19 is back at 5000 and 5.20 gives 250. For a PNG, empty data gives 354, while 100 by 50,
    // or 5000 pixels, gives 606, so 252 more. Formats 0 and 1 cost nothing, even with the same PNG
    // bytes.
    const Case cases[] = {
        {2, png, 5, 0, 200},   {2, png, 4, 1, 606},    {2, none, 3, 0, 354},  {3, none, 6, 0, 250},
        {3, none, 5, 20, 250}, {3, none, 5, 19, 5000}, {3, none, 4, 1, 1000}, {3, none, 4, 0, 5000},
        {3, none, 3, 9, 5000}, {1, png, 3, 0, 0},      {0, png, 3, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pictureDecodeDelayMs(c.format, c.data, c.major, c.minor), c.delayMs)
            << "format " << c.format << " in " << c.major << "." << c.minor;
}

TEST(ParserLoad, InfoStringsCharacterSetAndScreenSetters) {
    // "Title" in Shift-JIS: the katakana TA I TO RU.
    const std::string sjisTitle = "\x83\x5E\x83\x43\x83\x67\x83\x8B";
    KelFixture builder = KelFixture::placed(5, 0);
    // The file's code 12 is expected back as Shift-JIS, and it also decides how the header texts
    // are decoded: the title's eight bytes become four UTF-16 characters.
    builder.charSet(12)
        .headerText(KelHeaderSubchunk::kTypeTitle, sjisTitle)
        .headerText(KelHeaderSubchunk::kTypeCopyright, "(c) K")
        .textAt(0, "words");
    ParserHarness harness(builder.bytes());
    ASSERT_EQ(harness.loaded, S_OK);
    CKELFileParser& parser = *harness.parser;
    kel_char_set_enum_type set{};
    EXPECT_EQ(parser.getCharacterSet(&set), S_OK);
    EXPECT_EQ(set, KEL_CHAR_SET_SHIFTJIS);
    BSTR text = nullptr;
    ASSERT_EQ(parser.getContentTitle(&text), S_OK);
    EXPECT_EQ(kel::com::bstrView(text), std::u16string_view(u"\u30BF\u30A4\u30C8\u30EB"));
    // The getter hands the string to the caller, who must free it before the variable is used for
    // the next one.
    kel::com::SysFreeString(text);
    ASSERT_EQ(parser.getContentCopyright(&text), S_OK);
    EXPECT_EQ(kel::com::bstrView(text), std::u16string_view(u"(c) K"));
    kel::com::SysFreeString(text);
    // The pointer still holds the freed string's address. Clearing it makes the null check below
    // show that the getter supplied no string. A missing text answers S_FALSE, which is a success
    // code, so a SUCCEEDED test wouldn't notice it.
    text = nullptr;
    EXPECT_EQ(parser.getContentAuthor(&text), S_FALSE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(parser.getContentTitle(nullptr), E_POINTER);
    EXPECT_EQ(parser.getSynthName(&text), S_FALSE);
    EXPECT_EQ(parser.getScreenDimensions(nullptr, nullptr), E_POINTER);

    EXPECT_EQ(parser.setScreenDimensions(-1, 10), E_FAIL);
    EXPECT_EQ(parser.setCharacterSet(KEL_CHAR_SET_UNKNOWN), E_FAIL);
    // Unconnected pins keep the rebuilt types.
    EXPECT_EQ(parser.setScreenDimensions(176, 200), S_OK);
    EXPECT_EQ(formatOf(harness.pin(KEL_PIN_VIDEO_MIXER)), le32({176, 200, 0, 7}));
    // These pins are made after the size was set and so start with it. Their block puts the
    // character set first, then width and height.
    auto visual = parser.CreateVisualPins();
    ASSERT_EQ(visual.size(), 1u);
    EXPECT_EQ(formatOf(visual[0]), le32({KEL_CHAR_SET_SHIFTJIS, 176, 200}));
    EXPECT_EQ(parser.setCharacterSet(KEL_CHAR_SET_ISO8859_5), S_OK);
    // The same pin is read again without being created anew: the setter must update the types of
    // pins that already exist, and keep the size set earlier.
    EXPECT_EQ(formatOf(visual[0]), le32({KEL_CHAR_SET_ISO8859_5, 176, 200}));

    // The setters that touch the pins want a stopped filter.
    ASSERT_EQ(parser.Pause(), S_OK);
    EXPECT_EQ(parser.setScreenDimensions(1, 1), VFW_E_WRONG_STATE);
    EXPECT_EQ(parser.setCharacterSet(KEL_CHAR_SET_ANSI), VFW_E_WRONG_STATE);
    // Back to stopped, so that the refusal of setEnabledMedia below comes from the connected file
    // and not from the running state.
    ASSERT_EQ(parser.Stop(), S_OK);

    // Enabled media only before the file is connected; a VARIANT without text is refused.
    kel::com::VARIANT value;
    kel::com::VariantInit(&value);
    // The same empty VARIANT gives E_FAIL here and E_INVALIDARG on a fresh parser, so the check
    // for a connected file comes before the check of the argument.
    EXPECT_EQ(parser.setEnabledMedia(value), E_FAIL);
    auto* fresh = new CKELFileParser();
    fresh->AddRef();
    EXPECT_EQ(fresh->setEnabledMedia(value), E_INVALIDARG);
    value.vt = kel::com::VT_I4;
    EXPECT_EQ(fresh->setEnabledMedia(value), E_INVALIDARG);
    fresh->Release();
}

TEST(ParserLoad, ScreenSizeSetBeforeConnectingIsKept) {
    KelFixture builder = KelFixture::placed(5, 0);
    // Text alone would give 320 by 240, so 100 by 50 at the end can only come from the setter.
    builder.textAt(0, "hi");
    auto bytes = builder.bytes();
    // The harness connects in its constructor; a parser given the size first keeps it.
    auto* parser = new CKELFileParser();
    parser->AddRef();
    EXPECT_EQ(parser->setScreenDimensions(100, 50), S_OK);
    // The checks here are EXPECT and not ASSERT: a failed ASSERT would leave the function before
    // the Release at its end.
    EXPECT_EQ(parser->LoadBytes(bytes), S_OK);
    LONG width = 0, height = 0;
    parser->getScreenDimensions(&width, &height);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 50);
    parser->Release();
}

TEST(ParserLoad, SeekingTable) {
    KelFixture builder = KelFixture::placed(5, 0);
    builder.noteAt(0, 0, 20, 10).noteAt(1500, 0, 22, 10);
    ParserHarness harness(builder.bytes());
    ASSERT_EQ(harness.loaded, S_OK);
    kel::graph::IMediaSeeking& seeking = *harness.parser;
    LONGLONG duration = 0, stop = 0;
    ASSERT_EQ(seeking.GetDuration(&duration), S_OK);
    // Times are in units of 100 ns, so the second note's start at 1500 ms is 15,000,000, and the
    // file must last beyond that.
    EXPECT_GT(duration, 15'000'000);
    ASSERT_EQ(seeking.GetStopPosition(&stop), S_OK);
    EXPECT_EQ(stop, duration);
    DWORD caps = 0;
    EXPECT_EQ(seeking.GetCapabilities(&caps), S_OK);
    // These are the DirectShow bits for absolute seeking (0x01), reading the stop position (0x10)
    // and reading the duration (0x20). The current position isn't among them, which fits
    // GetCurrentPosition answering E_NOTIMPL below.
    EXPECT_EQ(caps, 0x31u);
    DWORD ask = 0x11;
    EXPECT_EQ(seeking.CheckCapabilities(&ask), S_OK);
    // 0x33 adds one bit, 0x02, that the parser lacks. The answer is S_FALSE for a partial match,
    // and the caller's mask comes back as it was, not reduced to the supported bits.
    ask = 0x33;
    EXPECT_EQ(seeking.CheckCapabilities(&ask), S_FALSE);
    EXPECT_EQ(ask, 0x33u);
    const GUID other = kel::graph::MEDIATYPE_Audio;
    EXPECT_EQ(seeking.IsFormatSupported(&kel::graph::TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking.IsFormatSupported(&other), S_FALSE);
    EXPECT_EQ(seeking.SetTimeFormat(&other), E_INVALIDARG);
    EXPECT_EQ(seeking.GetCurrentPosition(&stop), E_NOTIMPL);
    LONGLONG converted = 0;
    // A null format stands for the current one, so both sides are media time and the value passes
    // through unchanged.
    EXPECT_EQ(seeking.ConvertTimeFormat(&converted, nullptr, 42, nullptr), S_OK);
    EXPECT_EQ(converted, 42);
    EXPECT_EQ(seeking.ConvertTimeFormat(&converted, &other, 42, nullptr), E_INVALIDARG);
    EXPECT_EQ(seeking.SetRate(2.0), E_NOTIMPL);

    LONGLONG current = 5'000'000, newStop = 3'000'000;
    EXPECT_EQ(seeking.SetPositions(&current, kel::graph::AM_SEEKING_RelativePositioning, nullptr, 0),
              E_INVALIDARG);
    EXPECT_EQ(seeking.SetPositions(nullptr, kel::graph::AM_SEEKING_AbsolutePositioning, nullptr, 0),
              E_POINTER);
    // 0x10 lies outside the two positioning bits, which are zero here and ask for no move of the
    // stop. The flag is still refused and not ignored.
    EXPECT_EQ(seeking.SetPositions(nullptr, 0, &newStop, 0x10), E_INVALIDARG);
    // An incremental stop counts from the new start, so the start has to be applied first:
    // 5,000,000 + 3,000,000 = 8,000,000.
    EXPECT_EQ(seeking.SetPositions(&current, kel::graph::AM_SEEKING_AbsolutePositioning, &newStop,
                                   kel::graph::AM_SEEKING_IncrementalPositioning),
              S_OK);
    LONGLONG start = 0;
    EXPECT_EQ(seeking.GetPositions(&start, &stop), S_OK);
    EXPECT_EQ(start, 5'000'000);
    EXPECT_EQ(stop, 8'000'000);
    LONGLONG earliest = -1, latest = -1;
    seeking.GetAvailable(&earliest, &latest);
    EXPECT_EQ(earliest, 0);
    // The available range is that of the file: it still ends at the duration although the stop now
    // lies at 8,000,000.
    EXPECT_EQ(latest, duration);
}

TEST(ParserLoad, EndlessLoopsReportByCallbackAndLoopsToken) {
    KelFixture builder = KelFixture::placed(5, 0);
    builder.noteAt(0, 0, 20, 10).loopForeverAt(1000);
    const auto bytes = builder.bytes();
    FakeCallback callback;
    LONGLONG duration = -1;
    {
        // With neither a callback nor a media list, an endless file reports a duration of 0.
        ParserHarness harness(bytes);
        harness.parser->GetDuration(&duration);
        EXPECT_EQ(duration, 0);
    }
    {
        // With a callback and "Loops" in the list, the loop is kept and the duration is the
        // largest LONGLONG.
        ParserHarness harness(bytes, &callback, u"MIDI-Loops");
        harness.parser->GetDuration(&duration);
        EXPECT_EQ(duration, 0x7FFFFFFFFFFFFFFF);
    }
    {
        // Without "Loops" the jumps go: the file plays once.
        ParserHarness harness(bytes, &callback, u"MIDI");
        harness.parser->GetDuration(&duration);
        EXPECT_GT(duration, 0);
        EXPECT_LT(duration, 0x7FFFFFFFFFFFFFFF);
    }
}

TEST(ParserLoad, WavePinFormatBlocks) {
    // AAC: 44100 Hz stereo frames (index 4, channel configuration 2).
    KelFixture aac = KelFixture::placed(5, 0);
    // The frame carries 10 payload bytes behind a 7-byte header. The rate index and channel count
    // in that header return in the last two bytes of the format block below.
    KelBytes frames = adtsFrame(4, 2, 10);
    aac.waveAt(0, 7, 44100, frames);
    ParserHarness aacHarness(aac.bytes());
    ASSERT_EQ(aacHarness.loaded, S_OK);
    EXPECT_EQ(formatOf(aacHarness.pin(KEL_PIN_AUDIO_MIXER)), le32({44100}));
    auto wave = aacHarness.parser->CreateWavePins();
    ASSERT_EQ(wave.size(), 1u);
    EXPECT_EQ(wave[0]->mediaType().subtype, MEDIASUBTYPE_KelAac);
    // A WAVEFORMATEX, low bytes first: tag 0xFF, 2 channels, 44100 Hz, 176400 bytes a second
    // (44100 times 4), block size 4, 16 bits and 2 extra bytes. Those are the AAC configuration:
    // object type 2, rate index 4 and 2 channels in 5, 4 and 4 bits, padded with zeros, make 0x12
    // 0x10.
    const std::vector<std::uint8_t> aacBlock = {0xFF, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1,
                                                0x02, 0, 4, 0, 16,   0,    2, 0, 0x12, 0x10};
    EXPECT_EQ(formatOf(wave[0]), aacBlock);

    // ADPCM: the packet's own rate, with the block size of that rate.
    for (int rate : {8000, 16000, 32000}) {
        KelFixture adpcm = KelFixture::placed(5, 0);
        // The packet is exactly one block long: 512 bytes at 32000 Hz and 256 at the lower rates.
        adpcm.waveAt(0, 6, rate, KelBytes(rate == 32000 ? 512 : 256, 0), false, rate == 32000 ? 512 : 256);
        ParserHarness harness(adpcm.bytes());
        ASSERT_EQ(harness.loaded, S_OK);
        auto pins = harness.parser->CreateWavePins();
        ASSERT_EQ(pins.size(), 1u);
        const auto format = kel::graph::readWaveFormatEx(formatOf(pins[0]));
        // Stops the test when the block can't be read as a wave format, since the lines below
        // dereference the optional.
        ASSERT_TRUE(format.has_value());
        EXPECT_EQ(format->wFormatTag, 0x11);
        EXPECT_EQ(format->nChannels, 1);
        EXPECT_EQ(format->nSamplesPerSec, static_cast<std::uint32_t>(rate));
        const std::uint16_t block = rate == 32000 ? 512 : 256;
        EXPECT_EQ(format->nBlockAlign, block);
        EXPECT_EQ(format->cbSize, 2);
        // The samples per block, low byte first. A mono IMA block has a 4-byte head holding one
        // sample, then two samples a byte: for 256 bytes, 252 * 2 + 1 = 505, the same as 2 * 256 -
        // 7, stored as F9 01.
        EXPECT_EQ(format->extra,
                  (std::vector<std::uint8_t>{static_cast<std::uint8_t>((2 * block - 7) & 0xFF),
                                             static_cast<std::uint8_t>((2 * block - 7) >> 8)}));
    }

    // Dwa: eight zero bytes under the codec's mode format.
    KelFixture dwa = KelFixture::placed(5, 0);
    dwa.waveAt(0, 5, 8000, KelBytes(35, 1));
    ParserHarness dwaHarness(dwa.bytes());
    auto dwaPins = dwaHarness.parser->CreateWavePins();
    ASSERT_EQ(dwaPins.size(), 1u);
    EXPECT_EQ(dwaPins[0]->mediaType().formattype, FORMAT_Vocx13kMode2);
    EXPECT_EQ(formatOf(dwaPins[0]), std::vector<std::uint8_t>(8, 0));
}

}  // namespace
}  // namespace keltest

namespace keltest {
namespace {

// IKELInfo through IDispatch: names give the dispatch ids 1-10, and calls reach the methods.
TEST(ParserLoad, InfoAnswersThroughDispatch) {
    KelFixture builder = KelFixture::placed(5, 0);
    builder.headerText(kel::model::KelHeaderSubchunk::kTypeTitle, "Song").textAt(0, "x");
    ParserHarness harness(builder.bytes());
    ASSERT_EQ(harness.loaded, kel::base::S_OK);
    kel::com::IDispatch& dispatch = *harness.parser;
    const char16_t* names[] = {u"getContentTitle", u"getContentAuthor",    u"getContentCopyright",
                               u"getSynthName",    u"getScreenDimensions", u"setScreenDimensions",
                               u"setCharacterSet", u"getCharacterSet",     u"SetKELCallback",
                               u"setEnabledMedia"};
    for (int i = 0; i < 10; ++i) {
        // GetIDsOfNames takes pointers to non-const text, so the cast is needed to pass literals.
        // They must not be written to.
        kel::com::OLECHAR* name = const_cast<kel::com::OLECHAR*>(names[i]);
        kel::com::DISPID id = 0;
        ASSERT_EQ(dispatch.GetIDsOfNames(kel::base::GUID_NULL, &name, 1, 0, &id), kel::base::S_OK);
        // The ids follow the order of the table above, and callers may hold on to the numbers.
        // Putting a method in the middle would shift the ids after it.
        EXPECT_EQ(id, i + 1);
    }
    kel::com::VARIANT result;
    kel::com::VariantInit(&result);
    kel::com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The method's out parameter comes back as the call's result, so the argument list is empty.
    ASSERT_EQ(dispatch.Invoke(1, kel::base::GUID_NULL, 0, kel::com::DISPATCH_METHOD, &none, &result, nullptr,
                              nullptr),
              kel::base::S_OK);
    ASSERT_EQ(result.vt, kel::com::VT_BSTR);
    EXPECT_EQ(kel::com::bstrView(result.bstrVal), std::u16string_view(u"Song"));
    // Frees the title's string, which the caller owns, and empties the VARIANT so that the next
    // calls can use it again.
    kel::com::VariantClear(&result);
    // Arguments come last first.
    kel::com::VARIANT sizes[2];
    kel::com::VariantInit(&sizes[0]);
    kel::com::VariantInit(&sizes[1]);
    sizes[0].vt = sizes[1].vt = kel::com::VT_I4;
    // The last element is the first argument: 64 is the width and 48 the height. Swapped values
    // would show in the checks below.
    sizes[1].lVal = 64;
    sizes[0].lVal = 48;
    kel::com::DISPPARAMS two{sizes, nullptr, 2, 0};
    ASSERT_EQ(dispatch.Invoke(6, kel::base::GUID_NULL, 0, kel::com::DISPATCH_METHOD, &two, &result, nullptr,
                              nullptr),
              kel::base::S_OK);
    kel::com::LONG width = 0, height = 0;
    // Read back by a direct call, which shows that Invoke changed the parser itself.
    harness.parser->getScreenDimensions(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    ASSERT_EQ(dispatch.Invoke(8, kel::base::GUID_NULL, 0, kel::com::DISPATCH_METHOD, &none, &result, nullptr,
                              nullptr),
              kel::base::S_OK);
    EXPECT_EQ(result.vt, kel::com::VT_I4);
    EXPECT_EQ(result.lVal, 0);
}

}  // namespace
}  // namespace keltest
