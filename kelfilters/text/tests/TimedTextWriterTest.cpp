// Event sequences through the text decoder's writer, against whole samples written out here,
// and the joined documents of every run through two outside XML checkers.

#include "keltext/TimedTextWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace {

using namespace kel::text;

// The capacity is counted in UTF-16 units, the same measure as xml.size(), so the byte size of an
// output buffer is halved.
constexpr std::size_t kCapacity = kOutputBufferBytes / 2;

// One input event as raw bytes. The first byte tells the kind: 1 for a text packet, 0 for a
// control.
struct Event {
    std::int64_t time;
    std::vector<std::uint8_t> data;
};

// Wraps text in the packet layout: kind, flags, the text bytes, then five zero bytes. In the cases
// below, flag 0x40 appends to the text already there instead of replacing it, and 1 << 3 | 2 asks
// for hcenter and top.
Event packet(std::int64_t time, std::string_view text, std::uint8_t flags = 0) {
    Event e{time, {}};
    e.data.reserve(text.size() + 7);
    e.data.push_back(1);
    e.data.push_back(flags);
    for (char c : text) e.data.push_back(static_cast<std::uint8_t>(c));
    e.data.resize(e.data.size() + 5, 0);
    return e;
}

// In the cases, value 1 switches the display off, 2 clears the text, and 4 and 5 move the wipe on
// by one and two bytes.
Event control(std::int64_t time, std::uint8_t value) {
    return {time, {0, value}};
}

// Widens unit by unit without decoding, so it fits plain ASCII only; other expected characters are
// written as u"" literals.
std::u16string ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// The 240 by 320 region is fixed here and has to match the format that run() sets, or each
// expected head would differ.
std::u16string track(std::string_view halign = "left", std::string_view valign = "bottom") {
    return u"<track left=\"0\" top=\"0\" right=\"240\" bottom=\"320\" halign=\"" + ascii(halign) +
           u"\" valign=\"" + ascii(valign) +
           u"\" color=\"#00ffffff\"> <box left=\"0\" top=\"0\" right=\"240\" bottom=\"320\" "
           u"color=\"#00ffffff\"/> <fonttable> <fontrec id=\"0\" name=\"Courier New\"/> </fonttable> <font "
           u"id=\"0\" color=\"#ff000000\" size=\"16\"></font> </track>";
}

// Expected once per document, in front of the first sample that is really delivered, even when
// earlier spans were suppressed.
std::u16string head() {
    return std::u16string(kPrologue) + track();
}

// The body goes in unescaped, so a case must spell out entities such as &amp; itself.
std::u16string sample(std::int64_t start, std::int64_t end, std::u16string_view body) {
    return u"<sample start=\"" + ascii(std::to_string(start)) + u"\" end=\"" + ascii(std::to_string(end)) +
           u"\">" + std::u16string(body) + u"</sample>";
}

struct Expected {
    std::int64_t start, end;
    std::u16string xml;
};

struct Case {
    const char* name;
    int charSet;
    std::vector<Event> events;
    std::vector<Expected> samples;  // the last one from the end of the stream
};

// Every event ends 5 units after it starts; the end of the stream closes the last span.
std::vector<TimedTextSample> run(int charSet, const std::vector<Event>& events,
                                 std::size_t capacity = kCapacity) {
    // A new writer for each run keeps text, wipe position and document state from leaking between
    // cases.
    TimedTextWriter writer;
    writer.setFormat({charSet, 240, 320});
    std::vector<TimedTextSample> out;
    // A sample returned here covers the span before the event just passed in: with a packet at 10
    // and a control at 30, the control's call returns 10 to 30. An event at the same time as the
    // one before it returns nothing and merges into the same state.
    for (const Event& e : events)
        if (auto s = writer.receive(e.data, e.time, e.time + 5, capacity)) out.push_back(std::move(*s));
    if (auto s = writer.endOfStream(capacity)) out.push_back(std::move(*s));
    return out;
}

const std::u16string kEnd = u"</textstream>";
// Expected colours carry an alpha of ff and lower-case digits, so #FF0000 in the input becomes
// #ffff0000. Red is also the wipe colour when no WIPE tag sets another.
const std::u16string kRed = u"<FONT color=\"#ffff0000\">";
const std::u16string kGreen = u"<FONT color=\"#ff00ff00\">";
const std::u16string kBlue = u"<FONT color=\"#ff0000ff\">";

// Expected text is spelled out in full, so a change in spacing, quoting or tag order fails a case.
// While the display is off, a span is dropped when a packet ends it but delivered when a control
// does: after control 1 at 0 and packets at 10 and 20, both spans up to 20 are lost, and the one
// ended by the control at 30 appears and carries the head.
std::vector<Case> cases() {
    // The first 14 characters of red are the tag up to and including '#', which lets one case
    // build a green tag with substr.
    const std::string red = "<FONT COLOR=\"#FF0000\">", blue = "<FONT COLOR=\"#0000FF\">";
    // Wipes count bytes but colour whole characters, and the next wipe goes on from the grown end:
    // with two Shift_JIS pairs, one byte colours the first pair and one more byte colours both.
    // Text is also kept as bytes until it is written, so a lone \xb0 shows as U+FFFD in one sample
    // and, once an appended packet starts with \xb0, becomes U+978D in the next.
    return {
        {"FirstPacketWaitsForTheNextEvent",
         1,
         {packet(10, "Hi"), control(30, 2)},
         {{10, 30, head() + sample(10, 30, u"Hi")},
          {30, 35, sample(30, 35, u"<FONT color=\"#ff000000\"></FONT>") + kEnd}}},
        {"EqualTimesMergeIntoOneState",
         1,
         {packet(10, "A"), packet(10, "B", 0x40), packet(20, "C", 0x40)},
         {{10, 20, head() + sample(10, 20, u"AB")}, {20, 25, sample(20, 25, u"ABC") + kEnd}}},
        {"DisplayOffSuppressesTheSpanEndedByAPacketOnly",
         1,
         {packet(0, "A"), control(10, 1), packet(20, "B"), control(30, 0)},
         {{0, 10, head() + sample(0, 10, u"A")},
          {20, 30, sample(20, 30, u"B")},
          {30, 35, sample(30, 35, u"B") + kEnd}}},
        {"ASuppressedFirstSampleLeavesTheHeadForTheNext",
         1,
         {control(0, 1), packet(10, "A"), packet(20, "B"), control(30, 0)},
         {{20, 30, head() + sample(20, 30, u"B")}, {30, 35, sample(30, 35, u"B") + kEnd}}},
        {"WipeOfTwoBytesOverThreeLetters",
         1,
         {packet(0, "abc"), control(10, 5)},
         {{0, 10, head() + sample(0, 10, u"abc")}, {10, 15, sample(10, 15, kRed + u"ab</FONT>c") + kEnd}}},
        {"WipeOverTheWholeTextIsOneFontRun",
         1,
         {packet(0, "a"), control(10, 4)},
         {{0, 10, head() + sample(0, 10, u"a")}, {10, 15, sample(10, 15, kRed + u"a</FONT>") + kEnd}}},
        {"ShiftJisWipeGrowsOverTheWholeCharacter",
         11,
         {packet(0, "\x82\xa0\x82\xa2"), control(10, 4), control(20, 4)},
         {{0, 10, head() + sample(0, 10, u"\u3042\u3044")},
          {10, 20, sample(10, 20, kRed + u"\u3042</FONT>\u3044")},
          {20, 25, sample(20, 25, kRed + u"\u3042\u3044</FONT>") + kEnd}}},
        {"FontTagsUpperCaseOnlyButAnyClosingPops",
         1,
         {packet(0, red.substr(0, 14) + "00FF00\">a" + blue + "b</font>c</FONT>d<font color=\"#0000FF\">e")},
         {{0, 5,
           head() + sample(0, 5, kGreen + u"a</FONT>" + kBlue + u"b</FONT>" + kGreen + u"c</FONT>de") +
               kEnd}}},
        {"WipeTagSetsTheWipeColour",
         1,
         {packet(0, "<WIPE COLOR=\"#00FF00\">ab</WIPE><wipe color=\"#0000FF\">c"), control(10, 5),
          control(20, 4)},
         {{0, 10, head() + sample(0, 10, u"abc")},
          {10, 20, sample(10, 20, kGreen + u"ab</FONT>c")},
          {20, 25, sample(20, 25, kGreen + u"ab</FONT>" + kRed + u"c</FONT>") + kEnd}}},
        {"LineBreaksTakeOneColourEntry",
         1,
         {packet(0, "a<BR>b<p>c<P>" + red + "d</FONT>")},
         {{0, 5, head() + sample(0, 5, u"a\nb\nc\n" + kRed + u"d</FONT>") + kEnd}}},
        {"RubyKeepsItsReadingAndBase",
         1,
         {packet(0, "x<R\"yomi\">kan<b>ji</R>y<r \"a\"b\" >z")},
         {{0, 5, head() + sample(0, 5, u"x<R ruby =\"yomi\">kanji</R>y<R ruby =\"a&quot;b\">z</R>") + kEnd}}},
        {"RubyCutByTheWipeStaysNested",
         1,
         {packet(0, "<R\"r\">abc</R>d"), control(10, 5)},
         {{0, 10, head() + sample(0, 10, u"<R ruby =\"r\">abc</R>d")},
          {10, 15, sample(10, 15, u"<R ruby =\"r\">" + kRed + u"ab</FONT>c</R>d") + kEnd}}},
        {"MarkupCharactersAreEscaped",
         1,
         {packet(0, "a&b>c \"q\" <unended")},
         {{0, 5, head() + sample(0, 5, u"a&amp;b&gt;c \"q\" ") + kEnd}}},
        {"AppendThenReplace",
         1,
         {packet(0, "ab"), packet(10, red + "cd</FONT>", 0x40), packet(20, blue + "e</FONT>f")},
         {{0, 10, head() + sample(0, 10, u"ab")},
          {10, 20, sample(10, 20, u"ab" + kRed + u"cd</FONT>")},
          {20, 25, sample(20, 25, kBlue + u"e</FONT>f") + kEnd}}},
        {"AlignmentChangeWritesASecondTrack",
         1,
         {packet(0, "a"), packet(10, "b", 1 << 3 | 2), packet(20, "c", 1 << 3 | 2)},
         {{0, 10, head() + sample(0, 10, u"a")},
          {10, 20, track("hcenter", "top") + sample(10, 20, u"b")},
          {20, 25, sample(20, 25, u"c") + kEnd}}},
        {"EndOfStreamBeforeAnyPacketOpensAndClosesTheDocument",
         1,
         {control(0, 0)},
         {{0, 5, head() + sample(0, 5, u"<FONT color=\"#ff000000\"></FONT>") + kEnd}}},
        {"ControlCharactersAndNulBecomeReplacements",
         1,
         {packet(0, std::string("a\x01\tb\0c", 6))},
         {{0, 5, head() + sample(0, 5, u"a\uFFFD\tb\uFFFDc") + kEnd}}},
        {"MalformedDoubleByteTextKeepsTheMarkup",
         13,
         {packet(0, "\xb0\xa1&\xb0"), packet(10, "\xb0<BR>\xb0", 0x40)},  // the split pair joins again
         {{0, 10, head() + sample(0, 10, u"\u554A&amp;\uFFFD")},
          {10, 15, sample(10, 15, u"\u554A&amp;\u978D\n\uFFFD") + kEnd}}},
        {"UnknownCharacterSetDeliversNothing", 16, {packet(0, "a"), control(10, 2)}, {}},
    };
}

// The expected samples are built from kPrologue itself, so they could not notice a change in it;
// its length and both ends are pinned here instead.
TEST(TimedTextWriter, PrologueHasItsLength) {
    EXPECT_EQ(kPrologue.size(), 1381u);
    EXPECT_TRUE(kPrologue.starts_with(u"<?xml version=\"1.0\"?> <!DOCTYPE textstream [ "));
    EXPECT_TRUE(kPrologue.ends_with(u" ]> <textstream>"));
}

TEST(TimedTextWriter, EventSequencesGiveTheirSamples) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto got = run(c.charSet, c.events);
        // A fatal check, because the loop below indexes c.samples by the positions of got.
        ASSERT_EQ(got.size(), c.samples.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.samples[i].start) << i;
            EXPECT_EQ(got[i].end, c.samples[i].end) << i;
            EXPECT_EQ(got[i].xml, c.samples[i].xml) << i;
        }
    }
}

TEST(TimedTextWriter, ResetStartsANewDocumentAndKeepsTheFormat) {
    TimedTextWriter writer;
    writer.setFormat({11, 120, 90});
    writer.receive(packet(0, "a").data, 0, 5, kCapacity);
    // This sample uses up the document head, without which the prologue check after the reset
    // would prove nothing.
    ASSERT_TRUE(writer.receive(control(10, 2).data, 10, 15, kCapacity));
    writer.reset();
    EXPECT_EQ(writer.format().charSet, 11);
    EXPECT_EQ(writer.format().width, 120);
    // Times start from 0 again, behind the last event before the reset.
    writer.receive(packet(0, "b").data, 0, 5, kCapacity);
    const auto s = writer.receive(control(10, 2).data, 10, 15, kCapacity);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->xml.starts_with(kPrologue));
}

TEST(TimedTextWriter, ShortEventsAreIgnored) {
    TimedTextWriter writer;
    writer.setFormat({1, 240, 320});
    writer.receive(packet(0, "a").data, 0, 5, kCapacity);
    // The control lacks its value byte, and the packet has six bytes where packet() adds seven
    // around the text alone. Had the packet been taken, its lack of the append flag would have
    // replaced "a".
    const std::vector<std::uint8_t> shortControl{0}, shortPacket{1, 0, 'b', 0, 0, 0};
    writer.receive(shortControl, 10, 15, kCapacity);
    writer.receive(shortPacket, 20, 25, kCapacity);
    EXPECT_EQ(writer.visibleText(), "a");
    EXPECT_TRUE(writer.displayOn());
}

std::vector<std::uint8_t> documentBytes(const std::vector<TimedTextSample>& samples) {
    // The byte order mark for little-endian UTF-16; the loop then writes the low byte of each unit
    // first, whatever the host's byte order.
    std::vector<std::uint8_t> out{0xFF, 0xFE};
    for (const TimedTextSample& s : samples)
        for (char16_t unit : s.xml) {
            out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            out.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
    return out;
}

// Both checkers' verdict on one document; empty when both find it well-formed.
std::string checkersSay(const std::vector<std::uint8_t>& document) {
    kel::testsupport::ScratchDir dir("timedtext");
    const auto path = dir.path() / "doc.xml";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the tools open it. Binary mode keeps 0x0A bytes from being changed, which would break
    // the UTF-16 pairs.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(document.data()), static_cast<std::streamsize>(document.size()));
    std::string verdict;
    const auto lint =
        kel::testsupport::runTool({kel::testsupport::findProgram("xmllint"), "--noout", path.string()});
    if (lint.exitCode != 0) verdict += "xmllint: " + lint.errors;
    const auto wf = kel::testsupport::runTool({kel::testsupport::findProgram("xmlwf"), path.string()});
    // xmlwf reports a malformed document on standard output and may still exit with 0, so any
    // output counts as a failure too.
    if (wf.exitCode != 0 || !wf.output.empty()) verdict += "xmlwf: " + wf.output + wf.errors;
    return verdict;
}

TEST(TimedTextWriter, JoinedDocumentsAreWellFormed) {
    // A missing checker fails the test rather than skipping it.
    ASSERT_FALSE(kel::testsupport::findProgram("xmllint").empty());
    ASSERT_FALSE(kel::testsupport::findProgram("xmlwf").empty());
    for (const Case& c : cases()) {
        // The unknown character set delivers no samples, so there is no document to check.
        if (c.samples.empty()) continue;
        EXPECT_EQ(checkersSay(documentBytes(run(c.charSet, c.events))), "") << c.name;
    }
}

TEST(TimedTextWriter, TextTooLongForABufferIsCutAtAWholeCharacter) {
    // Shift_JIS pairs and escaped ampersands, appended well past what a buffer holds, with a
    // colour run and a ruby element left open at the cut.
    std::string chunk;
    // Each chunk is 1500 bytes. In Shift_JIS it grows to 3000 units, since every pair becomes one
    // unit and every ampersand the five of &amp;.
    for (int i = 0; i < 500; ++i) chunk += "\x82\xa0&";
    for (int charSet : {11, 1}) {
        std::vector<Event> events{packet(0, "<FONT COLOR=\"#FF0000\">" + chunk, 0)};
        for (int i = 1; i < 40; ++i)
            events.push_back(packet(i * 10, "<R\"r\">" + chunk + "</R>" + chunk, 0x40));
        // Ends the last packet's span and wipes two bytes, so the cut is also made with a wipe run
        // in the text.
        events.push_back(control(1000, 5));
        const auto samples = run(charSet, events);
        ASSERT_FALSE(samples.empty());
        for (const TimedTextSample& s : samples) {
            EXPECT_LE(s.xml.size(), kCapacity);
            EXPECT_TRUE(s.xml.ends_with(u"</sample>") || s.xml.ends_with(u"</sample></textstream>"));
        }
        // The cut must come close to the limit: a writer that gave up text too early would pass
        // the size checks above but fail here.
        EXPECT_EQ(samples.back().xml.size() > kCapacity - 32, true);
        EXPECT_EQ(checkersSay(documentBytes(samples)), "") << charSet;
        // A small buffer cuts sooner and still closes everything.
        const auto small = run(charSet, events, 2048);
        // The first sample's head shares this limit: the 1381 units of the prologue leave 667 for
        // the track, the text and the closing tags.
        for (const TimedTextSample& s : small) EXPECT_LE(s.xml.size(), 2048u);
        EXPECT_EQ(checkersSay(documentBytes(small)), "") << charSet;
    }
}

}  // namespace
