/*
 * Turns placement requests and imported packets into animation and frame entries of a resource
 * pool, and placed frames back into packets. A table of content rules, built by converter() or
 * authoring(), decides which byte streams are known, how they are prepared and in what form they
 * are sent; inserting, sending and importing all look things up in it. An animation entry holds
 * the bytes and the frame times, and its frame entries refer back to it, so the animation has to
 * be in the pool before its frames. Import depends on packet order in the same way: a data packet
 * first, then the frame ids that belong to it.
 */
#include "kelforge/KelResourceMakerAnimation.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/ModelReporter.h"
#include "kelforge/WexSignatures.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelEventAnimPkt.h"

namespace kel::forge {

namespace {

using kel::model::KelEventAnimPkt;

constexpr int kMadeAnimation = static_cast<int>(KelLayoutType::Animation);
constexpr int kMadeFrame = static_cast<int>(KelLayoutType::AnimationFrame);
// Type 1 carries an animation's bytes, type 2 a two-byte frame number, and type 4 a five-byte
// block with a time into an SVG chunk.
constexpr int kPacketData = 1;
constexpr int kPacketFrameId = 2;
constexpr int kPacketFrameTime = 4;
constexpr int kChunkSvg = 2;
constexpr int kAnimationOperationReuse = 3;
constexpr std::int32_t kMorphKind = KelDataAnimation::kKindMorph;
constexpr int kAlignPosition = 4;

// `least` can ask for more bytes than the prefix has: isMorph compares four letters but wants
// eight bytes, so a stream of just "morp" fails.
bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t least) {
    return bytes.size() >= least && bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool isMorph(std::span<const std::uint8_t> bytes) {
    return startsWith(bytes, "morp", 8);
}

// True from 5.30 on: 5.29 fails, 5.30 and 6.0 pass.
bool svgAllowed(const KelWorkspaceSettings& settings) {
    return settings.majorVersion > 5 || (settings.majorVersion == 5 && settings.minorVersion >= 30);
}

// The converter's kind numbers of the animation kinds.
int converterKindOf(std::int32_t kind) {
    switch (kind) {
        case KelDataAnimation::kKindWex:
            return 1;
        case KelDataAnimation::kKindMorph:
            return 2;
        case KelDataAnimation::kKindSvg:
            return 3;
        default:
            return 0;
    }
}

// Version 2.00 takes no animations (2.01 does).
bool versionTakesAnimations(const KelWorkspaceSettings& settings) {
    return !(settings.majorVersion == 2 && settings.minorVersion != 1);
}

// The caller must have made sure that four bytes follow `at`, as insertFrame does with its size
// check. The bytes 01 02 00 00 give 0x0201, which is 513.
std::uint32_t littleEndianWord(const Bytes& data, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | data[at + i];
    return value;
}

// "%s Frame #%ld" and "%s frame %hu": the animation's name and a number.
std::string frameName(std::uint32_t id, const std::string& animation, const std::string& number) {
    std::string text = modelText(id);
    const auto name = text.find("%s");
    if (name != std::string::npos) text.replace(name, 2, animation);
    // The number goes into the first %ld or, if the text has none, into the first %hu. A text with
    // neither comes back with just the name filled in.
    for (const char* mark : {"%ld", "%hu"}) {
        const auto at = text.find(mark);
        if (at != std::string::npos) return text.replace(at, 3, number);
    }
    return text;
}

// The animation entry a typed request names: 69007 for no entry, 69061 for another type.
KelResourceInfo& namedAnimation(KelResourcePool& pool, std::uint32_t id) {
    const auto found = pool.find(id);
    if (found == pool.end()) throw KelModelError(msg::kNoPoolEntry, std::to_string(id));
    KelResourceInfo& entry = *found->second;
    // Both the type number and the real class are checked, because insertFrames and insertFrame
    // static_cast the data to KelDataAnimation on the strength of this test.
    if (entry.type != kMadeAnimation || !dynamic_cast<KelDataAnimation*>(entry.data.get()))
        throw KelModelError(msg::kNotAnAnimation, std::to_string(id));
    return entry;
}

// A negative decode time counts as 0; cast as it is, it would become a huge lead.
std::uint32_t animationLeadOf(const KelData& data) {
    return static_cast<std::uint32_t>(std::max(0, data.getDecodeTimeMs()));
}

// Sends an offset just for a direction whose alignment is 4, the same rule by which makeResources
// reads the packet back.
void setAlignment(KelEventAnimPkt& packet, const KelDataAnimationFrame& frame) {
    packet.setHorizAlign(frame.hAlign);
    if (frame.hAlign == kAlignPosition) packet.setHorizPosition(frame.hOffset);
    packet.setVertAlign(frame.vAlign);
    if (frame.vAlign == kAlignPosition) packet.setVertPosition(frame.vOffset);
}

}  // namespace

// Gives how long one frame lasts, in milliseconds. Kinds 1 and 2 get 166 under major version 5 and
// 250 elsewhere. Kind 3 gets 100 from 5.30 on, but 250 under version 6, since the test is for
// major 5 alone.
std::uint32_t KelAnimationRules::frameInterval(int major, int minor, int converterKind) {
    if (converterKind <= 0) return 250;
    if (converterKind == 1 || converterKind == 2) return major == 5 ? 166 : 250;
    if (converterKind == 3 && major == 5 && minor >= 30) return 100;
    return 250;
}

// The order of the rows matters. contentOf takes the first row whose test passes, while
// contentOfKind and makeResources take the first that fits a kind or a packet format. Both Wex
// rows share kind and format 1, so an imported packet of format 1 is prepared by prepareWex and
// not by prepareWexProject.
KelAnimationRules KelAnimationRules::converter(ConverterHooks hooks) {
    const auto nothing = [](KelDataAnimation&) {};
    // A hook that was not given becomes a function that does nothing, so prepare is set in each
    // row and a recognised stream does not fall through to constructAnimationBitmaps.
    const auto orNothing = [&](std::function<void(KelDataAnimation&)> hook) {
        return hook ? std::move(hook) : std::function<void(KelDataAnimation&)>(nothing);
    };
    KelAnimationRules rules;
    rules.contents.push_back({KelDataAnimation::kKindWex, 1,
                              [](std::span<const std::uint8_t> bytes, const KelWorkspaceSettings&) {
                                  return startsWith(bytes, kWexStreamSignature, 4);
                              },
                              orNothing(hooks.prepareWex), Packets::DataAndFrameIds, true});
    rules.contents.push_back({KelDataAnimation::kKindWex, 1,
                              [](std::span<const std::uint8_t> bytes, const KelWorkspaceSettings&) {
                                  return startsWith(bytes, kWexProjectSignature, 20);
                              },
                              orNothing(hooks.prepareWexProject), Packets::DataAndFrameIds, true});
    // Morph streams keep their bytes but are not drawn here: they make no frames.
    rules.contents.push_back(
        {kMorphKind, 2,
         [](std::span<const std::uint8_t> bytes, const KelWorkspaceSettings&) { return isMorph(bytes); },
         nothing, Packets::DataAndFrameIds, false});
    // Packet format 0 marks a content that can be inserted but not sent: contentOfKind passes over
    // it, so makeEvents skips its frames, and so does the format search of the import.
    rules.contents.push_back({KelDataAnimation::kKindNone, 0,
                              [](std::span<const std::uint8_t> bytes, const KelWorkspaceSettings&) {
                                  return startsWith(bytes, kWexDocumentSignature, 15);
                              },
                              nothing, Packets::DataAndFrameIds, false});
    // This content travels as one file chunk plus time packets, so the import, which looks for
    // DataAndFrameIds rows, passes over it. Without an isSvg hook no stream matches here.
    rules.contents.push_back(
        {KelDataAnimation::kKindSvg, 4,
         [isSvg = hooks.isSvg](std::span<const std::uint8_t> bytes, const KelWorkspaceSettings& settings) {
             return svgAllowed(settings) && isSvg && isSvg(bytes);
         },
         orNothing(hooks.prepareSvg), Packets::ChunkAndTimes, false});
    rules.frameDuration = [](int major, int minor, std::int32_t kind) {
        return frameInterval(major, minor, converterKindOf(kind));
    };
    rules.askBeforeSpreading = false;
    rules.resendAfterOtherAnimations = false;
    // An animation whose preparation throws a std::runtime_error is left out by insertAnimation
    // instead of ending the request.
    rules.dropUnprepared = true;
    rules.importTexts = ImportTexts::Converter;
    return rules;
}

KelAnimationRules KelAnimationRules::authoring() {
    KelAnimationRules rules;
    // A morph stream is drawn into its frame pictures (constructAnimationBitmaps).
    KelAnimationRules::Content morph;
    morph.kind = kMorphKind;
    morph.packetFormat = 1;
    morph.matches = [](std::span<const std::uint8_t> bytes, const KelWorkspaceSettings&) {
        return isMorph(bytes);
    };
    // prepare stays unset, and that is what sends insertAnimation and makeResources to
    // constructAnimationBitmaps. Settings not named in this function keep the defaults of the
    // rules type.
    rules.contents.push_back(std::move(morph));
    rules.frameDuration = [](int major, int, std::int32_t) -> std::uint32_t {
        return major == 5 ? 166 : 250;
    };
    return rules;
}

KelResourceMakerAnimation::KelResourceMakerAnimation(KelMakerRegistry& registry, KelAnimationRules rules)
    : m_registry(registry), m_rules(std::move(rules)) {}

// Recognises a stream by its bytes, where the first match wins. The result can be a row with
// packet format 0, and is null for an unknown stream.
const KelAnimationRules::Content* KelResourceMakerAnimation::contentOf(
    std::span<const std::uint8_t> bytes, const KelWorkspaceSettings& settings) const {
    for (const KelAnimationRules::Content& content : m_rules.contents)
        if (content.matches && content.matches(bytes, settings)) return &content;
    return nullptr;
}

// Looks up how animations of a kind are sent. Null means the kind has no packets, which the
// callers take as a reason to pass over the frame.
const KelAnimationRules::Content* KelResourceMakerAnimation::contentOfKind(std::int32_t kind) const {
    for (const KelAnimationRules::Content& content : m_rules.contents)
        if (content.kind == kind && content.packetFormat != 0) return &content;
    return nullptr;
}

bool KelResourceMakerAnimation::accepts(const KelPlacementRecord& record,
                                        const KelWorkspaceSettings& settings) {
    if (!versionTakesAnimations(settings)) return false;
    if (!(record.flags & KelPlacementRecord::kDataSet)) return false;
    // A typed request carries the id of an animation, not a stream, so its bytes are not tested
    // here; a wrong id throws later, in namedAnimation.
    if ((record.flags & KelPlacementRecord::kTypeSet) &&
        (record.type == kMadeAnimation || record.type == kMadeFrame))
        return true;
    return contentOf(record.data, settings) != nullptr;
}

// A request typed as an animation does not bring a new one: its data is the id of an animation
// already in the pool, and its frames are placed. New animations arrive as plain bytes and take
// the last branch.
void KelResourceMakerAnimation::insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                                               KelWorkspaceSettings& settings,
                                               std::vector<std::uint32_t>& newIds) {
    const bool typed = record.flags & KelPlacementRecord::kTypeSet;
    if (typed && record.type == kMadeAnimation)
        insertFrames(pool, record, settings, newIds);
    else if (typed && record.type == kMadeFrame)
        insertFrame(pool, record, settings, newIds);
    else
        insertAnimation(pool, record, settings, newIds);
}

// Makes an entry for each frame time and pushes frames back where two would overlap. The push is
// kept for all later frames, so their gaps survive. With a duration of 250 and times 0, 100 and
// 600, the starts are 0, 250 and 750: the second frame moves by 150, and the third moves by the
// same amount.
void KelResourceMakerAnimation::insertFrames(KelResourcePool& pool, const KelPlacementRecord& record,
                                             const KelWorkspaceSettings& settings,
                                             std::vector<std::uint32_t>& newIds) {
    const std::uint32_t animationId = static_cast<std::uint32_t>(firstDataWord(record));
    KelResourceInfo& owner = namedAnimation(pool, animationId);
    auto& animation = static_cast<KelDataAnimation&>(*owner.data);
    const std::uint32_t duration =
        m_rules.frameDuration(settings.majorVersion, settings.minorVersion, animation.kind);
    // Marks where this call's ids begin, so that a refusal below can take back just these.
    const std::size_t first = newIds.size();
    std::int64_t shift = 0;
    std::int64_t previousEnd = 0;
    bool hasPrevious = false;
    for (std::size_t i = 0; i < animation.frameTimes.size(); ++i) {
        std::int64_t start = std::int64_t{animation.frameTimes[i]} + shift;
        if (hasPrevious && start < previousEnd) {
            shift += previousEnd - start;
            start = previousEnd;
        }
        // A time the timeline cannot hold ends the frames here.
        if (start < 0 || start + duration >= KelResourceInfo::kUnset) break;
        auto frame = std::make_unique<KelDataAnimationFrame>(&animation);
        frame->number = static_cast<std::int32_t>(i);
        auto entry = std::make_unique<KelResourceInfo>();
        entry->type = kMadeFrame;
        entry->channel = 0;
        entry->start = static_cast<std::uint32_t>(start);
        entry->length = duration;
        entry->linkedId = animationId;
        entry->name = frameName(msg::kFrameName, owner.name, std::to_string(i + 1));
        // Has to be read before the frame is moved into the entry on the next line.
        entry->lead = animationLeadOf(*frame);
        entry->data = std::move(frame);
        entry->id = m_registry.nextResourceId();
        const std::uint32_t id = entry->id;
        pool.emplace(id, std::move(entry));
        newIds.push_back(id);
        previousEnd = start + duration;
        hasPrevious = true;
    }
    // The question comes up just when a frame had to be pushed back and the rules ask for it.
    if (shift <= 0 || !m_rules.askBeforeSpreading) return;
    ModelReporter* reporter = m_registry.reporter();
    // With no reporter there is nobody to ask, and the spread frames stay, as they do after a true
    // answer.
    if (!reporter || reporter->ask(msg::kFramesSpreadQuestion, modelText(msg::kFramesSpreadQuestion))) return;
    // A refusal removes this call's entries from the pool and from newIds. Ids the caller had
    // collected before stay, and the resource ids used up are not handed back.
    for (std::size_t i = first; i < newIds.size(); ++i) pool.erase(newIds[i]);
    newIds.resize(first);
}

// Places one frame, not yet at a time of its own: it starts at 0. The request's data holds the
// animation's id in bytes 0 to 3 and the frame number in bytes 4 to 7, both little-endian.
void KelResourceMakerAnimation::insertFrame(KelResourcePool& pool, const KelPlacementRecord& record,
                                            const KelWorkspaceSettings& settings,
                                            std::vector<std::uint32_t>& newIds) {
    if (record.data.size() < 8) throw KelModelError(msg::kNoContent);
    const std::uint32_t animationId = littleEndianWord(record.data, 0);
    const auto number = static_cast<std::int32_t>(littleEndianWord(record.data, 4));
    KelResourceInfo& owner = namedAnimation(pool, animationId);
    auto& animation = static_cast<KelDataAnimation&>(*owner.data);
    // Only animations sent as frame IDs have frames of their own to place.
    const KelAnimationRules::Content* content = contentOfKind(animation.kind);
    if (!content || content->packets != KelAnimationRules::Packets::DataAndFrameIds) return;
    // The number was read as signed, so FF FF FF FF arrives as -1 and is caught by the first test.
    // With three frame times, 0 to 2 pass and 3 throws.
    if (number < 0 || static_cast<std::size_t>(number) >= animation.frameTimes.size())
        throw KelModelError(msg::kFrameOutsideAnimation, std::to_string(number));
    auto frame = std::make_unique<KelDataAnimationFrame>(&animation);
    frame->number = number;
    // Changes the alignment a new frame starts with, for contents that ask for it. As 2 is not the
    // position value 4, setAlignment does not send the zero offsets.
    if (content->centreSingleFrames) {
        frame->hAlign = frame->vAlign = 2;
        frame->hOffset = frame->vOffset = 0;
    }
    auto entry = std::make_unique<KelResourceInfo>();
    entry->type = kMadeFrame;
    entry->channel = 0;
    entry->start = 0;
    entry->length = m_rules.frameDuration(settings.majorVersion, settings.minorVersion, animation.kind);
    entry->linkedId = animationId;
    // This name takes the number itself, not the number + 1 the frames of a placement show.
    entry->name = frameName(msg::kFrameName, owner.name, std::to_string(number));
    entry->lead = animationLeadOf(*frame);
    entry->data = std::move(frame);
    entry->id = m_registry.nextResourceId();
    const std::uint32_t id = entry->id;
    pool.emplace(id, std::move(entry));
    newIds.push_back(id);
}

void KelResourceMakerAnimation::insertAnimation(KelResourcePool& pool, const KelPlacementRecord& record,
                                                const KelWorkspaceSettings& settings,
                                                std::vector<std::uint32_t>& newIds) {
    auto animation = std::make_unique<KelDataAnimation>();
    animation->setFormatVersion(settings.majorVersion, settings.minorVersion);
    // Both copies start out equal but are sent in different ways: data packets take workingData,
    // the SVG chunk takes storedData.
    animation->storedData = record.data;
    animation->workingData = record.data;
    const KelAnimationRules::Content* content = contentOf(record.data, settings);
    // Set before the preparation runs, so a prepare hook already sees the kind. An unknown stream
    // keeps the default kind and goes to constructAnimationBitmaps.
    if (content) animation->kind = content->kind;
    try {
        if (content && content->prepare)
            content->prepare(*animation);
        else
            animation->constructAnimationBitmaps(true);
    } catch (const std::runtime_error&) {
        // No id or name number has been taken and the pool is untouched, so the caller can tell
        // only from newIds, which has not grown.
        if (m_rules.dropUnprepared) return;
        throw;
    }
    auto entry = std::make_unique<KelResourceInfo>();
    entry->type = kMadeAnimation;
    entry->channel = 0;
    entry->length = 0;
    // A name given in the request uses up no number, since nextName() is called for unnamed
    // animations alone.
    entry->name = (record.flags & KelPlacementRecord::kNameSet)
                      ? record.name
                      : formatModelText(msg::kAnimationName, std::to_string(nextName()));
    entry->lead = animationLeadOf(*animation);
    entry->data = std::move(animation);
    entry->id = m_registry.nextResourceId();
    const std::uint32_t id = entry->id;
    pool.emplace(id, std::move(entry));
    newIds.push_back(id);
}

// Sends the frames of a row in row order; animation entries themselves send nothing. The first
// frame of an animation brings the animation's bytes along, so a receiver has them before any
// frame number or time that refers to them.
void KelResourceMakerAnimation::makeEvents(const std::vector<const KelResourceInfo*>& row,
                                           const KelWorkspaceSettings& settings,
                                           kel::model::KelFile& kelFile) {
    if (!versionTakesAnimations(settings)) return;
    if (kelFile.tracks.empty()) kelFile.tracks.resize(1);
    auto& track = kelFile.tracks[0];
    const auto major = static_cast<unsigned>(std::max(0, settings.majorVersion));
    const KelDataAnimation* previous = nullptr;
    // Remembers by address which animations have sent their bytes in this call.
    std::set<const KelDataAnimation*> sent;
    const auto packetOf = [&](int type, std::int32_t format, std::span<const std::uint8_t> data,
                              const KelDataAnimationFrame& frame, std::uint32_t time) {
        auto packet = std::make_unique<KelEventAnimPkt>(major);
        packet->setPacketType(type);
        packet->setFormat(format);
        packet->setHeadFlag(false);
        packet->setImageData(data);
        setAlignment(*packet, frame);
        packet->setTime(time);
        track.push_back(std::move(packet));
    };
    for (const KelResourceInfo* entry : row) {
        if (entry->type != kMadeFrame) continue;
        const auto* frame = dynamic_cast<const KelDataAnimationFrame*>(entry->data.get());
        const KelDataAnimation* animation = frame ? frame->parent() : nullptr;
        // A frame without its animation, or of a kind that has no packets, sends nothing.
        const KelAnimationRules::Content* content = animation ? contentOfKind(animation->kind) : nullptr;
        if (!content) continue;
        const bool first = sent.insert(animation).second;
        if (content->packets == KelAnimationRules::Packets::ChunkAndTimes) {
            if (first)
                kelFile.chunks.push_back(std::make_unique<kel::model::KelChunkAnimation>(
                    0, kChunkSvg, animation->storedData.span()));
            // A frame number past the list of times sends time 0, and a negative number counts as
            // frame 0.
            const std::size_t number = static_cast<std::size_t>(std::max(0, frame->number));
            const auto time = static_cast<std::uint32_t>(
                number < animation->frameTimes.size() ? animation->frameTimes[number] : 0);
            // A zero byte, then the time with its high byte first: 1000 is 0x3E8 and goes out as
            // 0, 0, 0, 3, 232.
            const std::uint8_t data[5] = {
                0, static_cast<std::uint8_t>(time >> 24), static_cast<std::uint8_t>(time >> 16),
                static_cast<std::uint8_t>(time >> 8), static_cast<std::uint8_t>(time)};
            packetOf(kPacketFrameTime, content->packetFormat, data, *frame, entry->start);
            continue;
        }
        // For frames of animations A, A, B, A, resending puts out the bytes of A, B and A again;
        // without it just A and B.
        if (m_rules.resendAfterOtherAnimations ? animation != previous : first) {
            const std::uint32_t lead = animationLeadOf(*frame);
            // The bytes go out ahead of the frame by its lead, to be decoded in time. With a lead
            // of 300, a start of 1000 gives 700, and a start of 200 gives 0 instead of wrapping
            // below zero.
            packetOf(kPacketData, content->packetFormat, animation->workingData.span(), *frame,
                     entry->start > lead ? entry->start - lead : 0);
            previous = animation;
        }
        // High byte first, as makeResources reads it back: frame 300 becomes 1, 44.
        const auto number = static_cast<std::uint16_t>(frame->number);
        const std::uint8_t id[2] = {static_cast<std::uint8_t>(number >> 8),
                                    static_cast<std::uint8_t>(number)};
        packetOf(kPacketFrameId, content->packetFormat, id, *frame, entry->start);
    }
}

// Rebuilds animations and frames from the packets in the order they come. The stored bytes and the
// animation at hand carry on from one track to the next, so frame ids can follow their data packet
// in a later track.
void KelResourceMakerAnimation::makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack,
                                              std::uint32_t, KelWorkspaceSettings& settings,
                                              const kel::model::KelChunkList&) {
    ModelReporter* reporter = m_registry.reporter();
    const bool converter = m_rules.importTexts == KelAnimationRules::ImportTexts::Converter;
    std::map<int, Bytes> dataOfId;
    // The animation of the last data packet: its data object until its first frame puts it into
    // the pool, then its entry.
    std::unique_ptr<KelDataAnimation> pending;
    KelResourceInfo* current = nullptr;
    std::string pendingName;
    const auto dropFrameless = [&] {
        // Once the first frame has moved the animation into the pool, pending is null and there is
        // nothing to report.
        if (!pending) return;
        if (reporter) reporter->log(msg::kAnimationWithoutFrames, modelText(msg::kAnimationWithoutFrames));
        pending.reset();
    };

    for (const auto& events : eventsByTrack) {
        for (const kel::model::KelEvent* event : events) {
            const auto* packet = dynamic_cast<const KelEventAnimPkt*>(event);
            if (!packet) continue;
            if (packet->getPacketType() == kPacketData) {
                // A reuse packet relies on bytes stored earlier under its id; if there are none,
                // the lookup below throws.
                if (packet->getOperation() != kAnimationOperationReuse) {
                    // The converter takes each id's data once.
                    if (converter && dataOfId.contains(packet->getAnimationId()))
                        throw KelModelError(msg::kConverterRecycle);
                    packet->getImageData(dataOfId[packet->getAnimationId()]);
                }
                dropFrameless();
                // Without this, a frame id could still join the animation before this data packet.
                current = nullptr;
                const auto stored = dataOfId.find(packet->getAnimationId());
                if (stored == dataOfId.end())
                    throw KelModelError(converter ? msg::kConverterRecycle : msg::kAnimationRecycle);
                const KelAnimationRules::Content* content = nullptr;
                // The packet's format number picks the content here, not its bytes, so matches is
                // not called.
                for (const KelAnimationRules::Content& c : m_rules.contents)
                    if (c.packets == KelAnimationRules::Packets::DataAndFrameIds && c.packetFormat != 0 &&
                        c.packetFormat == packet->getFormat()) {
                        content = &c;
                        break;
                    }
                if (!content) throw KelModelError(msg::kAnimationBadFormat);
                auto animation = std::make_unique<KelDataAnimation>();
                animation->decodeTimeMs = 0;
                animation->setFormatVersion(settings.majorVersion, settings.minorVersion);
                animation->storedData = stored->second;
                animation->workingData = stored->second;
                animation->kind = content->kind;
                // Unlike in insertAnimation nothing is caught here: a failing preparation ends the
                // import, whatever dropUnprepared says.
                if (content->prepare)
                    content->prepare(*animation);
                else
                    animation->constructAnimationBitmaps(true);
                pending = std::move(animation);
                // The number is taken now, so an animation later dropped for want of frames still
                // leaves a gap in the names.
                pendingName = formatModelText(msg::kAnimationName, std::to_string(nextName()));
                continue;
            }
            // Passes over other packet types, among them the time packets of type 4.
            if (packet->getPacketType() != kPacketFrameId) continue;
            Bytes id;
            packet->getImageData(id);
            if (id.size() != 2) throw KelModelError(converter ? msg::kConverterFrameSize : msg::kFrameIdSize);
            if (!pending && !current)
                throw KelModelError(converter ? msg::kConverterFrameError : msg::kFrameIdBeforeData);
            const std::uint16_t number = static_cast<std::uint16_t>(id[0] << 8 | id[1]);
            // The first frame makes the animation's entry, so the animation gets its id before its
            // frames do.
            if (pending) {
                auto entry = std::make_unique<KelResourceInfo>();
                entry->id = m_registry.nextResourceId();
                entry->name = pendingName;
                entry->type = kMadeAnimation;
                entry->channel = 0;
                entry->length = 0;
                entry->lead = 0;
                entry->placed = false;
                entry->data = std::move(pending);
                // Moving the entry and its data hands on pointers and leaves the objects in place,
                // so current and the address given to the frames stay good.
                current = entry.get();
                pool.emplace(entry->id, std::move(entry));
            }
            auto& animation = static_cast<KelDataAnimation&>(*current->data);
            const std::uint32_t duration =
                m_rules.frameDuration(settings.majorVersion, settings.minorVersion, animation.kind);
            auto frame = std::make_unique<KelDataAnimationFrame>(&animation);
            frame->number = number;
            // Before version 5 the frame keeps its default alignment.
            if (settings.majorVersion >= 5) {
                frame->hAlign = packet->getHorizAlign();
                frame->vAlign = packet->getVertAlign();
                // A packet's position byte is a position only with alignment 4.
                if (frame->hAlign == kAlignPosition) frame->hOffset = packet->getHorizPosition();
                if (frame->vAlign == kAlignPosition) frame->vOffset = packet->getVertPosition();
            }
            auto entry = std::make_unique<KelResourceInfo>();
            entry->id = m_registry.nextResourceId();
            entry->type = kMadeFrame;
            entry->channel = 0;
            entry->placed = true;
            entry->start = packet->getTime();
            entry->length = duration;
            // An end past what the timeline holds stays at its last millisecond.
            entry->end = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(std::uint64_t{entry->start} + duration, KelResourceInfo::kUnset - 1));
            entry->linkedId = current->id;
            entry->name = frameName(msg::kImportedFrameName, pendingName,
                                    std::to_string(static_cast<std::uint16_t>(number + 1)));
            entry->lead = animationLeadOf(*frame);
            entry->data = std::move(frame);
            pool.emplace(entry->id, std::move(entry));
        }
    }
    // The last data packet has no later one to close it, so a missing frame is reported here.
    dropFrameless();
}

}  // namespace kel::forge
