// The samples each pin's scheduler delivers for small files: bytes, actual
// lengths, discontinuity marks and times.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScheduleTestSupport.h"
#include "kelschedule/CKELAnimationScheduler.h"
#include "kelschedule/CKELAudioMixerScheduler.h"
#include "kelschedule/CKELImageScheduler.h"
#include "kelschedule/CKELLedVibScheduler.h"
#include "kelschedule/CKELSynthScheduler.h"
#include "kelschedule/CKELTextScheduler.h"
#include "kelschedule/CKELWaveScheduler.h"

using kel::testsupport::KelFixture;

using namespace kel::model;

namespace {

using namespace kel::schedule;
using kel::base::E_FAIL;
using kel::base::HRESULT;
using kel::base::S_FALSE;
using kel::base::S_OK;
using keltest::concat;
using keltest::Delivered;
using keltest::jumpValue;
using keltest::le32;
using Bytes = std::vector<std::uint8_t>;

// Builds small files with the fixture, runs a pin's scheduler over each and compares the delivered
// samples with streams written out by hand. A Pin value selects both the scheduler class and the
// buffer size; the case functions pair it with a fixture and the expected stream, and one table
// test takes each case through loadFile, makeScheduler and drain. Expected times follow from the
// fixture: a first argument of 1 moves the track on by 10 ms, and a timed sample stops where the
// pin's next one starts. The last sample stops at the last event the walk reached, even one of
// another pin. The remaining tests cover reset, loops without end and direct calls of WriteSample.
enum class Pin { Image, Animation, Text, Synth, Wave, AudioMixer, LedVib };

// Buffer sizes of the pins.
std::size_t capacityOf(Pin pin) {
    switch (pin) {
        case Pin::Image:
        case Pin::Wave:
            return 65536;
        case Pin::Animation:
            return 524288;
        case Pin::LedVib:
            return 255;
        // Text, Synth and AudioMixer share this size. The split and oversize cases count on it:
        // 4095 holds a text of 4088 bytes with its 7 extra bytes, or 204 synth notes of 20 bytes.
        default:
            return 4095;
    }
}

// The caller keeps the file alive for as long as the scheduler: the tests declare the file first,
// so it is destroyed last.
std::unique_ptr<CKELEventScheduler> makeScheduler(Pin pin, const KelFile& file) {
    switch (pin) {
        case Pin::Image:
            return std::make_unique<CKELImageScheduler>(file);
        case Pin::Animation:
            return std::make_unique<CKELAnimationScheduler>(file);
        case Pin::Text:
            return std::make_unique<CKELTextScheduler>(file);
        case Pin::Synth:
            return std::make_unique<CKELSynthScheduler>(file);
        case Pin::Wave:
            return std::make_unique<CKELWaveScheduler>(file);
        case Pin::AudioMixer:
            return std::make_unique<CKELAudioMixerScheduler>(file);
        case Pin::LedVib:
            return std::make_unique<CKELLedVibScheduler>(file);
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // checks enum switches can point out a pin added without a scheduler.
    return nullptr;
}

// A timed sample whose actual length is its byte count.
Delivered timed(Bytes bytes, std::int64_t start, std::int64_t stop, bool discontinuity = false) {
    // Taken before the move below. Braced initialisers run left to right, so bytes.size() written
    // inside the list would be read after the vector had been moved from.
    const std::size_t length = bytes.size();
    return {std::move(bytes), length, start, stop, discontinuity, true};
}

// One file, one pin and the complete stream expected from it. The table test also requires S_FALSE
// after the last sample, so a case must describe a stream that ends, and in fewer than the 64
// samples at which drain stops.
struct SampleCase {
    std::string name;
    Pin pin;
    KelFixture file;
    std::vector<Delivered> expected;
    std::size_t capacity = 0;  // 0: the pin's buffer size
};

// The control whose value byte jumpValue builds, used for both the marker and the jump back.
constexpr int kJump = 0xD1;

// Each control gives one sample of three int32 fields: 0 for an LED or 1 for a vibration, then the
// on flag, then the colour or pattern. Bit 0x40 of the control value is the on flag.
std::vector<SampleCase> ledVibCases() {
    std::vector<SampleCase> cases;
    // Every LED colour, independent of the scheduler's table.
    const std::uint32_t colors[16] = {0x000000, 0x7F0000, 0x007F00, 0x7F7F00, 0x00007F, 0x7F007F,
                                      0x007F7F, 0xBEBEBE, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // The sixteen colours are lit at 10 to 160 ms, so the controls added after the loop start at
    // 170 ms.
    SampleCase colorCase{"LedColourTable", Pin::LedVib, {}, {}};
    colorCase.file.track();
    for (int color = 1; color <= 16; ++color) {
        colorCase.file.control(1, 4, 0xED, 0x40 | (color - 1));
        colorCase.expected.push_back(
            timed(le32({0, 1, static_cast<std::int32_t>(colors[color - 1])}), color * 10, color * 10 + 10));
    }
    // Off, and an LED code without a colour; vibration patterns as stored.
    colorCase.file.control(1, 4, 0xED, 0x02)
        .control(1, 4, 0xED, 0x3F)
        .control(1, 4, 0xEE, 0x47)
        .control(1, 4, 0xEE, 0x02);
    // Off still carries its colour: 0x02 has the on bit clear and selects entry 2, 0x007F00.
    colorCase.expected.push_back(timed(le32({0, 0, 0x007F00}), 170, 180));
    colorCase.expected.push_back(timed(le32({0, 0, 0}), 180, 190));
    // The pattern delivered is one more than the low bits of the value: 0x47 gives on and 8, 0x02
    // gives off and 3.
    colorCase.expected.push_back(timed(le32({1, 1, 8}), 190, 200));
    colorCase.expected.push_back(timed(le32({1, 0, 3}), 200, 200));
    cases.push_back(colorCase);
    return cases;
}

// The LED controls at 100 and 200 ms belong to another pin and give no sample. The one at 100 does
// not cut the first sample short, which runs from 50 to 150, yet the one at 200 sets the end of
// the last. The values keep their low six bits: 0x41 gives 1 and 0xFF gives 63.
std::vector<SampleCase> audioMixerCases() {
    KelFixture file;
    file.track()
        .control(5, 4, 0xE8, 0x41)
        .control(5, 4, 0xED, 0x41)
        .control(5, 4, 0xE9, 0xFF)
        .control(5, 4, 0xED, 0x41);
    return {{"WaveControls",
             Pin::AudioMixer,
             file,
             {timed(le32({0, 1}), 50, 150), timed(le32({1, 63}), 150, 200)}}};
}

// A text sample starts with 0 for a control or 1 for a packet. A packet sample goes on with the
// packet's first byte, the text and five zeros, which makes the text length plus 7.
std::vector<SampleCase> textCases() {
    std::vector<SampleCase> cases;
    {
        // Control value bytes 0, 1, 2, 4, 5 are actions 1-5; 3 is none.
        KelFixture file;
        file.track();
        const int values[] = {0, 1, 2, 4, 5, 3};
        const std::uint8_t written[] = {0, 1, 2, 4, 5, 0xFF};
        std::vector<Delivered> expected;
        for (int index = 0; index < 6; ++index) {
            file.control(1, 4, 0xEB, values[index]);
            expected.push_back(timed({0, written[index]}, index * 10 + 10, index * 10 + 20, true));
        }
        // No event follows the last control at 60 ms, so its sample stops where it starts instead
        // of at the 70 the loop wrote.
        expected.back().stopMs = 60;
        cases.push_back({"Controls", Pin::Text, file, expected});
    }
    {
        // The four bytes after the terminator are zeros and counted.
        KelFixture file;
        file.track()
            .packet(1, 4, 0xF2, {0x49, 'h', 'i'})
            .packet(1, 4, 0xF2, {0x12, 'o', 'k', '!'})
            .packet(1, 4, 0xF2, {0x00});
        cases.push_back({"Packets",
                         Pin::Text,
                         file,
                         {timed({1, 0x49, 'h', 'i', 0, 0, 0, 0, 0}, 10, 20, true),
                          timed({1, 0x12, 'o', 'k', '!', 0, 0, 0, 0, 0}, 20, 30, true),
                          timed({1, 0x00, 0, 0, 0, 0, 0}, 30, 30, true)}});
    }
    {
        // Text length + 7 bytes must fit the sample: 4088 fits 4095, 4089 is passed over.
        KelFixture file;
        // The first byte of a payload is not text, hence the 1 added to each length. The longer
        // text would need 4089 + 7 = 4096 bytes, one more than the buffer holds.
        Bytes fits(1 + 4088, 'a'), tooLong(1 + 4089, 'b');
        fits[0] = tooLong[0] = 0x08;
        file.track()
            .packet(1, 4, 0xF2, tooLong)
            .packet(1, 4, 0xF2, fits)
            .control(1, 4, 0xEB, 0)
            .packet(1, 4, 0xF2, tooLong);
        Bytes expected = {1, 0x08};
        expected.insert(expected.end(), 4088, 'a');
        expected.insert(expected.end(), 5, 0);
        // The oversized text at 10 ms leaves no trace, so the first sample starts at 20. The one
        // at 40 ms gives no sample either, but the control's sample still stops there.
        cases.push_back({"OversizedTextPassedOver",
                         Pin::Text,
                         file,
                         {timed(expected, 20, 30, true), timed({0, 0}, 30, 40, true)}});
    }
    {
        // An endless loop without text ends the stream after one cycle.
        KelFixture file;
        file.track()
            .control(1, 4, 0xEB, 0)
            .control(1, 4, kJump, jumpValue(false, 1, 0))
            .note(5, 0, 10, 20)
            .control(5, 4, kJump, jumpValue(true, 1, 15));
        // The marker is at 20 ms, the note at 70 and the jump back at 120. The only sample
        // therefore stops at 120, where the cycle without text closed.
        cases.push_back({"EndlessLoopWithoutTextEnds", Pin::Text, file, {timed({0, 0}, 10, 120, true)}});
    }
    return cases;
}

// In these packets the first byte is the id and the top bits of the second choose the operation:
// 0x40 shows the picture at once, 0x80 replays a stored one, neither only stores it. The last two
// bytes before the data are positions, delivered as they are and also as alignment codes: 'e'
// gives 0, 'f' 1, 'g' 2, and other values such as 30 or 200 give 3.
std::vector<SampleCase> imageCases() {
    std::vector<SampleCase> cases;
    {
        KelFixture file;
        file.track()
            .control(1, 4, 0xEC, 0)
            .control(1, 4, 0xEC, 2)
            .control(1, 4, 0xEC, 5)
            // PNG shown now: centred horizontally, at vertical position 30.
            .packet(1, 4, 0xF3, {0x01, 0x43, 0, 'f', 30, 0xD1, 0xD2, 0xD3})
            // JPEG stored, shown only by the replay.
            .packet(1, 4, 0xF3, {0x02, 0x02, 0, 'e', 'g', 9, 9})
            .packet(5, 4, 0xF3, {0x02, 0x80, 0, 0, 0})
            // A BMP, a picture of no known format, then a replay of an id
            // never stored: the stream ends.
            .packet(1, 4, 0xF3, {0x03, 0x41, 0, 200, 'g', 7})
            .packet(0, 4, 0xF3, {0x04, 0x40, 0, 'e', 'e'})
            .packet(1, 4, 0xF3, {0x07, 0x80, 0, 0, 0})
            .control(1, 4, 0xEC, 0);
        // The JPEG stored at 50 ms gives no sample there, so the PNG runs from 40 to 100, when the
        // replay shows the JPEG with its own positions. The failed replay at 120 ms ends the
        // stream: the last sample stops there and the control at 130 is not delivered. The control
        // value 5 arrives as 0.
        cases.push_back({"ControlsPacketsAndReplays",
                         Pin::Image,
                         file,
                         {timed(le32({0, 0}), 10, 20, true), timed(le32({0, 2}), 20, 30, true),
                          timed(le32({0, 0}), 30, 40, true),
                          timed(concat(le32({1, 3, 1, 3, 'f', 30}), {0xD1, 0xD2, 0xD3}), 40, 100, true),
                          timed(concat(le32({1, 2, 0, 2, 'e', 'g'}), {9, 9}), 100, 110, true),
                          timed(concat(le32({1, 1, 3, 2, 200, 'g'}), {7}), 110, 110, true),
                          timed(le32({1, -1, 0, 0, 'e', 'e'}), 110, 120, true)}});
    }
    {
        // 24 bytes of head and the data must fit 64 KiB.
        KelFixture file;
        // The 5 is the packet's own head, which is not delivered as it stands. With the 24 bytes
        // written before the data, the larger picture needs 65537 bytes and the smaller exactly
        // 65536.
        Bytes tooLarge(5 + 65536 - 23, 0xAB), fits(5 + 65536 - 24, 0xCD);
        for (Bytes* payload : {&tooLarge, &fits}) {
            (*payload)[0] = 1;
            (*payload)[1] = 0x41;
            (*payload)[3] = (*payload)[4] = 'f';
        }
        file.track().packet(1, 4, 0xF3, tooLarge).packet(1, 4, 0xF3, fits).control(1, 4, 0xEC, 1);
        const Bytes expected = concat(le32({1, 1, 1, 1, 'f', 'f'}), Bytes(65536 - 24, 0xCD));
        cases.push_back({"OversizedPicturePassedOver",
                         Pin::Image,
                         file,
                         {timed(expected, 20, 30, true), timed(le32({0, 1}), 30, 30, true)}});
    }
    return cases;
}

// The samples of this pin differ in layout by type. A type 1 packet gives its format, the two raw
// positions and the data; types 2 and 4 give alignment codes as well as raw positions and end with
// a single number, the frame or the document time.
std::vector<SampleCase> animationCases() {
    std::vector<SampleCase> cases;
    {
        KelFixture file;
        file.version(5, 30).chunk("ANIM", {0x00, 7, 8, 9}).chunk("ANIM", {0x03, 1});
        file.track()
            .control(1, 4, 0xEF, 1)
            // Type 1, SVG, aligned right, vertical position 50.
            .packet(1, 4, 0xF4, {0, 0, 0, 0, 0x40, 0x60, 'g', 50, 0xA1, 0xA2})
            // Type 2, Wex frame 0x1234.
            .packet(1, 4, 0xF4, {0, 0, 0, 0, 0x40, 0x01, 'e', 'f', 0x12, 0x34})
            // Type 3: no sample.
            .packet(1, 4, 0xF4, {0, 0, 0, 0, 0x40, 0x02, 'e', 'f', 1})
            // Type 4, SVG document time 0x00010203 at data bytes 1-4.
            .packet(1, 4, 0xF4, {0, 0, 0, 0, 0x40, 0x70, 20, 'h', 0xFF, 0x00, 0x01, 0x02, 0x03})
            // Type 2 with too little data, type 1 of format 2: fields left undefined.
            .packet(1, 4, 0xF4, {0, 0, 0, 0, 0x40, 0x01, 'e', 'e', 0x12})
            .packet(1, 4, 0xF4, {0, 0, 0, 0, 0x40, 0x20, 'e', 'e'});
        // The first ANIM chunk comes before the events as a sample without times; the second one
        // gives no sample.
        Delivered chunk = timed(concat(le32({1, 1, 0, 0}), {7, 8, 9}), -1, -1, true);
        chunk.timesSet = false;
        // The fake sample keeps -1 for times that were not set, and drain divides by 10000.
        // Integer division cuts towards zero, so -1 becomes 0 here, and only timesSet tells such a
        // sample from one at 0 ms.
        chunk.startMs = chunk.stopMs = 0;
        // The type 3 packet at 40 ms is skipped, so the frame before it lasts from 30 to 50. The
        // short type 2 packet has one data byte where a frame takes two and delivers -1; the type
        // 1 packet of format 2 delivers -1 as its format.
        cases.push_back({"ChunkControlsAndPackets",
                         Pin::Animation,
                         file,
                         {chunk, timed(le32({0, 1}), 10, 20, true),
                          timed(concat(le32({1, 1, 'g', 50}), {0xA1, 0xA2}), 20, 30, true),
                          timed(le32({2, 0, 0, 1, 'e', 'f', 0x1234}), 30, 50, true),
                          timed(le32({2, 1, 3, 3, 20, 'h', 0x10203}), 50, 60, true),
                          timed(le32({2, 0, 0, 0, 'e', 'e', -1}), 60, 70, true),
                          timed(le32({1, -1, 'e', 'e'}), 70, 70, true)}});
    }
    {
        // Before version 5 packets carry no alignment: raw bytes 102, alignment code 1.
        KelFixture file;
        file.version(4, 0);
        file.track()
            .packet(1, 4, 0xF4, {0, 0, 0, 0, 0x40, 0x00, 0xB1})
            .packet(1, 4, 0xF4, {0, 0, 0, 0, 0x40, 0x01, 0x00, 0x05});
        // Without position bytes the data starts two bytes earlier: 0xB1 is already picture data,
        // and 0x00, 0x05 are read as frame 5.
        cases.push_back({"UnalignedPackets",
                         Pin::Animation,
                         file,
                         {timed(concat(le32({1, 0, 102, 102}), {0xB1}), 10, 20, true),
                          timed(le32({2, 0, 1, 1, 102, 102, 5}), 20, 20, true)}});
    }
    return cases;
}

std::vector<SampleCase> waveCases() {
    std::vector<SampleCase> cases;
    // 13K packets of wave ids 1 and 2.
    KelFixture file;
    file.version(5, 30);
    file.track()
        .packet(10, 4, 0xF1, {0x01, 0x44, 0, 0, 0, 0, 0, 0xD1, 0xD2})
        .packet(2, 4, 0xF1, {0x01, 0x44, 0, 0, 0, 0, 1, 0xD3})
        .packet(3, 4, 0xF1, {0x02, 0x04, 0, 0, 0, 0, 0, 0xE1})
        .packet(35, 4, 0xF1, {0x01, 0x84, 0, 0, 0, 0, 0})
        .packet(20, 4, 0xF1, {0x02, 0x84, 0, 0, 0, 0, 0})
        .packet(20, 4, 0xF1, {0x05, 0x84, 0, 0, 0, 0, 0})
        .packet(20, 4, 0xF1, {0x01, 0x44, 0, 0, 0, 0, 0, 0xF1});
    // Wave 1 is sent in two pieces 20 ms apart, at 100 and 120 ms. Its replay at 500 repeats that
    // distance, so the second piece starts at 520 although the file has no event there. Only the
    // first piece of a wave is marked as a discontinuity. Wave 2, stored at 150, is heard only at
    // its replay at 700. The replay of id 5, never stored, ends the stream at 900, before the
    // packet at 1100.
    cases.push_back(
        {"PacketsAndReplaysKeepTheirSpacing",
         Pin::Wave,
         file,
         {timed({0xD1, 0xD2}, 100, 120, true), timed({0xD3}, 120, 500), timed({0xD1, 0xD2}, 500, 520, true),
          timed({0xD3}, 520, 700), timed({0xE1}, 700, 900, true)}});
    return cases;
}

// A synth sample is a run of int32 records, each a code followed by its arguments, and the records
// of one instant share a sample. A channel is track * 4 + channel unless control 0xE5 has moved
// it.
std::vector<SampleCase> synthCases() {
    std::vector<SampleCase> cases;
    {
        KelFixture file;
        file.version(5, 30).fourByteNotes();
        file.track()
            .control(0, 4, 0xC3, 125)
            .control(0, 4, 0xB0, 100)
            .control(0, 4, 0xB1, 64)
            .control(0, 4, 0xB3, 60)
            .control(0, 4, 0xE1, 0x41)  // bank 1 on channel 1
            .control(0, 4, 0xE0, 0x45)  // program 5 there: 69
            .control(0, 4, 0xE0, 0x05)  // program 5 on channel 0
            .control(0, 4, 0xE5, 0x89)  // channel 2 of track 0 plays on synth channel 9
            .note4(0, 2, 10, 100, 50, 1)
            .ext(1, 4, 0x7A, {0xBC})    // fine bend 0x1ABC on channel 3
            .control(0, 4, 0xE4, 0x20)  // pitch bend 32 on channel 0
            .control(1, 4, 0xE1, 0x42)  // bank 2 on channel 1
            .control(0, 4, 0xE0, 0x45);
        file.track()
            .control(0, 4, 0xE5, 0x03)  // channel 0 of track 1 plays on synth channel 3
            .control(0, 4, 0xE2, 0x3F)
            .control(0, 4, 0xE3, 0x20)
            .control(0, 4, 0xE7, 0x0C)
            .control(0, 4, 0xED, 0x41)
            .note4(3, 1, 0, 255, 63, 2);
        // Track 0's records come before track 1's at the same time. The value 60 arrives as 60 -
        // 64 = -4, and program 5 in bank 1 as 64 + 5 = 69. The note has key 10 one octave up: 45 +
        // 10 + 12 = 67. The 0xE5 controls give no record; they show only in the channels 9 and 3
        // of what follows.
        const Bytes first =
            concat(concat(concat(le32({0, 48, 125, 3, 100, 1, 64, 2, -4}), le32({4, 1, 1, 5, 1, 69})),
                          concat(le32({5, 0, 5}), le32({11, 9, 67, 100, 50}))),
                   le32({7, 3, 63, 6, 3, 32, 9, 3, 12}));
        // The same program control that gave 69 in bank 1 gives 5 in bank 2. The last note was not
        // moved, so channel 1 of track 1 is 1 * 4 + 1 = 5; its key 0 is taken two octaves down, 45
        // - 24 = 21.
        cases.push_back(
            {"InstantsChannelsAndBanks",
             Pin::Synth,
             file,
             {timed(first, 0, 10), timed(le32({10, 3, 0x1ABC, 8, 0, 32}), 10, 20),
              timed(le32({4, 1, 2, 5, 1, 5}), 20, 30), timed(le32({11, 5, 21, 255, 63}), 30, 30)}});
    }
    {
        // The channel tables have four entries per track for four tracks; a
        // fifth track shares the first track's entries.
        KelFixture file;
        file.track().note(1, 1, 0, 10);
        file.track();
        file.track();
        file.track();
        file.track().control(0, 4, 0xE5, 0x4C).note(2, 1, 0, 20);
        // The fifth track moves its channel 1 to 12 at 0 ms, before either note. Track 0's note at
        // 10 ms then also plays on 12, which shows that the two tracks use the same entry.
        cases.push_back(
            {"TracksPastTheFourth",
             Pin::Synth,
             file,
             {timed(le32({11, 12, 45, 10, 63}), 10, 20), timed(le32({11, 12, 45, 20, 63}), 20, 20)}});
    }
    {
        // An instant larger than the sample goes on in the next one at the same time.
        KelFixture file;
        file.track()
            .control(2, 4, 0xC3, 125)
            .control(0, 4, 0xE4, 0x01)
            .control(0, 4, 0xB0, 7)
            .control(1, 4, 0xB0, 8);
        // With 20 bytes of room the first record takes 12 and the next needs 12 more, so it moves
        // whole to the second sample. There 12 + 8 bytes fill the sample exactly. The first piece
        // stops at 20 ms, where the second starts.
        cases.push_back({"InstantSplitAtCapacity",
                         Pin::Synth,
                         file,
                         {timed(le32({0, 48, 125}), 20, 20), timed(le32({8, 0, 1, 3, 7}), 20, 30),
                          timed(le32({3, 8}), 30, 30)},
                         20});
    }
    return cases;
}

std::vector<SampleCase> allCases() {
    std::vector<SampleCase> cases;
    for (auto make :
         {ledVibCases, audioMixerCases, textCases, imageCases, animationCases, waveCases, synthCases}) {
        // The loop keeps the vector returned by make() alive until it ends, so its cases can be
        // moved out.
        for (SampleCase& test : make()) cases.push_back(std::move(test));
    }
    return cases;
}

TEST(SchedulerSamplesTest, DeliverTheBytesLengthsFlagsAndTimesOfEachPin) {
    for (const SampleCase& test : allCases()) {
        SCOPED_TRACE(test.name);
        const auto file = keltest::loadFile(test.file);
        const auto scheduler = makeScheduler(test.pin, *file);
        HRESULT last = S_OK;
        // A case may ask for a smaller buffer to force a split; 0 selects the pin's own size.
        const std::size_t capacity = test.capacity ? test.capacity : capacityOf(test.pin);
        const std::vector<Delivered> delivered = keltest::drain(*scheduler, capacity, &last);
        // Guards the indexing below. A wrong count leaves the whole test, so the cases after it
        // are not run.
        ASSERT_EQ(delivered.size(), test.expected.size());
        for (std::size_t index = 0; index < delivered.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(delivered[index], test.expected[index]);
        }
        // drain stores the result of its last fill, so this tells a stream that ended from one
        // that failed or was cut at 64 samples.
        EXPECT_EQ(last, S_FALSE);
        // The end holds: a later fill ends at once.
        keltest::FakeSample sample(capacity);
        EXPECT_EQ(scheduler->FillSample(sample), S_FALSE);
    }
}

TEST(SchedulerSamplesTest, AResetStartsTheStreamAgainWithoutTheAnimationChunk) {
    KelFixture fixture;
    fixture.version(5, 30).chunk("ANIM", {0x00, 7});
    fixture.track()
        .control(1, 4, 0xEF, 0)
        .packet(1, 4, 0xF3, {0x01, 0x00, 0, 'f', 'f', 1})
        .packet(1, 4, 0xF3, {0x01, 0x80, 0, 0, 0});
    const auto file = keltest::loadFile(fixture);
    for (Pin pin : {Pin::Animation, Pin::Image}) {
        const auto scheduler = makeScheduler(pin, *file);
        // The animation pin delivers the chunk and the control, the image pin only the replayed
        // picture, as the packet before it is stored without being shown.
        const std::vector<Delivered> first = keltest::drain(*scheduler, capacityOf(pin));
        scheduler->Reset();
        std::vector<Delivered> again = keltest::drain(*scheduler, capacityOf(pin));
        if (pin == Pin::Animation) {
            ASSERT_EQ(first.size(), 2u);
            EXPECT_FALSE(first[0].timesSet);
            // The second run lacks the chunk, so it is put back in front before the comparison. A
            // chunk delivered again after the reset would make the lists differ in length.
            again.insert(again.begin(), first[0]);
        } else {
            // The replay finds the packet that operation 1 stored, again after the reset.
            ASSERT_EQ(first.size(), 1u);
        }
        EXPECT_EQ(again, first);
    }
}

TEST(SchedulerSamplesTest, EndlessLoopKeepsTheSynthPinDelivering) {
    KelFixture fixture;
    fixture.track()
        .control(1, 4, 0xEB, 0)
        .control(1, 4, kJump, jumpValue(false, 0, 0))
        .note(5, 0, 10, 20)
        .control(5, 4, kJump, jumpValue(true, 0, 15));
    const auto file = keltest::loadFile(fixture);
    CKELSynthScheduler synth(*file);
    // The stream has no end, so drain is told to stop after five samples.
    const std::vector<Delivered> notes = keltest::drain(synth, capacityOf(Pin::Synth), nullptr, 5);
    ASSERT_EQ(notes.size(), 5u);
    for (std::size_t index = 0; index < notes.size(); ++index) {
        // The marker lies at 20 ms, the note at 70 and the jump back at 120, so a pass takes 100
        // ms. Each note lasts until the next pass plays it again, the first from 70 to 170.
        EXPECT_EQ(notes[index].startMs, 70 + 100 * static_cast<std::int64_t>(index));
        EXPECT_EQ(notes[index].stopMs, notes[index].startMs + 100);
        EXPECT_EQ(notes[index].bytes, le32({11, 0, 55, 20, 63}));
    }
}

TEST(SchedulerSamplesTest, AnInstantWithoutEndIsHandedOnInPieces) {
    // A loop of no length: the same note comes back at 0 ms for ever.
    KelFixture fixture;
    fixture.track()
        .control(0, 4, kJump, jumpValue(false, 0, 0))
        .note(0, 0, 10, 20)
        .control(0, 4, kJump, jumpValue(true, 0, 15));
    const auto file = keltest::loadFile(fixture);
    const Bytes note = le32({11, 0, 55, 20, 63});
    // The two limits test the two bounds. At the default limit the buffer fills first, with 4095 /
    // 20 = 204 notes; at 40 events the walk stops first, after 20 notes.
    for (std::uint64_t limit : {CKELEventScheduler::kWalkLimit, std::uint64_t{40}}) {
        CKELSynthScheduler synth(*file);
        synth.SetWalkLimit(limit);
        // Time stays at 0 ms in this loop and the stream does not end, so three pieces are taken;
        // the later ones show that the next fill carries on where a piece stopped.
        const std::vector<Delivered> pieces = keltest::drain(synth, capacityOf(Pin::Synth), nullptr, 3);
        ASSERT_EQ(pieces.size(), 3u);
        for (const Delivered& piece : pieces) {
            EXPECT_EQ(piece.startMs, 0);
            EXPECT_EQ(piece.stopMs, 0);
            // The sample's size bounds a piece, and so does a short walk: each
            // note after the first takes two timeline events, the jump and itself.
            const std::size_t notes = piece.actualLength / note.size();
            EXPECT_EQ(notes, limit == 40 ? 20u : capacityOf(Pin::Synth) / note.size());
            // A piece holds whole notes only: 204 notes make 4080 bytes, and the 15 left over stay
            // unused.
            EXPECT_EQ(piece.actualLength, notes * note.size());
            for (std::size_t index = 0; index < notes; ++index)
                EXPECT_EQ(Bytes(piece.bytes.begin() + index * 20, piece.bytes.begin() + index * 20 + 20),
                          note);
        }
    }
}

TEST(SchedulerSamplesTest, AnEndlessLoopOfEventsTooLargeForTheSampleEndsTheStream) {
    // Every pass offers the same text again; the fill gives up instead of hanging.
    KelFixture fixture;
    // 4089 bytes of text need 4096 in the sample, one more than the text pin's 4095, so no pass
    // can deliver it.
    std::vector<std::uint8_t> tooLong(1 + 4089, 'x');
    tooLong[0] = 0x08;
    fixture.track()
        .control(1, 4, kJump, jumpValue(false, 0, 0))
        .packet(1, 4, 0xF2, tooLong)
        .control(1, 4, kJump, jumpValue(true, 0, 15));
    const auto file = keltest::loadFile(fixture);
    CKELTextScheduler scheduler(*file);
    keltest::FakeSample sample(capacityOf(Pin::Text));
    EXPECT_EQ(scheduler.FillSample(sample), S_FALSE);
    EXPECT_EQ(sample.actualLength, 0u);
}

// Calls WriteSample directly, without the walk that otherwise picks a pin's events. A new
// scheduler serves each call, so no result depends on an earlier one.
TEST(SchedulerSamplesTest, WritersRefuseEventsOfOtherPinsAndUnreplayedStoredPackets) {
    KelFixture fixture;
    fixture.track()
        .control(1, 4, 0xED, 0x41)
        .packet(1, 4, 0xF3, {0x01, 0x01, 0, 'f', 'f', 1})
        .packet(1, 4, 0xF1, {0x01, 0x04, 0, 0, 0, 0, 0, 1});
    const auto file = keltest::loadFile(fixture);
    const KelTrack& track = file->tracks[0];
    // Large enough for these one-byte packets, so a refusal comes from the event and not from lack
    // of room.
    keltest::FakeSample sample(65536);
    // LedVib is left out because the first event is an LED control, which is its own; it is
    // offered the picture packet below instead.
    for (Pin pin : {Pin::Image, Pin::Animation, Pin::Text, Pin::Synth, Pin::Wave, Pin::AudioMixer}) {
        EXPECT_EQ(makeScheduler(pin, *file)->WriteSample({0, track[0].get(), 0}, sample), E_FAIL);
    }
    EXPECT_EQ(makeScheduler(Pin::LedVib, *file)->WriteSample({0, track[1].get(), 0}, sample), E_FAIL);
    EXPECT_EQ(makeScheduler(Pin::Image, *file)->WriteSample({0, track[1].get(), 0}, sample), E_FAIL);
    // The fourth field marks the event as a replay. With it the same stored packet is written,
    // where the call before was refused.
    EXPECT_EQ(makeScheduler(Pin::Image, *file)->WriteSample({0, track[1].get(), 0, true}, sample), S_OK);
    EXPECT_EQ(makeScheduler(Pin::Wave, *file)->WriteSample({0, track[2].get(), 0}, sample), E_FAIL);
    EXPECT_EQ(makeScheduler(Pin::Wave, *file)->WriteSample({0, track[2].get(), 0, true}, sample), S_OK);
    for (Pin pin :
         {Pin::Image, Pin::Animation, Pin::Text, Pin::Synth, Pin::Wave, Pin::AudioMixer, Pin::LedVib}) {
        // An empty event means the end of the stream, not an error, so each pin answers S_FALSE
        // rather than E_FAIL.
        EXPECT_EQ(makeScheduler(pin, *file)->WriteSample({}, sample), S_FALSE);
    }
}

}  // namespace
