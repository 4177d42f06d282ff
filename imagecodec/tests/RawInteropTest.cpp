// Codes 6-10 against ffmpeg's rawvideo, ImageMagick's raw grey and a python3 reference of the
// packed indices. Each peer decodes the same bytes as we do, ours and its own; each case is also
// run with one parameter wrong, which must fail the same check. ffmpeg runs once for all the
// encodings of a test and once for all its decodes, python3 once for all its cases.

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "ImageTestSupport.h"
#include "imagecodec/KelImage.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::imagecodec {
namespace {

using test::Bytes;
using test::Rgb;

// Compares KelImage's raw pixel codecs with independent implementations that get the same bytes.
// The RawInterop fixture holds the scratch directory through which bytes pass to the tools, and
// its ffmpegEncode and ffmpegDecode return results in the order of the requests. checkBothWays
// joins the two for the RGB and YUV tests: it encodes one picture on both sides, then decodes the
// pooled encodings and compares. The Bayer test uses ffmpeg where the way of interpolating can't
// matter and referenceDemosaic for the whole picture. The grey and index tests run a tool of their
// own and check both encoding and decoding.
constexpr std::uint32_t kRawWidth = 48;
// 48 and 32 are both multiples of 16, so blocks of 1, 2 and 4 pixels, 2 x 2 chroma groups, 2 x 2
// Bayer tiles and grey samples of 1 to 8 bits fit without a remainder.
constexpr std::uint32_t kRawHeight = 32;

// Random colours constant over blocks of `block` x `block` pixels.
KelImage blockPicture(std::uint32_t block, std::uint32_t seed) {
    // The C++ standard fixes the sequence of mt19937 for a given seed, so a failing picture comes
    // back the same on the next run.
    std::mt19937 random(seed);
    // `block` must divide both sides, as 1, 2 and 4 do. With 5 there would be 48 / 5 = 9 columns,
    // but x = 45 falls in column 9, which is the next row's first colour and, in the last rows,
    // past the vector.
    std::vector<std::uint32_t> colours((kRawWidth / block) * (kRawHeight / block));
    for (auto& colour : colours) colour = random() & 0xFFFFFF;
    KelImage image(24, kRawWidth, kRawHeight);
    auto pixels = image.mutablePixels();
    // With blocks of 4 there are 12 colours to a row of blocks: pixel (5, 9) lies in block column
    // 1 and block row 2 and takes colours[2 * 12 + 1], entry 25.
    for (std::uint32_t y = 0; y < kRawHeight; ++y)
        for (std::uint32_t x = 0; x < kRawWidth; ++x)
            pixels[y * kRawWidth + x] = colours[(y / block) * (kRawWidth / block) + x / block];
    return image;
}

class RawInterop : public ::testing::Test {
public:
    // gtest builds the fixture anew for each test. Within one test the file names start again at 0
    // on each call, so a second ffmpegDecode would overwrite the in0.raw and out0.rgb of the
    // first.
    testsupport::ScratchDir m_dir{"imagecodec"};
    std::string m_ffmpeg = testsupport::findProgram("ffmpeg");

    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
    // program name.
    void SetUp() override { ASSERT_FALSE(m_ffmpeg.empty()) << "ffmpeg is missing: run scripts/setup"; }
    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }

    // ffmpeg's decodes to RGB of raw bytes, each in its pixel format: one run with an input and an
    // output for each.
    struct RawInput {
        // Not owned: the bytes must stay in place until the caller has finished with the list,
        // since checkBothWays reads them again after ffmpeg has run.
        const Bytes* raw;
        std::string format;
        std::string filter;  // to RGB
    };
    // The result has one entry for each input, in the same order. An entry stays empty when the
    // run failed or its output has the wrong size; the failure is recorded here without ending the
    // test, so callers must check an entry before they use it.
    std::vector<std::optional<Rgb>> ffmpegDecode(const std::vector<RawInput>& inputs) {
        std::vector<std::string> argv{m_ffmpeg, "-loglevel", "error", "-y"};
        const std::string size = std::to_string(kRawWidth) + "x" + std::to_string(kRawHeight);
        // Raw bytes have no header, so format and size are given for each input. ffmpeg applies
        // options to the next file named, which is why they come before their own -i.
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const auto in = path("in" + std::to_string(k) + ".raw");
            test::writeFile(in, *inputs[k].raw);
            argv.insert(argv.end(),
                        {"-f", "rawvideo", "-pix_fmt", inputs[k].format, "-s", size, "-i", in.string()});
        }
        // A second loop, because ffmpeg wants the inputs named before the outputs. The -map of k:v
        // ties output k to input k; without it ffmpeg would choose one input by its own rules for
        // each output.
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            argv.insert(argv.end(), {"-map", std::to_string(k) + ":v"});
            // An empty filter leaves -vf out altogether, and ffmpeg then converts to rgb24 with
            // its defaults. The RGB and Bayer tests rely on this.
            if (!inputs[k].filter.empty()) argv.insert(argv.end(), {"-vf", inputs[k].filter});
            argv.insert(argv.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                     path("out" + std::to_string(k) + ".rgb").string()});
        }
        const auto result = testsupport::runTool(argv);
        std::vector<std::optional<Rgb>> decoded(inputs.size());
        // All inputs share one process, so one bad input costs the whole batch: the entries are
        // returned empty rather than read from files that may be partial.
        if (result.exitCode != 0) {
            ADD_FAILURE() << "ffmpeg: " << result.errors;
            return decoded;
        }
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            Bytes rgb = test::readFile(path("out" + std::to_string(k) + ".rgb"));
            // 48 x 32 pixels of 3 bytes make 4608. Later code indexes the samples by width and
            // height, so a file of another length must not become a picture.
            if (rgb.size() != 3u * kRawWidth * kRawHeight) {
                ADD_FAILURE() << "ffmpeg's decode of " << inputs[k].format << ": " << rgb.size() << " bytes";
                continue;
            }
            decoded[k] = Rgb{kRawWidth, kRawHeight, std::move(rgb)};
        }
        return decoded;
    }

    // ffmpeg's encodings of the picture, each in its pixel format: one run with an output for each.
    struct RawOutput {
        std::string format;
        std::string filter;  // from RGB
    };
    // Returns one entry for each output even when ffmpeg fails; the entries are then empty, so
    // that indices still match the cases and the size check in checkBothWays stops the test.
    std::vector<Bytes> ffmpegEncode(const KelImage& image, const std::vector<RawOutput>& outputs) {
        const auto source = path("source.ppm");
        // PPM holds 8-bit RGB without loss, so ffmpeg starts from the same colours that our
        // encoder gets from the image.
        test::writePpm(source, test::rgbOf(image));
        std::vector<std::string> argv{m_ffmpeg, "-loglevel", "error", "-y", "-i", source.string()};
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            argv.insert(argv.end(), {"-map", "0:v"});
            if (!outputs[k].filter.empty()) argv.insert(argv.end(), {"-vf", outputs[k].filter});
            argv.insert(argv.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", outputs[k].format,
                                     path("encoded" + std::to_string(k) + ".raw").string()});
        }
        const auto result = testsupport::runTool(argv);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        std::vector<Bytes> encoded;
        for (std::size_t k = 0; k < outputs.size(); ++k)
            encoded.push_back(result.exitCode == 0
                                  ? test::readFile(path("encoded" + std::to_string(k) + ".raw"))
                                  : Bytes{});
        return encoded;
    }
};

// One pixel format with the parameters that describe it and a near miss. `broken` differs from
// `parameters` in one field, which shows that the comparison would notice that field being
// ignored.
struct FfmpegCase {
    std::string format;
    KelImageCodec code;
    KelImageCodecParameters parameters;
    KelImageCodecParameters broken;
    // The limit is used twice: the right parameters must stay within it and the broken ones must
    // go beyond it. Raising it therefore weakens the first check and can make the second fail.
    int tolerance;
    // Empty for the RGB formats. The YUV cases need one because raw bytes don't record their
    // colour matrix or range.
    std::string encodeFilter;  // ffmpeg's, from RGB
    std::string decodeFilter;  // ffmpeg's, to RGB
};

// Our decode and ffmpeg's of the same bytes, made by ffmpeg and by us, within the tolerance; the
// broken parameters must not be. ffmpeg runs once to encode for every case and once to decode.
void checkBothWays(RawInterop& test, const std::vector<FfmpegCase>& cases, const KelImage& picture) {
    std::vector<RawInterop::RawOutput> outputs;
    for (const FfmpegCase& c : cases) outputs.push_back({c.format, c.encodeFilter});
    const std::vector<Bytes> theirs = test.ffmpegEncode(picture, outputs);
    // Sized before the loop, because `inputs` keeps pointers to the elements; growing the vector
    // by push_back would move them and leave the pointers dangling.
    std::vector<Bytes> ours(cases.size());
    std::vector<RawInterop::RawInput> inputs;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].format);
        ASSERT_EQ(picture.encode(cases[k].code, ours[k], cases[k].parameters), 0);
        // Equal sizes also rule out the empty result of a failed ffmpeg run before its bytes are
        // handed back to ffmpeg.
        ASSERT_EQ(theirs[k].size(), ours[k].size());
        // Each case adds two inputs, ffmpeg's bytes at the even index and ours at the odd one. The
        // loop below undoes this: input 5 belongs to case 5 / 2 = 2 and, being odd, is ours.
        inputs.push_back({&theirs[k], cases[k].format, cases[k].decodeFilter});
        inputs.push_back({&ours[k], cases[k].format, cases[k].decodeFilter});
    }
    const std::vector<std::optional<Rgb>> references = test.ffmpegDecode(inputs);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const FfmpegCase& c = cases[k / 2];
        // The YUV test has each format twice, in both ranges, so the filter is needed to tell the
        // two traces apart.
        SCOPED_TRACE(c.format + " " + c.decodeFilter);
        const Bytes* raw = inputs[k].raw;
        const auto& reference = references[k];
        ASSERT_TRUE(reference);
        KelImage image(24, kRawWidth, kRawHeight);
        // decode returns the number of bytes it used, and a picture of this size must use them
        // all.
        EXPECT_EQ(image.decode(c.code, *raw, c.parameters), raw->size());
        EXPECT_LE(test::maxDifference(test::rgbOf(image), *reference), c.tolerance)
            << (k % 2 == 1 ? "ours" : "ffmpeg's");
        // Decoded into the same image, so a call that changed nothing would leave the right
        // picture there and fail the next check. The returned count isn't compared, as wrong
        // parameters can need another number of bytes: 0rgb without its padding describes 24 bits
        // a pixel instead of 32.
        image.decode(c.code, *raw, c.broken);
        EXPECT_GT(test::maxDifference(test::rgbOf(image), *reference), c.tolerance) << "broken";
    }
}

TEST_F(RawInterop, PackedRgbAgainstFfmpeg) {
    // The arguments follow the order of the format's name, padding first: rgb555 is p(1, 5, 5, 5,
    // ...), one unused bit and three samples of five.
    auto p = [](std::uint32_t padding, std::uint32_t r, std::uint32_t g, std::uint32_t b, bool blueFirst,
                bool swap) {
        return KelImageCodecParameters{.redBits = r,
                                       .greenBits = g,
                                       .blueBits = b,
                                       .paddingBits = padding,
                                       .blueFirst = blueFirst,
                                       .wordSwap = swap};
    };
    // Samples of 8 bits are copied, so they must match exactly. Those of 5 and 6 bits have to be
    // widened, and usual methods differ by one: a 5-bit 3 becomes 24 when its top bits are
    // repeated below it and 25 when 3 x 255 / 31 is rounded.
    const std::vector<FfmpegCase> cases = {
        {"rgb24", KelImageCodec::PackedRgb, p(0, 8, 8, 8, false, false), p(0, 8, 8, 8, true, false), 0, "",
         ""},
        {"bgr24", KelImageCodec::PackedRgb, p(0, 8, 8, 8, true, false), p(0, 8, 8, 8, false, false), 0, "",
         ""},
        {"0rgb", KelImageCodec::PackedRgb, p(8, 8, 8, 8, false, false), p(0, 8, 8, 8, false, false), 0, "",
         ""},
        {"rgb565be", KelImageCodec::PackedRgb, p(0, 5, 6, 5, false, false), p(0, 5, 6, 5, false, true), 1, "",
         ""},
        {"rgb565le", KelImageCodec::PackedRgb, p(0, 5, 6, 5, false, true), p(0, 5, 6, 5, false, false), 1, "",
         ""},
        {"rgb555be", KelImageCodec::PackedRgb, p(1, 5, 5, 5, false, false), p(0, 5, 5, 5, false, false), 1,
         "", ""},
        {"rgb555le", KelImageCodec::PackedRgb, p(1, 5, 5, 5, false, true), p(1, 5, 5, 5, true, true), 1, "",
         ""},
        {"bgr565le", KelImageCodec::PackedRgb, p(0, 5, 6, 5, true, true), p(0, 5, 6, 5, false, true), 1, "",
         ""},
    };
    // These formats share no samples between pixels, so each pixel can have a colour of its own.
    checkBothWays(*this, cases, blockPicture(1, 21));
}

TEST_F(RawInterop, YuvAgainstFfmpeg) {
    struct Layout {
        std::string format;
        // The pixels that share one chroma sample, across and down: 2 and 1 for 4:2:2, 2 and 2 for
        // 4:2:0.
        std::uint32_t h, v;
        KelYuvLayout layout;
        bool vFirst;
    };
    const std::vector<Layout> layouts = {
        {"yuv444p", 1, 1, KelYuvLayout::Planar, false},
        {"yuv422p", 2, 1, KelYuvLayout::Planar, false},
        {"yuv420p", 2, 2, KelYuvLayout::Planar, false},
        {"nv12", 2, 2, KelYuvLayout::SemiPlanar, false},
        {"nv21", 2, 2, KelYuvLayout::SemiPlanar, true},
        {"yuyv422", 2, 1, KelYuvLayout::Packed422, false},
        {"uyvy422", 2, 1, KelYuvLayout::Packed422ChromaFirst, false},
    };
    std::vector<FfmpegCase> cases;
    // Studio range puts luma in 16 to 235 and full range in 0 to 255. The bytes look alike, so our
    // flag and ffmpeg's filter must name the same range. Two ranges of seven layouts make 14
    // cases.
    for (bool studio : {true, false}) {
        const std::string range = studio ? "tv" : "pc";
        for (const Layout& l : layouts) {
            const KelImageCodecParameters parameters{.chromaHorizontal = l.h,
                                                     .chromaVertical = l.v,
                                                     .yuvLayout = l.layout,
                                                     .chromaVFirst = l.vFirst,
                                                     .studioRange = studio};
            KelImageCodecParameters broken = parameters;
            // Swapping the two chroma components keeps the number of bytes and the luma, so only
            // the colours can give the mistake away.
            broken.chromaVFirst = !l.vFirst;
            // Both filters name the BT.601 matrix and the range, so nothing is left to ffmpeg's
            // defaults. Nearest-neighbour scaling keeps chroma from being blended across blocks,
            // and the tolerance of 2 leaves room for different rounding in the matrix.
            cases.push_back(
                FfmpegCase{l.format, KelImageCodec::Yuv, parameters, broken, 2,
                           "scale=out_color_matrix=bt601:out_range=" + range + ":flags=neighbor+accurate_rnd",
                           "scale=in_color_matrix=bt601:in_range=" + range +
                               ":flags=neighbor+accurate_rnd+full_chroma_int"});
        }
    }
    // Blocks of 2 x 2 match the largest chroma group, so each chroma sample covers pixels of one
    // colour and averaging them or picking one gives the same value.
    checkBothWays(*this, cases, blockPicture(2, 22));
}

// The demosaic rule written out case by case: each missing channel is the rounded mean of the
// nearest samples of it inside the picture.
Rgb referenceDemosaic(const Bytes& mosaic, const std::string& pattern) {
    // `pattern` is the 2 x 2 tile in row order. In "grbg", (3, 2) gives index 0 * 2 + 1, red.
    // Coordinates must not be negative, as % would then give a negative index; the callers below
    // check the edges first.
    auto colourAt = [&](std::int64_t x, std::int64_t y) { return pattern[(y % 2) * 2 + (x % 2)]; };
    Rgb out{kRawWidth, kRawHeight, Bytes(3u * kRawWidth * kRawHeight)};
    const std::string channels = "rgb";
    // Signed 64-bit coordinates let x - 1 and y - 1 go below zero at the edges and still compare
    // correctly with the unsigned picture size.
    for (std::int64_t y = 0; y < kRawHeight; ++y) {
        for (std::int64_t x = 0; x < kRawWidth; ++x) {
            const char own = colourAt(x, y);
            for (int c = 0; c < 3; ++c) {
                std::uint32_t value = 0;
                if (channels[c] == own) {
                    value = mosaic[y * kRawWidth + x];
                } else {
                    // Green at red or blue: the four sides. Red or blue at green: the two sides in
                    // the row or the column that has them. Red at blue and blue at red: the corners.
                    std::vector<std::pair<int, int>> offsets;
                    if (channels[c] == 'g') {
                        offsets = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
                    } else if (own == 'g') {
                        // Either side is enough to decide, since at an edge one of them is
                        // missing. For "rggb" the green at (1, 0) has red at its left, so red
                        // comes from the row and blue from the column, where only (1, 1) lies
                        // inside the picture.
                        const bool inRow = (x > 0 && colourAt(x - 1, y) == channels[c]) ||
                                           (x + 1 < kRawWidth && colourAt(x + 1, y) == channels[c]);
                        offsets = inRow ? std::vector<std::pair<int, int>>{{-1, 0}, {1, 0}}
                                        : std::vector<std::pair<int, int>>{{0, -1}, {0, 1}};
                    } else {
                        offsets = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
                    }
                    std::uint32_t sum = 0, count = 0;
                    for (const auto& [dx, dy] : offsets) {
                        const std::int64_t nx = x + dx, ny = y + dy;
                        // Neighbours outside are left out of the mean, not mirrored or taken as
                        // zero. At (0, 0) of "rggb" green is the mean of two samples and blue is
                        // the single sample at (1, 1).
                        if (nx < 0 || ny < 0 || nx >= kRawWidth || ny >= kRawHeight) continue;
                        sum += mosaic[ny * kRawWidth + nx];
                        ++count;
                    }
                    // Adding half the count rounds halves up: 10 and 11 give (21 + 1) / 2 = 11. A
                    // count of zero can't arise at 48 x 32, but would otherwise divide by zero.
                    value = count == 0 ? 0 : (sum + count / 2) / count;
                }
                out.samples[3 * (y * kRawWidth + x) + c] = static_cast<std::uint8_t>(value);
            }
        }
    }
    return out;
}

TEST_F(RawInterop, BayerAgainstFfmpegAndTheDemosaicRule) {
    struct Case {
        std::string format, pattern;
        // The phases move the "rggb" tile by one column or row: swapping its columns gives "grbg",
        // swapping its rows "gbrg", and both together "bggr".
        bool column, row;
    };
    const std::vector<Case> cases = {{"bayer_rggb8", "rggb", false, false},
                                     {"bayer_grbg8", "grbg", true, false},
                                     {"bayer_gbrg8", "gbrg", false, true},
                                     {"bayer_bggr8", "bggr", true, true}};
    const KelImage picture = blockPicture(4, 23);
    const Rgb expected = test::rgbOf(picture);
    std::mt19937 random(24);
    // Random samples make neighbours differ, so the means, their rounding and the edges are put to
    // the test, which flat blocks would hide.
    Bytes noise(kRawWidth * kRawHeight);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    // Each pattern's mosaic and the one with the column phase wrong, decoded by one ffmpeg run.
    std::vector<Bytes> mosaics(cases.size()), wrongs(cases.size());
    std::vector<RawInput> inputs;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.format);
        ASSERT_EQ(picture.encode(KelImageCodec::Bayer, mosaics[k],
                                 {.bayerColumnPhase = c.column, .bayerRowPhase = c.row}),
                  0);
        ASSERT_EQ(mosaics[k].size(), kRawWidth * kRawHeight);
        // This mosaic is made with the other column phase but handed to ffmpeg under the unchanged
        // format name, so its colours must come out wrong.
        picture.encode(KelImageCodec::Bayer, wrongs[k],
                       {.bayerColumnPhase = !c.column, .bayerRowPhase = c.row});
        inputs.push_back({&mosaics[k], c.format, ""});
        inputs.push_back({&wrongs[k], c.format, ""});
    }
    const std::vector<std::optional<Rgb>> decoded = ffmpegDecode(inputs);
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.format);
        const KelImageCodecParameters parameters{.bayerColumnPhase = c.column, .bayerRowPhase = c.row};
        const Bytes& mosaic = mosaics[n];
        const auto& theirs = decoded[2 * n];
        ASSERT_TRUE(theirs);
        // Inside each block (its inner 2 x 2) every neighbour has the block's colour.
        int inside = 0, insideBroken = 0;
        KelImageCodecParameters broken = parameters;
        broken.bayerColumnPhase = !c.column;
        const auto& theirsBroken = decoded[2 * n + 1];
        ASSERT_TRUE(theirsBroken);
        for (std::uint32_t y = 0; y < kRawHeight; ++y) {
            for (std::uint32_t x = 0; x < kRawWidth; ++x) {
                // Keeps columns and rows 1 and 2 of each block, whose 3 x 3 surroundings lie
                // within it. A mean of equal samples is that sample, so the expected difference is
                // exactly 0.
                if (x % 4 == 0 || x % 4 == 3 || y % 4 == 0 || y % 4 == 3) continue;
                for (int k = 0; k < 3; ++k) {
                    const std::size_t at = 3 * (y * kRawWidth + x) + k;
                    inside = std::max(inside, std::abs(theirs->samples[at] - expected.samples[at]));
                    insideBroken =
                        std::max(insideBroken, std::abs(theirsBroken->samples[at] - expected.samples[at]));
                }
            }
        }
        EXPECT_EQ(inside, 0);
        EXPECT_GT(insideBroken, 0);

        // The cast gives both list entries one type, which the range loop needs: `noise` isn't
        // const, while `mosaic` is.
        for (const Bytes* data : {&mosaic, static_cast<const Bytes*>(&noise)}) {
            KelImage image(24, kRawWidth, kRawHeight);
            EXPECT_EQ(image.decode(KelImageCodec::Bayer, *data, parameters), data->size());
            // Compared over the whole picture, so block borders and picture edges are covered too,
            // which the comparison with ffmpeg above leaves out.
            EXPECT_EQ(test::rgbOf(image), referenceDemosaic(*data, c.pattern));
            image.decode(KelImageCodec::Bayer, *data, broken);
            EXPECT_NE(test::rgbOf(image), referenceDemosaic(*data, c.pattern));
        }
    }
}

TEST_F(RawInterop, GreyAgainstImageMagick) {
    std::mt19937 random(25);
    // A row takes 6, 12, 24 or 48 whole bytes at these depths, so there are no padding bits and
    // each random byte is made up of samples alone.
    for (std::uint32_t bits : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(bits);
        const std::string size = std::to_string(kRawWidth) + "x" + std::to_string(kRawHeight);
        const std::string depth = std::to_string(bits);
        // ImageMagick's reading of random bytes, and of ours.
        Bytes raw(kRawWidth * kRawHeight * bits / 8);
        for (auto& byte : raw) byte = static_cast<std::uint8_t>(random());
        const auto rawFile = path("grey.raw");
        test::writeFile(rawFile, raw);
        // The first -depth describes the raw input, the second the output, so the samples come
        // back widened to 8 bits: at 2 bits a 1 becomes 85.
        const auto theirs = testsupport::runTool({"/usr/bin/convert", "-size", size, "-depth", depth,
                                                  "gray:" + rawFile.string(), "-depth", "8", "rgb:-"});
        ASSERT_EQ(theirs.exitCode, 0) << theirs.errors;
        KelImage image(24, kRawWidth, kRawHeight);
        EXPECT_EQ(image.decode(KelImageCodec::Gray, raw, {.grayBits = bits}), raw.size());
        const Rgb reference{kRawWidth, kRawHeight, Bytes(theirs.output.begin(), theirs.output.end())};
        EXPECT_EQ(test::rgbOf(image), reference);
        // Half of 1 bit would be a depth of 0, so the wrong-depth check starts at 2 bits.
        if (bits > 1) {
            image.decode(KelImageCodec::Gray, raw, {.grayBits = bits / 2});
            EXPECT_NE(test::rgbOf(image), reference);
        }

        // Our encoding of that picture is ImageMagick's.
        const auto ppm = path("grey.ppm");
        test::writePpm(ppm, reference);
        // The reference holds just the grey levels that this depth can express, so reducing it
        // again loses nothing.
        const auto written = testsupport::runTool(
            {"/usr/bin/convert", ppm.string(), "-colorspace", "Gray", "-depth", depth, "gray:-"});
        ASSERT_EQ(written.exitCode, 0) << written.errors;
        // Decoded afresh, because `image` holds the wrong-depth result by now.
        KelImage picture(24, kRawWidth, kRawHeight);
        EXPECT_EQ(picture.decode(KelImageCodec::Gray, raw, {.grayBits = bits}), raw.size());
        Bytes ours;
        ASSERT_EQ(picture.encode(KelImageCodec::Gray, ours, {.grayBits = bits}), 0);
        EXPECT_TRUE(ours == Bytes(written.output.begin(), written.output.end()));
    }
}

TEST_F(RawInterop, PackedIndicesAgainstAPythonReference) {
    // The layout written independently: indices MSB first, rows of ceil(width x bits / 8) bytes, or
    // floor() with whole bytes only.
    const std::string script = R"(
import sys
def pack(width, height, bits, whole, data):
    row_bits = width * bits
    row_bytes = row_bits // 8 if whole else (row_bits + 7) // 8
    out = bytearray()
    for y in range(height):
        row = bytearray(row_bytes)
        for x in range(width):
            at = x * bits
            if at // 8 >= row_bytes:
                break
            row[at // 8] |= data[y * width + x] << (8 - bits - at % 8)
        out += row
    return bytes(out)
# Each line: width height bits whole indices-file output-file.
for line in open(sys.argv[1]):
    width, height, bits, whole, source, target = line.split()
    with open(source, 'rb') as f:
        data = f.read()
    with open(target, 'wb') as f:
        f.write(pack(int(width), int(height), int(bits), int(whole), data))
)";
    const std::string python = testsupport::findProgram("python3");
    ASSERT_FALSE(python.empty()) << "python3 is missing: run scripts/setup";
    const auto scriptFile = path("pack.py");
    // In the script the first pixel of a byte gets the highest bits. At 2 bits, pixel 5 starts at
    // bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4. With whole bytes only, the loop stops
    // at the first pixel past the shortened row.
    test::writeFile(scriptFile, Bytes(script.begin(), script.end()));
    struct Case {
        std::uint32_t bits;
        bool whole;
        std::uint32_t width;
        KelImage image;
    };
    const std::uint32_t height = 5;
    std::vector<Case> cases;
    std::string list;
    std::mt19937 random(26);
    for (std::uint32_t bits : {1u, 2u, 4u, 8u}) {
        for (bool whole : {false, true}) {
            // 13 pixels leave a partial byte at 1, 2 and 4 bits, while 16 fill their bytes at each
            // depth.
            for (std::uint32_t width : {13u, 16u}) {
                KelImage image(bits, width, height);
                // Indices are compared, not colours, so the palette only has to have its full
                // number of entries.
                image.setPalette(std::vector<std::uint32_t>(1u << bits, 0));
                Bytes indices;
                for (auto& value : image.mutablePixels()) {
                    value = random() & ((1u << bits) - 1);
                    indices.push_back(static_cast<std::uint8_t>(value));
                }
                // Taken before push_back, so the number in the file names equals the case's index
                // in the loop that reads them back.
                const std::string n = std::to_string(cases.size());
                test::writeFile(path("indices" + n + ".raw"), indices);
                // The script splits each line at white space, so the scratch path must not contain
                // any.
                list += std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(bits) +
                        " " + (whole ? "1" : "0") + " " + path("indices" + n + ".raw").string() + " " +
                        path("packed" + n + ".raw").string() + "\n";
                cases.push_back({bits, whole, width, std::move(image)});
            }
        }
    }
    test::writeFile(path("cases.txt"), Bytes(list.begin(), list.end()));
    const auto result = testsupport::runTool({python, scriptFile.string(), path("cases.txt").string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const auto& [bits, whole, width, image] = cases[n];
        SCOPED_TRACE(std::to_string(bits) + (whole ? " whole " : " ") + std::to_string(width));
        const Bytes reference = test::readFile(path("packed" + std::to_string(n) + ".raw"));
        const KelImageCodecParameters parameters{.wholeBytes = whole};
        Bytes ours;
        ASSERT_EQ(image.encode(KelImageCodec::PackedIndex, ours, parameters), 0);
        EXPECT_EQ(ours, reference);

        KelImage decoded(bits, width, height);
        EXPECT_EQ(decoded.decode(KelImageCodec::PackedIndex, reference, parameters), reference.size());
        // Pixels that fit in whole bytes: 13 at 2 bits are 26 bits, 3 whole bytes, 12 pixels. The
        // rest aren't stored and must decode as index 0.
        const std::uint32_t kept = whole ? (width * bits / 8) * 8 / bits : width;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                ASSERT_EQ(decoded.pixel(x, y), x < kept ? image.pixel(x, y) : 0u) << x << "," << y;
        EXPECT_EQ(decoded.bitsPerPixel(), bits);
        // Only where a row ends in a partial byte do the two layouts differ, here width 13 below 8
        // bits; elsewhere the wrong setting gives the same bytes.
        if (width % (8 / bits) != 0 && !whole) {
            Bytes wrong;
            image.encode(KelImageCodec::PackedIndex, wrong, {.wholeBytes = true});
            EXPECT_NE(wrong, reference);
        }
    }
}

}  // namespace
}  // namespace kel::imagecodec
