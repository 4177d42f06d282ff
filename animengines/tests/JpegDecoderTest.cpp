/*
 * Holds the JPEG decoder to djpeg's pixels, to a fixed order of events and to refusing input it
 * cannot handle. Input mostly comes from cjpeg run on generated pictures; some tests then cut,
 * splice or overwrite the bytes at marker offsets, and one small file is assembled by hand. A run
 * passes through an event callback, and the recorded events, final kind and output bytes are what
 * the assertions read. Other tests set two routes to the same result against each other: row by
 * row against whole picture, and the usual transform and colour conversion against their plain
 * forms. The engine holds state across runs, so several tests depend on the order in which images
 * are decoded.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EnginePump.h"
#include "JpegTestSupport.h"
#include "PngTestSupport.h"
#include "animengines/JpegDecoder.h"

namespace kel::animengines {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::cjpeg;
using test::decodeJpeg;
using test::makePicture;

// Our colour tables round differently from libjpeg's, so a sample may be off by more than 2 where
// many roundings meet; such images must still be close overall.
constexpr int kMaxError = 2;
constexpr double kMinPsnr = 40.0;

// The ASSERTs leave only this helper, not the test that called it, so a loop over many files goes
// on to the next one after a failure. The trace text names the file that failed.
void expectMatchesDjpeg(const Bytes& jpeg, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(jpeg.empty());
    // djpeg runs first so that a file it refuses is reported as bad input rather than as a decoder
    // mismatch.
    const auto reference = test::djpeg(jpeg);
    ASSERT_TRUE(reference.has_value()) << "djpeg refuses the file";
    const auto ours = decodeJpeg(jpeg);
    ASSERT_EQ(ours.finalKind, JPEG_KEL_DONE);
    ASSERT_TRUE(ours.image.has_value());
    ASSERT_EQ(ours.image->width, reference->width);
    ASSERT_EQ(ours.image->height, reference->height);
    // Three bytes per pixel are expected for grey files too, since they pass through this same
    // check. The braces make the product a size_t: 2000 x 1200 x 3 is 7,200,000 bytes.
    ASSERT_EQ(ours.image->pixels.size(), std::size_t{reference->width} * reference->height * 3);
    const test::Difference d = test::compare(*ours.image, *reference);
    // Either bound is enough on its own: a maximum error of 2 passes at any PSNR, and a maximum
    // error of 5 passes if the PSNR is 41 but not if it is 39.
    EXPECT_TRUE(d.maxError <= kMaxError || d.psnr >= kMinPsnr)
        << "max error " << d.maxError << ", PSNR " << d.psnr;
    // Stores the measured figures in the test report even when the check passes, so a slow drift
    // towards the limits can be seen. The key is the description, so two files in one test need
    // different descriptions to keep both entries.
    testing::Test::RecordProperty(what, std::to_string(d.maxError) + " / " + std::to_string(d.psnr));
}

// With no test data directory the result is an empty string, not a path starting at the file
// system root.
std::string goTestdata(const std::string& name) {
    const std::string root = test::imageTestdataDir();
    return root.empty() ? std::string() : root + "/testdata/" + name;
}

TEST(JpegDecoder, MatchesDjpegOnTheGoTestImages) {
    const char* names[] = {"video-001.jpeg",
                           "video-001.progressive.jpeg",
                           "video-001.q50.420.jpeg",
                           "video-001.q50.420.progressive.jpeg",
                           "video-001.q50.422.jpeg",
                           "video-001.q50.422.progressive.jpeg",
                           "video-001.q50.440.jpeg",
                           "video-001.q50.440.progressive.jpeg",
                           "video-001.q50.444.jpeg",
                           "video-001.q50.444.progressive.jpeg",
                           "video-001.separate.dc.progression.jpeg",
                           "video-001.separate.dc.progression.progressive.jpeg",
                           "video-001.progressive.truncated.jpeg",
                           "video-005.gray.jpeg",
                           "video-005.gray.q50.jpeg",
                           "video-005.gray.q50.progressive.jpeg",
                           "video-005.gray.q50.2x2.jpeg",
                           "video-005.gray.q50.2x2.progressive.jpeg"};
    for (const char* name : names) expectMatchesDjpeg(test::readFile(goTestdata(name)), name);
}

TEST(JpegDecoder, MatchesDjpegOnEveryLayoutModeAndOddSize) {
    // 64 x 48 fills its 16 x 16 MCUs exactly, while 161 x 97 is one pixel more than 10 x 6 of
    // them, so at 2x2 sampling the last column and row of MCUs are nearly all padding. 1 x 1 is
    // padding but for one pixel.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {37, 23}, {64, 48}, {161, 97}};
    const char* samplings[] = {"1x1", "2x1", "1x2", "2x2"};
    // A plain restart number counts MCU rows and one with B counts MCUs, so the two restart modes
    // put their markers at row ends and in the middle of rows. With grey this makes 4 x (4 x 4 +
    // 4) = 80 files.
    const char* modes[] = {"", "-progressive", "-restart 1", "-restart 3B -progressive"};
    for (auto [w, h] : sizes) {
        const auto picture = makePicture(w, h, false, w);
        for (const char* sampling : samplings) {
            for (const char* mode : modes) {
                const std::string args = std::string("-sample ") + sampling + " " + mode;
                expectMatchesDjpeg(cjpeg(picture, args),
                                   std::to_string(w) + "x" + std::to_string(h) + " " + args);
            }
        }
        const auto grey = makePicture(w, h, true, w);
        for (const char* mode : modes) {
            expectMatchesDjpeg(cjpeg(grey, std::string("-grayscale ") + mode),
                               std::to_string(w) + "x" + std::to_string(h) + " grey " + mode);
        }
    }
}

TEST(JpegDecoder, Decodes16BitTablesAndExtendedSequentialFrames) {
    // At this quality the scaled quantiser steps exceed 255 and no longer fit 8-bit tables, so
    // cjpeg writes 16-bit ones and marks the frame as extended sequential.
    const Bytes jpeg = cjpeg(makePicture(99, 61, false), "-quality 2");
    ASSERT_GT(jpeg.size(), 4u);
    bool sof1 = false;
    // Looks for the SOF1 marker, ff c1. Without this check the test could pass on an ordinary
    // baseline file and say nothing about the extended frame.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) sof1 |= jpeg[i] == 0xff && jpeg[i + 1] == 0xc1;
    EXPECT_TRUE(sof1);
    expectMatchesDjpeg(jpeg, "quality 2");
}

// The largest images the engine takes.
TEST(JpegDecoder, DecodesTheLargestImages) {
    // These sizes sit on the limits that the refusal test oversteps with 2001 wide, 1201 high and
    // 1296 wide at 2x2. For shared chroma the step is one MCU, from 80 to 81 across. A change to a
    // limit has to be made in both tests.
    expectMatchesDjpeg(cjpeg(makePicture(2000, 1200, true), "-grayscale"), "2000x1200 grey");
    expectMatchesDjpeg(cjpeg(makePicture(1280, 40, false), "-sample 2x2"), "1280 wide 4:2:0");
    expectMatchesDjpeg(cjpeg(makePicture(1280, 40, false), "-sample 2x2 -progressive"),
                       "1280 wide 4:2:0 progressive");
}

std::string writeScript(const std::string& name, const std::string& text) {
    const std::string path = test::temporaryPath(name);
    // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
    // and closed before the path is handed to cjpeg.
    std::ofstream(path) << text;
    return path;
}

// 25 scans: DC and AC bands with successive approximation for every component.
const char* kScans25 =
    "0,1,2: 0-0, 0, 1;\n"
    "0: 1-2, 0, 2; 0: 3-5, 0, 2; 0: 6-9, 0, 2; 0: 10-14, 0, 2; 0: 15-20, 0, 2; 0: 21-30, 0, 2;\n"
    "0: 31-45, 0, 2; 0: 46-63, 0, 2;\n"
    "1: 1-10, 0, 1; 1: 11-63, 0, 1; 2: 1-10, 0, 1; 2: 11-63, 0, 1;\n"
    "0,1,2: 0-0, 1, 0;\n"
    "0: 1-10, 2, 1; 0: 11-63, 2, 1;\n"
    "0: 1-3, 1, 0; 0: 4-8, 1, 0; 0: 9-15, 1, 0; 0: 16-30, 1, 0; 0: 31-63, 1, 0;\n"
    "1: 1-10, 1, 0; 1: 11-63, 1, 0; 2: 1-10, 1, 0; 2: 11-63, 1, 0;\n";

// Gives the offset of the ff byte of each SOS marker, so cutting at starts[n] keeps n scans. A
// plain byte search suffices inside entropy-coded data, where ff is followed by 00 or a restart
// number, but a header payload holding ff da would be counted as well. Empty input gives an empty
// list.
std::vector<std::size_t> scanStarts(const Bytes& jpeg) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda) starts.push_back(i);
    }
    return starts;
}

// Sequential frames in several scans: each component alone, and luma alone before both chroma
// components interleaved, at full and at shared chroma resolution.
TEST(JpegDecoder, DecodesSequentialFramesOfSeveralScans) {
    const auto picture = makePicture(161, 97, false, 161);
    // Each entry of a script is one scan, so the first script gives three scans and the second
    // gives two, the last of them holding both chroma components.
    const std::pair<const char*, const char*> scripts[] = {{"alone.txt", "0;\n1;\n2;\n"},
                                                           {"chroma-together.txt", "0;\n1,2;\n"}};
    for (const auto& [name, script] : scripts) {
        for (const char* sampling : {"1x1", "2x2"}) {
            const Bytes jpeg = cjpeg(
                picture, std::string("-sample ") + sampling + " -scans '" + writeScript(name, script) + "'");
            // Proves that cjpeg obeyed the script; with a single scan the comparison below would
            // not reach the path under test.
            EXPECT_GE(scanStarts(jpeg).size(), 2u) << name;
            expectMatchesDjpeg(jpeg, std::string(name) + " " + sampling);
        }
    }
}

TEST(JpegDecoder, DecodesTenScansAndStopsAfterTheNineteenthOfMore) {
    const auto picture = makePicture(77, 53, false);
    const Bytes ten = cjpeg(picture, "-progressive");
    // cjpeg's default progressive script for a colour picture has ten scans.
    EXPECT_EQ(scanStarts(ten).size(), 10u);
    expectMatchesDjpeg(ten, "10 scans");

    const Bytes many = cjpeg(picture, "-scans '" + writeScript("scans25.txt", kScans25) + "'");
    const auto starts = scanStarts(many);
    ASSERT_EQ(starts.size(), 25u);
    // starts[19] is the marker of the twentieth scan, so the copy holds exactly nineteen. With an
    // end marker added, djpeg renders what the picture looks like after those scans.
    Bytes cut(many.begin(), many.begin() + static_cast<std::ptrdiff_t>(starts[19]));
    cut.insert(cut.end(), {0xff, 0xd9});
    const auto reference = test::djpeg(cut);
    ASSERT_TRUE(reference.has_value());
    // The decoder is given all 25 scans, not the cut copy. It has to finish with DONE and match
    // the nineteen-scan reference, which shows that the last six scans are left out without an
    // error.
    const auto ours = decodeJpeg(many);
    ASSERT_EQ(ours.finalKind, JPEG_KEL_DONE);
    const test::Difference d = test::compare(*ours.image, *reference);
    EXPECT_TRUE(d.maxError <= kMaxError || d.psnr >= kMinPsnr) << d.maxError << " " << d.psnr;
}

// The engine keeps its stores between runs: what an earlier, larger image left in them must not
// show through the coefficients a later image's scans never reach.
TEST(JpegDecoder, DecodesTheSameWhateverImageCameBefore) {
    const auto picture = makePicture(161, 97, false, 3);
    const Bytes full = cjpeg(picture, "-progressive");
    const auto starts = scanStarts(full);
    // Guards the index starts[3] below.
    ASSERT_GT(starts.size(), 4u);
    // Keeps three scans. The coefficients that only later scans carry get no data here, so
    // anything an earlier image left in the stores would show in the pixels.
    Bytes firstScans(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(starts[3]));
    firstScans.insert(firstScans.end(), {0xff, 0xd9});
    const Bytes tiny = cjpeg(makePicture(1, 1, false), "");
    const Bytes larger = cjpeg(makePicture(400, 300, false, 9), "-progressive");
    const Bytes other = cjpeg(makePicture(161, 97, false, 9), "-progressive");
    // The run after the one-pixel image supplies the expected pixels. The same file is then
    // decoded after a larger picture and after a different one of equal size, and must give
    // identical bytes, with no tolerance.
    for (const Bytes* jpeg : std::array<const Bytes*, 2>{&firstScans, &full}) {
        ASSERT_EQ(decodeJpeg(tiny).finalKind, JPEG_KEL_DONE);
        const auto afterTiny = decodeJpeg(*jpeg);
        ASSERT_EQ(afterTiny.finalKind, JPEG_KEL_DONE);
        for (const Bytes* before : {&larger, &other}) {
            ASSERT_EQ(decodeJpeg(*before).finalKind, JPEG_KEL_DONE);
            const auto after = decodeJpeg(*jpeg);
            ASSERT_EQ(after.finalKind, JPEG_KEL_DONE);
            EXPECT_TRUE(after.image->pixels == afterTiny.image->pixels);
        }
    }
}

TEST(JpegDecoder, DecodesHeadersLongerThanTheWindow) {
    Bytes jpeg = cjpeg(makePicture(300, 200, false), "-sample 2x2");
    Bytes app = {0xff, 0xef, 0xf0, 0x00};  // APP15 of 61440 bytes
    // The length field counts its own two bytes but not the marker, so the whole segment takes 2 +
    // 0xf000 = 61442 bytes. resize keeps the four bytes already there and fills up the rest.
    app.resize(2 + 0xf000, 0x5a);
    // Offset 2 is just behind the SOI marker, which has to stay first.
    jpeg.insert(jpeg.begin() + 2, app.begin(), app.end());
    expectMatchesDjpeg(jpeg, "60 KiB APP segment");
    Bytes comment = {0xff, 0xfe, 0x30, 0x00};  // COM of 12288 bytes between the tables
    comment.resize(2 + 0x3000, 'c');
    // The offsets are taken after the first insertion, which moved everything behind it. The 0x5a
    // filler cannot be mistaken for a marker by the search.
    const auto starts = scanStarts(jpeg);
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(starts[0]), comment.begin(), comment.end());
    expectMatchesDjpeg(jpeg, "12 KiB comment before the scan");
}

// A hand-made baseline file: one 8 x 8 grey block with the given entropy-coded bits.
Bytes tinyJpeg(const std::vector<std::uint8_t>& dcSymbols, const std::vector<std::uint8_t>& acSymbols,
               const std::vector<std::pair<std::uint32_t, int>>& codes) {
    // SOI, then one 8-bit quantisation table of length 67 = 2 + 1 + 64. All its steps are 1, so
    // the coded coefficients reach the inverse transform unchanged.
    Bytes j = {0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00};
    j.insert(j.end(), 64, 1);
    // SOF0 with 8-bit samples, 8 x 8 pixels and one component, number 1, sampled 1x1 and using
    // quantisation table 0.
    j.insert(j.end(), {0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
    auto dht = [&](std::uint8_t classId, const std::vector<std::uint8_t>& symbols) {
        // Every symbol gets a 4-bit code (at most 16 symbols).
        j.insert(j.end(), {0xff, 0xc4, 0x00, static_cast<std::uint8_t>(3 + 16 + symbols.size()), classId});
        // The sixteen counts say how many codes there are of each length; only length 4 has any.
        // Codes are then handed out in ascending order, which makes the symbol at index i get the
        // code i.
        for (int len = 1; len <= 16; ++len)
            j.push_back(len == 4 ? static_cast<std::uint8_t>(symbols.size()) : 0);
        j.insert(j.end(), symbols.begin(), symbols.end());
    };
    dht(0x00, dcSymbols);
    dht(0x10, acSymbols);
    // One component using DC and AC table 0, with the spectral range 0 to 63 that a sequential
    // scan has.
    j.insert(j.end(), {0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00});
    std::uint64_t acc = 0;
    int n = 0;
    // Packs the codes with the highest bit first. n counts the bits still waiting at the low end
    // of acc; bits already written stay above them and are dropped by the cast to a byte.
    for (auto [value, bits] : codes) {
        acc = (acc << bits) | value;
        n += bits;
        while (n >= 8) {
            const auto byte = static_cast<std::uint8_t>(acc >> (n - 8));
            j.push_back(byte);
            // An ff in entropy-coded data needs a 00 behind it, or it would read as the start of a
            // marker.
            if (byte == 0xff) j.push_back(0);
            n -= 8;
        }
    }
    // Fills the last byte with one bits, as the standard asks. The valid block of the next test
    // has 17 bits, 0001 101 0001 01 0000, which become 1a 28 and, from the one bit left over, 7f.
    if (n > 0) j.push_back(static_cast<std::uint8_t>((acc << (8 - n)) | ((1u << (8 - n)) - 1)));
    j.insert(j.end(), {0xff, 0xd9});
    return j;
}

TEST(JpegDecoder, RefusesBadMagnitudesAndRunsPastTheBlock) {
    // Symbol i of a table has the 4-bit code i.
    const Bytes good = tinyJpeg({0, 3}, {0x00, 0x12}, {{1, 4}, {5, 3}, {1, 4}, {1, 2}, {0, 4}});
    const auto run = decodeJpeg(good);
    ASSERT_EQ(run.finalKind, JPEG_KEL_DONE);
    expectMatchesDjpeg(good, "hand-made block");
    struct Case {
        const char* name;
        Bytes jpeg;
    };
    // For 8-bit samples DC categories end at 11 and AC categories at 10, so the first two cases
    // are one too high. In the third, three runs of 16 move the position from 1 to 49, and a
    // further 15 zeros put the value at 64. In the last, the fourth run of 16 already reaches 65.
    const Case cases[] = {
        {"DC magnitude category 12", tinyJpeg({0, 12}, {0x00}, {{1, 4}, {0, 12}, {0, 4}})},
        {"AC magnitude category 11", tinyJpeg({0}, {0x00, 0x0b}, {{0, 4}, {1, 4}, {0, 11}, {0, 4}})},
        {"run past coefficient 63",
         tinyJpeg({0}, {0x00, 0xf0, 0xf1}, {{0, 4}, {1, 4}, {1, 4}, {1, 4}, {2, 4}, {1, 1}, {0, 4}})},
        {"zero run past coefficient 63",
         tinyJpeg({0}, {0x00, 0xf0}, {{0, 4}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {0, 4}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeJpeg(c.jpeg).finalKind, JPEG_KEL_FAIL);
    }
}

// Finds a marker segment and returns the offset of its first payload byte.
std::size_t segment(const Bytes& jpeg, std::uint8_t marker, int which = 0) {
    for (std::size_t i = 2; i + 3 < jpeg.size(); ++i) {
        // The count goes down only on a matching marker, because && skips the decrement otherwise;
        // which = 1 thus picks the second match.
        if (jpeg[i] == 0xff && jpeg[i + 1] == marker && which-- == 0) return i + 4;
    }
    return 0;
}

// Takes the file by value, so the caller's copy stays intact for the next case. An offset past the
// end changes nothing.
Bytes edit(Bytes jpeg, std::size_t at, std::uint8_t value) {
    if (at < jpeg.size()) jpeg[at] = value;
    return jpeg;
}

TEST(JpegDecoder, RefusesWhatItCannotOrMustNotDecode) {
    const auto picture = makePicture(48, 32, false);
    const Bytes baseline = cjpeg(picture, "-sample 2x2 -optimize");
    const Bytes progressive = cjpeg(picture, "-progressive");
    const Bytes restarts = cjpeg(picture, "-restart 1B");
    const Bytes grey = cjpeg(makePicture(48, 32, true), "-grayscale");
    const std::size_t sof = segment(baseline, 0xc0);
    const std::size_t sos = segment(baseline, 0xda);
    const std::size_t dht = segment(baseline, 0xc4);
    const std::size_t progressiveSos = segment(progressive, 0xda, 1);  // the first AC scan
    struct Case {
        const char* name;
        Bytes jpeg;
    };
    // The edits rely on fixed positions. In a frame payload, 0 is the precision and 8 the first
    // component's quantisation selector. In a one-component scan, 1 is the component, 2 its
    // tables, 3 Ss, 4 Se and 5 Ah/Al; with three components Se moves to 8. The over-subscribed
    // table claims three codes of one bit, where only two exist.
    std::vector<Case> cases = {
        {"2001 wide", cjpeg(makePicture(2001, 8, true), "-grayscale")},
        {"1201 high", cjpeg(makePicture(8, 1201, true), "-grayscale")},
        {"1296 wide 4:2:0", cjpeg(makePicture(1296, 16, false), "-sample 2x2")},
        {"CMYK", test::readFile(goTestdata("video-001.cmyk.jpeg"))},
        {"4:1:0", test::readFile(goTestdata("video-001.q50.410.jpeg"))},
        {"4:1:0 progressive", test::readFile(goTestdata("video-001.q50.410.progressive.jpeg"))},
        {"4:1:1", test::readFile(goTestdata("video-001.q50.411.jpeg"))},
        {"2x2, 1x2, 1x2", test::readFile(goTestdata("video-001.221212.jpeg"))},
        {"arithmetic coding", cjpeg(picture, "-arithmetic")},
        {"truncated baseline",
         Bytes(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(baseline.size() / 2))},
        {"no EOI", Bytes(baseline.begin(), baseline.end() - 2)},
        {"wrong RSTn",
         [&] {
             Bytes j = restarts;
             // Starts inside the scan, so no table byte can match, and turns the first RST1 into
             // RST2, breaking the sequence from 0 to 7 that restart markers follow.
             for (std::size_t i = segment(j, 0xda); i + 1 < j.size(); ++i) {
                 if (j[i] == 0xff && j[i + 1] == 0xd1) {
                     j[i + 1] = 0xd2;
                     break;
                 }
             }
             return j;
         }()},
        {"sample precision 12", edit(baseline, sof, 12)},
        {"frame length", edit(baseline, sof - 1, 18)},
        {"quantisation selector 4", edit(baseline, sof + 8, 4)},
        {"quantisation table not defined", edit(grey, segment(grey, 0xc0) + 8, 1)},
        {"Huffman table id 4", edit(baseline, dht, static_cast<std::uint8_t>(baseline[dht] | 4))},
        {"over-subscribed Huffman table", edit(baseline, dht + 1, 3)},
        {"DC table selector 4", edit(baseline, sos + 2, 0x40)},
        {"AC table selector 4", edit(baseline, sos + 2, 0x04)},
        {"DC table not defined", edit(grey, segment(grey, 0xda) + 2, 0x10)},
        {"scan component not in the frame", edit(baseline, sos + 1, 9)},
        {"Ss above Se", edit(progressive, progressiveSos + 3, 9)},
        {"Se above 63", edit(progressive, progressiveSos + 4, 64)},
        {"DC scan with Se", edit(progressive, segment(progressive, 0xda) + 8, 5)},
        {"AC scan of two components",
         [&] {
             Bytes j = progressive;
             const std::size_t at = progressiveSos;  // length, count, id, tables, Ss, Se, Ah/Al
             // Each component takes two bytes of the scan header, so a second one raises the
             // length from 8 to 10.
             j[at - 1] = 10;
             j[at] = 2;
             // Picks an identifier different from the one already there, so that the number of
             // components in an AC scan is the fault rather than a repeated component. The pair
             // goes in after the first one, in front of Ss.
             const std::uint8_t other = j[at + 1] == 1 ? 2 : 1;
             j.insert(j.begin() + static_cast<std::ptrdiff_t>(at) + 3, {other, 0x11});
             return j;
         }()},
        {"Al above 13", edit(progressive, progressiveSos + 5, 14)},
        {"Ah above 13", edit(progressive, progressiveSos + 5, 0xe0)},
        {"segment past the end",
         [&] {
             Bytes j(baseline.begin(), baseline.begin() + 2);
             // The segment claims 0x7fff = 32767 bytes in a file that ends after six.
             j.insert(j.end(), {0xff, 0xe1, 0x7f, 0xff});
             return j;
         }()},
        {"marker 01 before the frame",
         [&] {
             Bytes j = baseline;
             j.insert(j.begin() + 2, {0xff, 0x01});
             return j;
         }()},
        {"SOS before the frame",
         [&] {
             Bytes j = baseline;
             j.insert(j.begin() + 2, {0xff, 0xda, 0x00, 0x02});
             return j;
         }()},
        {"sequential scan after a scan of every component",
         [&] {
             Bytes j = baseline;
             // sos is a payload offset, so 4 less is the marker itself. The whole scan is copied
             // in again in front of the end marker, giving a second scan for components that are
             // already complete.
             j.insert(j.end() - 2, baseline.begin() + static_cast<std::ptrdiff_t>(sos) - 4,
                      baseline.end() - 2);
             return j;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A test image that could not be read, or a failed cjpeg run, would be refused as well;
        // this keeps such a case from passing for the wrong reason.
        ASSERT_GT(c.jpeg.size(), 4u);
        const auto run = decodeJpeg(c.jpeg);
        EXPECT_EQ(run.finalKind, JPEG_KEL_FAIL);
        for (const EngineEvent& event : run.events) {
            if (event.kind == JPEG_KEL_GET_DATA) {
                // A refused file must not make the engine ask for bytes beyond its end either, as
                // a segment length taken on trust could.
                EXPECT_LE(event.offset + event.count, c.jpeg.size());
            }
        }
    }
}

struct PumpedRun {
    std::optional<unsigned> finalKind;
    Bytes output;
    std::vector<EngineEvent> events;
};

// The entry point is a parameter so that both paths run under the same pump. The output is kept
// raw, PPM text included, and is read only after decode has returned.
PumpedRun pumpJpeg(const Bytes& jpeg, void (*decode)(EngineHandle, EngineCallback)) {
    EnginePump pump(jpeg, jpegKinds());
    decode(pump.handle(), EnginePump::callback);
    return {pump.finalKind(), pump.output(), pump.events()};
}

// A sequential frame of one scan is sent MCU row by MCU row as it is decoded; the whole-picture
// path, which frames of several scans take, must give the same bytes.
TEST(JpegDecoder, RowGroupsGiveTheWholePicturePathsBytes) {
    // 5 sizes, 5 layouts and 4 modes make 100 files. 17 x 9 passes a multiple of 8 by one in both
    // directions, so the last MCUs hold a single real column or row.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {8, 8}, {17, 9}, {37, 23}, {161, 97}};
    const char* layouts[] = {"-sample 1x1", "-sample 2x1", "-sample 1x2", "-sample 2x2", "-grayscale"};
    const char* modes[] = {"", "-restart 1", "-restart 2B -optimize", "-quality 2"};
    for (auto [w, h] : sizes) {
        for (const char* layout : layouts) {
            const bool grey = std::strcmp(layout, "-grayscale") == 0;
            const auto picture = makePicture(w, h, grey, w * h);
            for (const char* mode : modes) {
                const std::string args = std::string(layout) + " " + mode;
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + args);
                const Bytes jpeg = cjpeg(picture, args);
                ASSERT_FALSE(jpeg.empty());
                const auto rows = pumpJpeg(jpeg, jpgdec_decode);
                const auto whole = pumpJpeg(jpeg, jpgdec_decode_whole_picture);
                ASSERT_EQ(rows.finalKind, JPEG_KEL_DONE);
                ASSERT_EQ(whole.finalKind, JPEG_KEL_DONE);
                // Both sides come from the same decoder, so the bytes must be equal; the tolerance
                // used against djpeg has no place here.
                EXPECT_TRUE(rows.output == whole.output);
            }
        }
    }
}

// Rows leave as soon as their MCU row is decoded, long before the last of the data is read; a
// file cut short then fails after the rows it held.
TEST(JpegDecoder, SendsEachMcuRowBeforeReadingOn) {
    const Bytes jpeg = cjpeg(makePicture(640, 400, false), "-sample 2x2");
    // The order of rows and requests says something only if the file is too large to arrive in one
    // request.
    ASSERT_GT(jpeg.size(), 3u * 8192);
    // Finds the first event that carries a full row of 640 x 3 = 1920 bytes, and the last request
    // for input. A first row of 0 means none was found.
    const auto firstRowAndLastRequest = [](const std::vector<EngineEvent>& events) {
        std::size_t firstRow = 0, lastRequest = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            // The first output record is the PPM text.
            if (events[i].kind == JPEG_KEL_PUT_DATA && firstRow == 0 && events[i].bytes.size() == 640 * 3)
                firstRow = i;
            if (events[i].kind == JPEG_KEL_GET_DATA) lastRequest = i;
        }
        return std::pair{firstRow, lastRequest};
    };
    const auto rows = pumpJpeg(jpeg, jpgdec_decode);
    ASSERT_EQ(rows.finalKind, JPEG_KEL_DONE);
    const auto [firstRow, lastRequest] = firstRowAndLastRequest(rows.events);
    EXPECT_GT(firstRow, 0u);
    EXPECT_LT(firstRow, lastRequest);
    const auto whole = pumpJpeg(jpeg, jpgdec_decode_whole_picture);
    ASSERT_EQ(whole.finalKind, JPEG_KEL_DONE);
    // The opposite order is expected here: the whole-picture path puts out its first row only
    // after its last request for data.
    EXPECT_GT(firstRowAndLastRequest(whole.events).first, firstRowAndLastRequest(whole.events).second);

    // Half the file has to fail on both paths. On the row path more than the 15 bytes of PPM text
    // and one full row must already be out by then.
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    const auto cutRows = pumpJpeg(cut, jpgdec_decode);
    EXPECT_EQ(cutRows.finalKind, JPEG_KEL_FAIL);
    EXPECT_EQ(pumpJpeg(cut, jpgdec_decode_whole_picture).finalKind, JPEG_KEL_FAIL);
    // The rows sent before the failure are those of the whole file.
    ASSERT_GT(cutRows.output.size(), 15u + 640 * 3);
    EXPECT_TRUE(std::equal(cutRows.output.begin(), cutRows.output.end(), rows.output.begin()));
}

std::vector<unsigned> kindsOf(const test::JpegRun& run) {
    std::vector<unsigned> kinds;
    for (const EngineEvent& event : run.events) kinds.push_back(event.kind);
    return kinds;
}

TEST(JpegDecoder, SendsEventsInProtocolOrderForBothRuns) {
    const Bytes jpeg = cjpeg(makePicture(640, 100, false), "-sample 2x2");
    ASSERT_GT(jpeg.size(), 8192u);
    const auto full = decodeJpeg(jpeg);
    const auto kinds = kindsOf(full);
    // Makes the fixed indices 0 to 3 below valid.
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(kinds[0], JPEG_KEL_GET_SIZE);
    EXPECT_EQ(kinds[1], JPEG_KEL_GET_DATA);
    EXPECT_EQ(kinds[2], JPEG_KEL_HEADER);
    EXPECT_EQ(kinds[3], JPEG_KEL_PUT_DATA);
    EXPECT_EQ(full.events[3].bytes,
              Bytes({'P', '6', '\n', '6', '4', '0', ' ', '1', '0', '0', '\n', '2', '5', '5', '\n'}));
    EXPECT_EQ(kinds.back(), JPEG_KEL_DONE);
    std::size_t rows = 0, refills = 0;
    // Starts behind the PPM text and stops before the final event, so only pixel rows and refills
    // are counted. Each row is a record of its own, hence 100 for a height of 100.
    for (std::size_t i = 4; i + 1 < kinds.size(); ++i) {
        rows += kinds[i] == JPEG_KEL_PUT_DATA;
        refills += kinds[i] == JPEG_KEL_GET_DATA;
        if (kinds[i] == JPEG_KEL_PUT_DATA) {
            EXPECT_EQ(full.events[i].bytes.size(), 640u * 3);
        }
    }
    EXPECT_EQ(rows, 100u);
    EXPECT_GT(refills, 0u);
    ASSERT_TRUE(full.header.has_value());
    EXPECT_EQ(full.header->width, 640u);
    EXPECT_EQ(full.header->height, 100u);
    EXPECT_EQ(full.header->components, 3u);
    EXPECT_FALSE(jpgdec_isProgressive());

    // A header run ends at the header event and has no final event, so an empty finalKind is the
    // right outcome here, not a failure.
    const auto header = decodeJpeg(jpeg, true);
    const auto headerKinds = kindsOf(header);
    EXPECT_EQ(headerKinds, std::vector<unsigned>({JPEG_KEL_GET_SIZE, JPEG_KEL_GET_DATA, JPEG_KEL_HEADER}));
    EXPECT_FALSE(header.finalKind.has_value());

    // jpgdec_isProgressive describes the latest run. The header of a progressive file is enough to
    // set it, and the baseline decode that follows has to clear it again.
    const Bytes progressive = cjpeg(makePicture(20, 20, false), "-progressive");
    EXPECT_EQ(kindsOf(decodeJpeg(progressive, true)).back(), JPEG_KEL_HEADER);
    EXPECT_TRUE(jpgdec_isProgressive());
    EXPECT_EQ(decodeJpeg(jpeg).finalKind, JPEG_KEL_DONE);
    EXPECT_FALSE(jpgdec_isProgressive());
}

TEST(JpegDecoder, InverseTransformOfADcBlockIsFlat) {
    std::int16_t coefficients[64] = {};
    std::uint16_t quant[64];
    std::fill(std::begin(quant), std::end(quant), 1);
    // Sample values are centred on 128, so the flat block comes out as 128 + 10 = 138.
    coefficients[0] = 80;  // (80 * 4 + 16) >> 5 = 10 above mid-grey
    std::uint8_t out[64];
    jpgdec_idct_8x8(coefficients, quant, out, 8);
    for (std::uint8_t v : out) EXPECT_EQ(v, 138);
    // Extreme coefficients and tables clamp instead of overflowing.
    std::fill(std::begin(coefficients), std::end(coefficients), INT16_MIN);
    std::fill(std::begin(quant), std::end(quant), 65535);
    jpgdec_idct_8x8(coefficients, quant, out, 8);
    coefficients[5] = INT16_MAX;
    jpgdec_idct_8x8(coefficients, quant, out, 8);
}

// The transform the decoder uses gives the portable build's samples on random blocks, with
// coefficients and tables of every size, zero runs and flat blocks among them.
TEST(JpegDecoder, InverseTransformEqualsThePortableBuild) {
    // The fixed seed gives the same blocks on every run, so a round number in a failure message
    // can be reproduced.
    std::mt19937 random(11);
    std::int16_t coefficients[64];
    std::uint16_t quant[64];
    std::uint8_t fast[64], portable[64];
    for (int round = 0; round < 20000; ++round) {
        // Goes through the powers of two from 1 to 32768. Coefficients fall between -magnitude and
        // magnitude - 1, so the largest step covers the full int16_t range without overflowing it.
        const int magnitude = 1 << (round % 16);
        for (int k = 0; k < 64; ++k) {
            // The share of zeros grows with the round: none when round % 64 is 0, and about 63 in
            // 64 when it is 63, where many blocks keep little but their DC value. The DC
            // coefficient is exempt.
            const bool zero = k > 0 && static_cast<int>(random() % 64) < round % 64;
            coefficients[k] =
                zero ? 0
                     : static_cast<std::int16_t>(static_cast<int>(random() % (2 * magnitude)) - magnitude);
            // Adding 1 keeps the steps from being zero. Every third round uses the range up to
            // 65535 of 16-bit tables, the others stay within 255.
            quant[k] = static_cast<std::uint16_t>(1 + random() % (round % 3 == 0 ? 65535 : 255));
        }
        jpgdec_idct_8x8(coefficients, quant, fast, 8);
        // The last argument asks for the portable transform; the call above leaves the choice to
        // the decoder.
        jpgdec_idct_8x8(coefficients, quant, portable, 8, true);
        ASSERT_TRUE(std::equal(std::begin(fast), std::end(fast), std::begin(portable))) << "round " << round;
    }
}

// The vector colour conversion gives the table path's bytes for every luma, Cb and Cr value, at
// widths around its block size and with shared chroma, odd widths included.
TEST(JpegDecoder, ColourConversionEqualsTheTablePathForEveryColour) {
    std::vector<std::uint8_t> y(256), cb(256), cr(256);
    std::vector<std::uint8_t> fast(3 * 256), plain(3 * 256);
    // Luma runs through all 256 values along the row, so one row per pair of Cb and Cr covers
    // every colour: 256 x 65536 = 16,777,216 of them.
    for (int i = 0; i < 256; ++i) y[i] = static_cast<std::uint8_t>(i);
    for (int b = 0; b < 256; ++b) {
        for (int r = 0; r < 256; ++r) {
            std::fill(cb.begin(), cb.end(), static_cast<std::uint8_t>(b));
            std::fill(cr.begin(), cr.end(), static_cast<std::uint8_t>(r));
            jpgdec_ycc_row_to_rgb(y.data(), cb.data(), cr.data(), false, 256, fast.data());
            jpgdec_ycc_row_to_rgb(y.data(), cb.data(), cr.data(), false, 256, plain.data(), true);
            ASSERT_EQ(fast, plain) << "cb " << b << " cr " << r;
        }
    }
    std::mt19937 random(7);
    for (std::uint32_t width : {1u, 2u, 3u, 63u, 64u, 65u, 127u, 129u, 255u}) {
        for (bool half : {false, true}) {
            for (std::uint8_t* plane : {y.data(), cb.data(), cr.data()})
                for (int i = 0; i < 256; ++i) plane[i] = static_cast<std::uint8_t>(random());
            // Both buffers start out with the same filler and are compared in full, so a byte that
            // only one path writes beyond the given width shows up as a difference.
            std::fill(fast.begin(), fast.end(), 0xAA);
            std::fill(plain.begin(), plain.end(), 0xAA);
            jpgdec_ycc_row_to_rgb(y.data(), cb.data(), cr.data(), half, width, fast.data());
            jpgdec_ycc_row_to_rgb(y.data(), cb.data(), cr.data(), half, width, plain.data(), true);
            EXPECT_EQ(fast, plain) << "width " << width << (half ? " shared chroma" : "");
        }
    }
}

// A client that tries to start the engine again from inside its callback.
struct ReentrantJpegClient {
    EnginePump pump;
    int attempts = 0;
    // The handle is the address of the client, which is how the static function finds its way
    // back. The event goes to the pump first, under the pump's own handle, so the outer run is
    // served as usual.
    static void callback(unsigned kind, EngineHandle handle, void* data) {
        auto* self = reinterpret_cast<ReentrantJpegClient*>(handle);
        EnginePump::callback(kind, self->pump.handle(), data);
        // Both entry points are tried while the outer run is still active. A nested start that got
        // as far as its header would come back here and raise attempts above 1.
        if (kind == JPEG_KEL_HEADER) {
            ++self->attempts;
            jpgdec_decode(handle, callback);
            jpgdec_read_header(handle, callback);
        }
    }
};

TEST(JpegDecoder, RefusesStartsFromInsideItsCallbackAndSerialisesThreads) {
    const Bytes a = cjpeg(makePicture(90, 70, false), "-sample 2x1");
    const Bytes b = cjpeg(makePicture(50, 90, true), "-grayscale -progressive");
    ReentrantJpegClient client{EnginePump(a, jpegKinds())};
    jpgdec_decode(reinterpret_cast<EngineHandle>(&client), ReentrantJpegClient::callback);
    EXPECT_EQ(client.attempts, 1);
    EXPECT_EQ(client.pump.finalKind(), JPEG_KEL_DONE);
    // The expected pixels are made before the threads start, with nothing running alongside.
    const auto alone = [&](const Bytes& jpeg) { return decodeJpeg(jpeg).image->pixels; };
    const Bytes pixels[2] = {alone(a), alone(b)};
    std::atomic<int> wrong{0};
    auto worker = [&](int which) {
        for (int i = 0; i < 20; ++i) {
            const auto run = decodeJpeg(which == 0 ? a : b);
            // Mismatches are counted in an atomic and asserted once after both joins. A run
            // without a final event or without an image counts as wrong, and the image is tested
            // before it is dereferenced.
            if (run.finalKind != JPEG_KEL_DONE || !run.image || run.image->pixels != pixels[which]) ++wrong;
        }
    };
    std::thread t0(worker, 0), t1(worker, 1);
    t0.join();
    t1.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Inputs the fuzzer found; each must end with one final event and stay inside its input.
TEST(JpegDecoder, FuzzFindingsEndCleanly) {
    const std::string dir = std::string(KEL_SOURCE_DIR) + "/animengines/tests/findings";
    int count = 0;
    // Picks up every .jpg in the directory, so a new finding is covered by adding its file there.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".jpg") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes jpeg = test::readFile(entry.path().string());
        const auto run = decodeJpeg(jpeg);
        // DONE and FAIL are both accepted, since a finding may be decodable; what matters is that
        // the run comes to an end.
        EXPECT_TRUE(run.finalKind.has_value());
        for (const EngineEvent& event : run.events) {
            if (event.kind == JPEG_KEL_GET_DATA) {
                EXPECT_LE(event.offset + event.count, jpeg.size());
            }
        }
        ++count;
    }
    // Without this, a directory holding no .jpg files would let the test pass with nothing
    // checked.
    EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace kel::animengines
