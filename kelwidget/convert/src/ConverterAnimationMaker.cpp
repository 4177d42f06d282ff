/*
 * Turns Wex, morph and SVG content into pool entries and then into the events of a Kel file. A
 * record without a type brings content and becomes one animation entry; a later record of the
 * animation type names that entry by id and gets one entry per frame. Event making works from the
 * frame entries and reaches the content through each frame's parent. In one call the content of an
 * animation goes out once, with its first frame, and the frames themselves are small packets
 * holding a number or a time.
 */
#include "ConverterAnimationMaker.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string_view>

#include "kelconvert/ConvertedAnimation.h"
#include "kelconvert/KelContentConverter.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelConstants.h"
#include "kelmodel/KelEventAnimPkt.h"

namespace kel::widget {

using kel::forge::KelDataAnimationFrame;
using kel::forge::KelLayoutType;
using kel::forge::KelPlacementRecord;
using kel::forge::KelResourceInfo;

namespace {

constexpr std::string_view kMorphSignature = "morp";
// The length is given because the text ends in a zero byte, which a plain literal would lose.
constexpr std::string_view kWexSignature{"WEX\0", 4};
// Split in two because B and e are hex digits and would be read as part of the escape. The leading
// byte is 19, the length of the text after it, so the signature takes 20 bytes.
constexpr std::string_view kProjectSignature =
    "\x13"
    "Belvaro Wex Project";
constexpr std::string_view kDocumentSignature = "WPJ2 Document.!";

constexpr int kAnimationType = static_cast<int>(KelLayoutType::Animation);
constexpr int kFrameType = static_cast<int>(KelLayoutType::AnimationFrame);
// Packets of a Wex or morph frame, and of an SVG frame.
constexpr int kPacketFrame = 2;
constexpr int kPacketSvgTime = 4;
constexpr int kFormatMorph = 2;

// atLeast can ask for more bytes than the text has: "morp" needs 8. The second size test keeps
// std::equal inside the bytes.
bool startsWith(std::span<const std::uint8_t> bytes, std::string_view text, std::size_t atLeast) {
    return bytes.size() >= atLeast && bytes.size() >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// Version 2.x other than 2.01 carries no animations.
bool withoutAnimations(const kel::forge::KelWorkspaceSettings& settings) {
    return settings.majorVersion == 2 && settings.minorVersion != 1;
}

bool takesSvg(const kel::forge::KelWorkspaceSettings& settings) {
    return settings.majorVersion > 5 || (settings.majorVersion == 5 && settings.minorVersion > 20);
}

bool isSvg(std::span<const std::uint8_t> bytes) {
    bool compressed = false;
    return KelContentConverter::isSvgData(bytes, compressed);
}

// Offsets are written only for alignment 4; a value outside 1 to 4 leaves the packet's own setting
// untouched.
void setAlignment(kel::model::KelEventAnimPkt& packet, const KelDataAnimationFrame& frame) {
    if (frame.hAlign >= 1 && frame.hAlign <= 3) {
        packet.setHorizAlign(frame.hAlign);
    } else if (frame.hAlign == 4) {
        packet.setHorizAlign(4);
        packet.setHorizPosition(frame.hOffset);
    }
    if (frame.vAlign >= 1 && frame.vAlign <= 3) {
        packet.setVertAlign(frame.vAlign);
    } else if (frame.vAlign == 4) {
        packet.setVertAlign(4);
        packet.setVertPosition(frame.vOffset);
    }
}

// Shared by content and frame packets. The packet type is not set here; callers that send a frame
// set it afterwards.
std::unique_ptr<kel::model::KelEventAnimPkt> packet(int major, int format, std::span<const std::uint8_t> data,
                                                    std::uint32_t time, const KelDataAnimationFrame& frame) {
    auto made = std::make_unique<kel::model::KelEventAnimPkt>(static_cast<unsigned>(major));
    made->setFormat(format);
    made->setHeadFlag(false);
    made->setImageData(data);
    made->setTime(time);
    setAlignment(*made, frame);
    return made;
}

}  // namespace

bool ConverterAnimationMaker::accepts(const KelPlacementRecord& record,
                                      const kel::forge::KelWorkspaceSettings& settings) {
    if (withoutAnimations(settings) || !(record.flags & KelPlacementRecord::kDataSet)) return false;
    // A typed record is taken on its type alone: for the animation type its data holds an id, so
    // no signature could be expected.
    if ((record.flags & KelPlacementRecord::kTypeSet) &&
        (record.type == kAnimationType || record.type == kFrameType))
        return true;
    const std::span<const std::uint8_t> bytes(record.data.data(), record.data.size());
    if (startsWith(bytes, kMorphSignature, 8) || startsWith(bytes, kWexSignature, 4) ||
        startsWith(bytes, kProjectSignature, 20) || startsWith(bytes, kDocumentSignature, 15))
        return true;
    // Comes last because it searches the contents, unpacking gzip, where the tests above compare
    // only the leading bytes.
    return takesSvg(settings) && isSvg(bytes);
}

void ConverterAnimationMaker::insertResource(kel::forge::KelResourcePool& pool,
                                             const KelPlacementRecord& record,
                                             kel::forge::KelWorkspaceSettings& settings,
                                             std::vector<std::uint32_t>& newIds) {
    if (record.flags & KelPlacementRecord::kTypeSet) {
        if (record.type == kAnimationType) insertFrames(pool, record, settings, newIds);
        // A single frame asked for by number: nothing the converter asks for.
        return;
    }
    insertContent(pool, record, settings, newIds);
}

void ConverterAnimationMaker::insertContent(kel::forge::KelResourcePool& pool,
                                            const KelPlacementRecord& record,
                                            const kel::forge::KelWorkspaceSettings& settings,
                                            std::vector<std::uint32_t>& newIds) {
    const std::span<const std::uint8_t> bytes(record.data.data(), record.data.size());
    auto animation = std::make_unique<ConvertedAnimation>();
    // Has to precede constructAnimationBitmaps, which picks limits, spacing and the decode
    // estimate by version.
    animation->setFormatVersion(settings.majorVersion, settings.minorVersion);
    // Both start as the record's bytes because preparing Wex content reads one and overwrites the
    // other: a project fills workingData, an animation fills storedData.
    animation->storedData = record.data;
    animation->workingData = record.data;
    bool isProject = false;
    // Content with the document signature keeps AnimationNone: preparation does nothing for it, so
    // its entry has no frame times and insertFrames adds no frames.
    if (startsWith(bytes, kMorphSignature, 8)) {
        animation->contentKind = AnimationMorph;
    } else if (startsWith(bytes, kWexSignature, 4)) {
        animation->contentKind = AnimationWex;
    } else if (startsWith(bytes, kProjectSignature, 20)) {
        animation->contentKind = AnimationWex;
        isProject = true;
    } else if (!startsWith(bytes, kDocumentSignature, 15) && takesSvg(settings) && isSvg(bytes)) {
        animation->contentKind = AnimationSvg;
    }
    try {
        // Runs before an id is taken, so a failure leaves the pool, newIds and the id sequence as
        // they were.
        animation->constructAnimationBitmaps(isProject);
    } catch (const std::runtime_error&) {
        // The project converter, the Wex engine or the SVG engine failed: nothing is made.
        return;
    }
    auto entry = std::make_unique<KelResourceInfo>();
    entry->id = m_registry.nextResourceId();
    entry->type = kAnimationType;
    entry->channel = 0;
    entry->start = 0;
    entry->end = 0;
    entry->length = 0;
    if (record.flags & KelPlacementRecord::kNameSet) entry->name = record.name;
    // lead is unsigned: without the clamp a decode time of -1 would become over four billion ms.
    entry->lead = static_cast<std::uint32_t>(std::max(animation->getDecodeTimeMs(), 0));
    entry->data = std::move(animation);
    // Must come before the move into the pool, which leaves entry null.
    newIds.push_back(entry->id);
    pool.emplace(entry->id, std::move(entry));
}

void ConverterAnimationMaker::insertFrames(kel::forge::KelResourcePool& pool,
                                           const KelPlacementRecord& record,
                                           const kel::forge::KelWorkspaceSettings& settings,
                                           std::vector<std::uint32_t>& newIds) {
    // The record's data holds the parent's id, so insertContent has to have run first; an unknown
    // id adds nothing.
    const auto found = pool.find(static_cast<std::uint32_t>(firstDataWord(record)));
    if (found == pool.end()) return;
    KelResourceInfo& parentEntry = *found->second;
    auto* animation = dynamic_cast<ConvertedAnimation*>(parentEntry.data.get());
    if (animation == nullptr) return;
    const std::int32_t duration =
        frameInterval(settings.majorVersion, settings.minorVersion, animation->contentKind);
    const std::vector<FramePlacement> placed = placeAnimationFrames(animation->frameTimes, duration);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // The frame gets a plain pointer. The parent entry keeps ownership and has to outlive its
        // frames, as makeEvents follows parent().
        auto frame = std::make_unique<KelDataAnimationFrame>(animation);
        frame->number = static_cast<std::int32_t>(i);
        auto entry = std::make_unique<KelResourceInfo>();
        entry->id = m_registry.nextResourceId();
        entry->linkedId = parentEntry.id;
        entry->name = parentEntry.name;
        entry->type = kFrameType;
        entry->channel = 0;
        entry->start = placed[i].start;
        entry->length = placed[i].duration;
        entry->end = placed[i].start + placed[i].duration;
        entry->lead = static_cast<std::uint32_t>(std::max(frame->getDecodeTimeMs(), 0));
        entry->placed = true;
        entry->data = std::move(frame);
        newIds.push_back(entry->id);
        pool.emplace(entry->id, std::move(entry));
    }
}

// Row entries of other types are passed over, the animation entry included, so an animation
// without frame entries writes nothing.
void ConverterAnimationMaker::makeEvents(const std::vector<const KelResourceInfo*>& row,
                                         const kel::forge::KelWorkspaceSettings& settings,
                                         kel::model::KelFile& kelFile) {
    if (withoutAnimations(settings)) return;
    if (kelFile.tracks.empty()) kelFile.tracks.resize(1);
    auto& track = kelFile.tracks[0];
    const int major = settings.majorVersion;
    // Keyed by address and kept for one call, so two animations with equal bytes are each sent.
    std::set<const ConvertedAnimation*> sent;
    for (const KelResourceInfo* entry : row) {
        if (entry->type != kFrameType) continue;
        const auto* frame = dynamic_cast<const KelDataAnimationFrame*>(entry->data.get());
        const auto* animation = frame ? dynamic_cast<const ConvertedAnimation*>(frame->parent()) : nullptr;
        if (animation == nullptr) continue;
        const bool first = sent.insert(animation).second;
        if (animation->contentKind == AnimationSvg) {
            // The drawing goes into a chunk as stored, not into the track; its packets carry only
            // a time.
            if (first)
                kelFile.chunks.push_back(std::make_unique<kel::model::KelChunkAnimation>(
                    0, kel::model::kAnimationTypeSvg, animation->storedData.span()));
            // This is the time within the drawing. The packet's own time is entry->start, which
            // differs once placement has shifted the frame.
            const auto time = static_cast<std::uint32_t>(svgFrameTime(*animation, frame->number));
            // High byte first after a zero byte: 1000 ms is 0x3E8 and gives 0, 0, 0, 3, 0xE8.
            const std::uint8_t data[5] = {
                0, static_cast<std::uint8_t>(time >> 24), static_cast<std::uint8_t>(time >> 16),
                static_cast<std::uint8_t>(time >> 8), static_cast<std::uint8_t>(time)};
            auto made = packet(major, kel::model::kAnimFormatSvg, data, entry->start, *frame);
            made->setPacketType(kPacketSvgTime);
            track.push_back(std::move(made));
            continue;
        }
        const int format =
            animation->contentKind == AnimationMorph ? kFormatMorph : kel::model::kAnimFormatWex;
        if (first) {
            // The content leaves lead ms before the first frame to allow for decoding: with a lead
            // of 500, start 800 sends at 300, and start 300 sends at 0 instead of wrapping below
            // zero.
            const std::uint32_t sentAt = entry->start > entry->lead ? entry->start - entry->lead : 0;
            track.push_back(packet(major, format, animation->workingData.span(), sentAt, *frame));
        }
        // Sent high byte first: frame 300 gives 1 and 44.
        const auto number = static_cast<std::uint16_t>(frame->number);
        const std::uint8_t data[2] = {static_cast<std::uint8_t>(number >> 8),
                                      static_cast<std::uint8_t>(number)};
        auto made = packet(major, format, data, entry->start, *frame);
        made->setPacketType(kPacketFrame);
        track.push_back(std::move(made));
    }
}

}  // namespace kel::widget
