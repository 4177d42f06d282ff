// Wex animations, Wex projects and SVG drawings converted into Kel animation packets: the frame
// arithmetic, the packets and chunk written, and the content that makes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ConverterFixtures.h"
#include "WexStreams.h"
#include "kelconvert/KelContentConverter.h"
#include "kelconvert/KelConverterLayout.h"
#include "kelconvert/WexContent.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelPlacementRecord.h"
#include "kelforge/KelResourceMakerAnimation.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"
#include "testsupport/Tools.h"

namespace keltest::convert {
namespace {

using namespace kel::widget;
using kel::model::KelEventAnimPkt;

// An SVG drawing whose animation runs `dur` (SMIL clock value), or without end.
Bytes drawing(const std::string& dur, bool repeating = false) {
    // bytesOf leaves out the literal's terminating zero, so the pieces join into one unbroken
    // text. The clock value goes in as given, with no escaping.
    return bytesOf(
               "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='40'><rect width='5' height='5'>"
               "<animate attributeName='x' from='0' to='50' dur='") +
           Bytes(dur.begin(), dur.end()) +
           (repeating ? bytesOf("' repeatCount='indefinite'/>") : bytesOf("'/>")) + bytesOf("</rect></svg>");
}

struct Packet {
    // In ms, as ParsedKel computes the times while it is being built.
    std::uint32_t time;
    int packetType;
    int format;
    Bytes data;
};

// The animation packets of a converted file, in file order, and its animation chunks.
struct ConvertedAnimationFile {
    explicit ConvertedAnimationFile(const Bytes& kel) : parsed(kel) {
        // Only the first track is read, and at(0) throws when the file has no track at all, which
        // fails the test instead of giving an empty packet list.
        for (const auto& event : parsed.tracks.at(0)) {
            const auto* packet = dynamic_cast<const KelEventAnimPkt*>(event.get());
            if (!packet) continue;
            Bytes data;
            packet->getImageData(data);
            packets.push_back({packet->getTime(), packet->getPacketType(), packet->getFormat(), data});
        }
        for (const auto& chunk : parsed.file.chunks)
            if (const auto* animation = dynamic_cast<const kel::model::KelChunkAnimation*>(chunk.get()))
                chunks.push_back(animation);
    }
    // Declared first so that it is parsed before the constructor body walks it. It also owns the
    // chunks that the pointers below refer to, so those are valid only as long as this object
    // lives.
    ParsedKel parsed;
    std::vector<Packet> packets;
    std::vector<const kel::model::KelChunkAnimation*> chunks;
};

// The converter's kind numbers: 0 none, 1 Wex, 2 morph, 3 SVG.
TEST(AnimationFrames, FrameIntervalByKindAndVersion) {
    struct Case {
        int major, minor, kind;
        std::uint32_t interval;
    };
    // Kinds 1 and 2 get 166 ms in the 5.x rows and 250 ms in the 4.x rows. Kind 3 gets 100 ms at
    // 5.30 but 250 ms at 5.20 and also at 6.0, so a plain "5.30 or later" test would break the 6.0
    // row. Kind 0 and the unknown kind 7 get 250 ms.
    const std::vector<Case> cases = {
        {5, 30, 0, 250}, {5, 30, 1, 166}, {4, 1, 1, 250}, {5, 20, 2, 166}, {4, 0, 2, 250},
        {5, 30, 3, 100}, {5, 20, 3, 250}, {6, 0, 3, 250}, {4, 40, 3, 250}, {5, 30, 7, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " kind " +
                     std::to_string(c.kind));
        EXPECT_EQ(kel::forge::KelAnimationRules::frameInterval(c.major, c.minor, c.kind), c.interval);
    }
}

// A Wex animation of the given frame times placed by the converter's animation maker: the starts
// of its frames, each standing 166 ms at 5.30.
TEST(AnimationFrames, CloseFramesShiftTheRest) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> times;
        std::vector<std::uint32_t> starts;
    };
    // A frame that would start before the one ahead of it has stood 166 ms is moved to that
    // frame's end, and the delay is carried to all later ones. For 0, 100, 400, 500: 100 moves to
    // 166, a shift of 66; 400 becomes 466, which is free; 500 would be 566, but the frame ahead
    // stands until 632, so it starts there.
    const std::vector<Case> cases = {
        {"0, 100, 150", {0, 100, 150}, {0, 166, 332}},
        {"far apart keep their times", {0, 500, 1000}, {0, 500, 1000}},
        {"a shift carries over a gap", {0, 100, 400, 500}, {0, 166, 466, 632}},
        {"none", {}, {}},
    };
    using kel::forge::KelPlacementRecord;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new registry and pool for each case, so ids and frames of one case cannot reach the
        // next.
        kel::forge::KelMakerRegistry registry(registerConverterMakers);
        kel::forge::KelWorkspaceSettings settings = converterSettings();
        kel::forge::KelResourcePool pool;
        auto animation = std::make_unique<kel::forge::KelDataAnimation>();
        animation->kind = kel::forge::KelDataAnimation::kKindWex;
        animation->frameTimes = c.times;
        auto entry = std::make_unique<kel::forge::KelResourceInfo>();
        entry->id = registry.nextResourceId();
        entry->type = static_cast<int>(kel::forge::KelLayoutType::Animation);
        entry->data = std::move(animation);
        const std::uint32_t id = entry->id;
        pool.emplace(id, std::move(entry));
        KelPlacementRecord request;
        request.flags = KelPlacementRecord::kDataSet | KelPlacementRecord::kTypeSet;
        request.type = static_cast<int>(kel::forge::KelLayoutType::Animation);
        // The request refers to the animation by its pool id, written as four bytes with the
        // lowest first. The entry therefore has to be in the pool before a maker is asked to
        // insert it.
        request.data = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                        static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)};
        std::vector<std::uint32_t> made;
        // The first maker that accepts the request places it, and the loop stops there, since a
        // second one would add its own frames to the list.
        for (auto* maker : registry.allMakers()) {
            if (!maker->accepts(request, settings)) continue;
            maker->insertResource(pool, request, settings, made);
            break;
        }
        std::vector<std::uint32_t> starts;
        for (const std::uint32_t frame : made) {
            starts.push_back(pool.at(frame)->start);
            // The length stays 166 ms even when the next frame starts later, as in the case with
            // frames 500 ms apart.
            EXPECT_EQ(pool.at(frame)->length, 166u);
        }
        EXPECT_EQ(starts, c.starts);
    }
}

TEST(AnimationConversion, SvgFramesAreTimePacketsOverOneChunk) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t frames;
    };
    // Packets stand at both ends of the running time, so 1000 ms in steps of 100 gives 10 + 1 =
    // 11. A drawing that repeats without end is cut at 60000 ms, which gives 600 + 1 = 601.
    const std::vector<Case> cases = {
        {"no duration", drawing("1s", true), 601},
        {"1000 ms", drawing("1s"), 11},
        {"compressed 1000 ms",
         gzipOf(std::string(reinterpret_cast<const char*>(drawing("1s").data()), drawing("1s").size())), 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes kel;
        ASSERT_EQ(KelContentConverter::convertSvg(c.bytes, kel), ConvertOk);
        const ConvertedAnimationFile file(kel);
        ASSERT_EQ(file.packets.size(), c.frames);
        for (std::size_t i = 0; i < file.packets.size(); ++i) {
            const Packet& p = file.packets[i];
            EXPECT_EQ(p.time, 100 * i);
            EXPECT_EQ(p.packetType, 4);
            EXPECT_EQ(p.format, 4);
            // A zero byte, then the drawing time in ms with the highest byte first: the packet at
            // 1000 ms holds 00 00 00 03 E8.
            EXPECT_EQ(p.data, Bytes{0} + be32(static_cast<std::uint32_t>(100 * i)));
        }
        ASSERT_EQ(file.chunks.size(), 1u);
        EXPECT_EQ(file.chunks[0]->getAnimationType(), 2);
        EXPECT_EQ(file.chunks[0]->getAnimationId(), 0);
        Bytes stored;
        file.chunks[0]->getAnimationData(stored);
        // The chunk holds the input exactly as it was given, so the compressed case is stored
        // still compressed.
        EXPECT_EQ(stored, c.bytes);
    }
}

// A compressed drawing as gzip writes it, recognised and converted from its file.
TEST(AnimationConversion, SvgzWrittenByGzipConverts) {
    const std::string gzip = kel::testsupport::findProgram("gzip");
    if (gzip.empty()) GTEST_SKIP() << "gzip is not installed";
    kel::testsupport::ScratchDir dir{"kelconvert-svgz"};
    kel::testsupport::TempFolder tmp{"kelconvert-svgz-tmp"};
    const auto plain = dir.path() / "drawing.svg";
    writeFile(plain, drawing("1s"));
    // gzip replaces drawing.svg with drawing.svg.gz, the file converted below; -n keeps the name
    // and time stamp out of its header.
    ASSERT_EQ(kel::testsupport::runTool({gzip, "-n", plain.string()}).exitCode, 0);
    const auto svgz = dir.path() / "drawing.svg.gz";
    KelContentConverter converter(svgz.string());
    ASSERT_EQ(converter.kind(), KindSvg);
    const auto out = dir.path() / "out.jiv";
    std::string output = out.string();
    ASSERT_EQ(converter.convert(output), ConvertOk);
    const ConvertedAnimationFile file(readFile(out));
    EXPECT_EQ(file.packets.size(), 11u);
    ASSERT_EQ(file.chunks.size(), 1u);
    Bytes stored;
    file.chunks[0]->getAnimationData(stored);
    EXPECT_EQ(stored, readFile(svgz));
}

TEST(AnimationConversion, MakerTakesSvgFrom530Only) {
    kel::forge::KelMakerRegistry registry(registerConverterMakers);
    kel::forge::KelPlacementRecord request;
    // The type flag is not set, so a maker has to accept the drawing without being told what it
    // is.
    request.flags = kel::forge::KelPlacementRecord::kNameSet | kel::forge::KelPlacementRecord::kDataSet;
    request.data = drawing("1s");
    struct Case {
        int major, minor;
        bool taken;
    };
    for (const Case& c :
         std::vector<Case>{{5, 20, false}, {5, 10, false}, {4, 40, false}, {5, 30, true}, {6, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        kel::forge::KelWorkspaceSettings settings = converterSettings();
        settings.majorVersion = c.major;
        settings.minorVersion = c.minor;
        bool taken = false;
        // Once a maker has accepted, the rest are not asked: the result says that at least one
        // takes the drawing, not which.
        for (auto* maker : registry.allMakers()) taken = taken || maker->accepts(request, settings);
        EXPECT_EQ(taken, c.taken);
    }
}

TEST(AnimationConversion, WexFramesFollowOneDataPacket) {
    // Frame times 0, 100, 150 with 166-ms frames.
    const Bytes wex = wexAnimation(40, 30, {100, 50, 80});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The project is the signature followed by the same stream, so both cases must yield the same
    // packets, with the signature gone from the data.
    for (const Case& c : std::vector<Case>{{"animation", wex}, {"project", kProjectSignature + wex}}) {
        SCOPED_TRACE(c.name);
        Bytes kel;
        ASSERT_EQ(KelContentConverter::convertWex(c.bytes, kel), ConvertOk);
        const ConvertedAnimationFile file(kel);
        // One packet with the whole stream, then one for each of the three frames.
        ASSERT_EQ(file.packets.size(), 4u);
        // The compiled animation goes first, its decode time ahead of the first frame or at 0.
        EXPECT_EQ(file.packets[0].time, 0u);
        EXPECT_EQ(file.packets[0].format, 1);
        EXPECT_EQ(file.packets[0].data, wex);
        // Frames at 0, 166 and 332 ms, on the file's 10-ms clock.
        const std::vector<std::uint32_t> times = {0, 170, 330};
        for (std::size_t i = 0; i < times.size(); ++i) {
            const Packet& p = file.packets[i + 1];
            EXPECT_EQ(p.time, times[i]);
            EXPECT_EQ(p.packetType, 2);
            EXPECT_EQ(p.format, 1);
            // The frame's number in two bytes, the high one first, counted from 0.
            EXPECT_EQ(p.data, (Bytes{0, static_cast<std::uint8_t>(i)}));
        }
        // Unlike a drawing, a Wex animation travels in its first packet and leaves no chunk in the
        // file.
        EXPECT_TRUE(file.chunks.empty());
    }
}

TEST(AnimationConversion, ContentThatMakesNoFramesGivesNothingMade) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool svg;
    };
    // The signature alone, with no stream after it.
    Bytes cutProject = kProjectSignature;
    const std::vector<Case> cases = {
        {"morph animation", bytesOf("morp\0\0\0\0 morph data"), false},
        {"WPJ2 document", bytesOf("WPJ2 Document.! more"), false},
        {"project without an animation", cutProject, false},
        {"Wex stream the engine refuses", bytesOf("WEX\0\x09\0\0\x07\0\0"), false},
        {"Wex stream without frames", wexAnimation(10, 10, {}), false},
        {"drawing that does not load", bytesOf("<svg xmlns='http://www.w3.org/2000/svg'><rect"), true},
        {"not a drawing", bytesOf("plain <svg text"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes kel;
        // Unknown formats, broken content and a valid stream with no frames all give the same
        // result; a caller cannot tell them apart by it.
        EXPECT_EQ(c.svg ? KelContentConverter::convertSvg(c.bytes, kel)
                        : KelContentConverter::convertWex(c.bytes, kel),
                  ConvertNothingMade);
        EXPECT_TRUE(kel.empty());
    }
}

TEST(AnimationConversion, StreamsAndProjectsCutOrChangedAtEveryByte) {
    const Bytes wex = wexAnimation(12, 10, {100, 60});
    for (const Bytes& whole : {wex, kProjectSignature + wex}) {
        for (std::size_t at = 0; at < whole.size(); ++at) {
            for (int variant = 0; variant < 2; ++variant) {
                Bytes bad = whole;
                // The cut keeps the first at bytes, from an empty input up to one byte short of
                // the whole. The other variant flips bits with a nonzero mask, so the byte is sure
                // to differ: 0x57 becomes 0x0D.
                if (variant == 0)
                    bad.resize(at);
                else
                    bad[at] ^= 0x5A;
                Bytes kel;
                const KelConvertResult result = KelContentConverter::convertWex(bad, kel);
                // Either result is accepted, because a changed byte, such as one in a pixel or a
                // delay, may still leave a stream that plays. What must hold is that output exists
                // exactly when the result is ConvertOk.
                ASSERT_TRUE(result == ConvertOk || result == ConvertNothingMade) << at;
                EXPECT_EQ(kel.empty(), result != ConvertOk);
            }
        }
    }
}

// The converter as a program whose library folder has no project converter plug-in.
TEST(AnimationConversion, WithoutThePluginWexGivesNothingAndNoFile) {
    const std::filesystem::path tool = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelconvert";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "kelconvert is not built";
    kel::testsupport::ScratchDir dir{"kelconvert-noplugin"};
    kel::testsupport::TempFolder tmp{"kelconvert-noplugin-tmp"};
    std::filesystem::create_directories(dir.path() / "bin");
    std::filesystem::create_directories(dir.path() / "lib");
    // The program is run from a copy because it looks for the plug-in in the lib folder beside its
    // own bin folder, which is empty here.
    const auto copy = dir.path() / "bin" / "kelconvert";
    std::filesystem::copy_file(tool, copy);
    const auto input = dir.path() / "anim.wex";
    writeFile(input, wexAnimation(16, 16, {100}));
    const auto out = dir.path() / "out.jiv";
    const auto run = kel::testsupport::runTool({copy.string(), input.string(), out.string()});
    // The kind is still recognised without the plug-in; only the conversion fails. The input is a
    // compiled stream and not a project, so this also shows that such streams need the plug-in
    // too.
    EXPECT_EQ(run.output, "kind 2\nresult 1\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    // The same program converts once the plug-in is in its library folder.
    std::filesystem::copy_file(std::filesystem::path(KEL_BINARY_DIR) / "lib" / kWexProjectLibraryName,
                               dir.path() / "lib" / kWexProjectLibraryName);
    // Same program, input and output path as before, so the added plug-in is the only thing that
    // can change the outcome.
    const auto again = kel::testsupport::runTool({copy.string(), input.string(), out.string()});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace keltest::convert
