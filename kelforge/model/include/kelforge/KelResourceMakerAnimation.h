#pragma once
// The maker of animations and their frames. Animation content becomes an animation entry; a
// typed request for a placed animation makes one frame entry per frame (spread out where frames
// would overlap, after asking); placed frames become a data packet per animation and a frame-ID
// packet per frame; imported animation packets become the animation and its placed frames again.
// What content it takes and how it writes it are its rules, given at construction: the authoring
// tool takes morph streams only.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kelforge/KelResourceMaker.h"

namespace kel::forge {

class KelDataAnimation;
class KelMakerRegistry;

struct KelAnimationRules {
    // How the frames of a kind of content go into a Kel file.
    enum class Packets {
        DataAndFrameIds,  // a data packet per animation, a frame-ID packet per frame
        ChunkAndTimes,    // one animation chunk per animation, a packet of the frame's time per frame
    };
    // One kind of content the maker takes from a file.
    struct Content {
        std::int32_t kind = 0;          // the animation's kind (KelDataAnimation::kind)
        std::int32_t packetFormat = 0;  // the image format of its animation packets; 0: none
        // Whether bytes are content of this kind for the settings' format version.
        std::function<bool(std::span<const std::uint8_t> bytes, const KelWorkspaceSettings& settings)>
            matches;
        // Prepares a new animation whose storedData and workingData hold the bytes and whose format
        // version is set: its working bytes, frame times, size and lead time. Raises on failure.
        // Empty: KelDataAnimation::constructAnimationBitmaps(true).
        std::function<void(KelDataAnimation& animation)> prepare;
        Packets packets = Packets::DataAndFrameIds;
        // A frame made by a typed request for one frame is centred at position 0.
        bool centreSingleFrames = false;
    };
    // Checked in order; the first that matches takes the bytes. Imported data packets take the
    // kind of the content whose packet format they carry.
    std::vector<Content> contents;
    // How long each frame entry the maker makes stands, in ms, by the target version and the
    // animation's kind.
    std::function<std::uint32_t(int major, int minor, std::int32_t kind)> frameDuration;
    // A frame of an animation after frames of another sends the animation's data again (else
    // only an animation's first frame does).
    bool resendAfterOtherAnimations = true;
    // Frames of a placed animation that have to be spread out are made only after a Yes.
    bool askBeforeSpreading = true;
    // Content whose preparation fails inserts nothing and raises nothing.
    bool dropUnprepared = false;
    // The import's failures: the authoring tool's texts (10141-10145), or the converter's (69064-
    // 69066, and 10142 for an image format), which also refuse an id stored twice.
    enum class ImportTexts { Authoring, Converter };
    ImportTexts importTexts = ImportTexts::Authoring;

    // The authoring tool's rules: "morp" streams (kind 1, packet format 1); frames stand 166 ms
    // for major version 5, else 250 ms.
    static KelAnimationRules authoring();

    // The content converter's preparation of the kinds it cannot prepare itself.
    struct ConverterHooks {
        std::function<void(KelDataAnimation&)> prepareWex;         // a Wex stream ("WEX" and a zero byte)
        std::function<void(KelDataAnimation&)> prepareWexProject;  // a 20-byte-signature project
        std::function<bool(std::span<const std::uint8_t>)> isSvg;
        std::function<void(KelDataAnimation&)> prepareSvg;
    };
    // The content converter's rules: Wex streams and projects (kind KelDataAnimation::kKindWex,
    // packet format 1), morph streams (kind 1, packet format 2, not drawn: no frames),
    // "WPJ2 Document.!" documents (kind 0, no frames) and SVG from 5.30 (kKindSvg, packet format 4,
    // an animation chunk); frames stand frameInterval; no question; failed content is dropped.
    // Hooks left empty prepare nothing.
    static KelAnimationRules converter(ConverterHooks hooks);
    // The converter's frame durations by the converter's own kind numbers (0 none, 1 Wex, 2 morph,
    // 3 SVG): 250 ms for kind 0; 166 ms at major 5, else 250, for kinds 1 and 2; 100 ms for SVG
    // from 5.30, else 250.
    static std::uint32_t frameInterval(int major, int minor, int converterKind);
};

class KelResourceMakerAnimation : public KelResourceMaker {
public:
    KelResourceMakerAnimation(KelMakerRegistry& registry, KelAnimationRules rules);

    // Typed requests (layout type 7 or 8) and content of the rules' kinds, from any version but
    // 2.00.
    bool accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) override;
    // Type 7: the data's 32-bit little-endian word names an animation entry, whose frames are
    // made. Type 8: the first word names the animation, the second a frame number of it. A word
    // that names no entry raises 69007, an entry that is no animation 69061, a frame number
    // outside the animation's frames 69062. Otherwise the content becomes an animation; content
    // the animation cannot be prepared from raises the preparation's error (or, under
    // dropUnprepared, nothing) and inserts nothing.
    void insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                        KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds) override;
    void makeEvents(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                    kel::model::KelFile& kelFile) override;
    // Raises the import texts of the rules and the preparation's errors; entries made before stay.
    void makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack, std::uint32_t totalMs,
                       KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks) override;

    const KelAnimationRules& rules() const { return m_rules; }

private:
    const KelAnimationRules::Content* contentOf(std::span<const std::uint8_t> bytes,
                                                const KelWorkspaceSettings& settings) const;
    // The first content of the kind that has packets.
    const KelAnimationRules::Content* contentOfKind(std::int32_t kind) const;
    void insertFrames(KelResourcePool& pool, const KelPlacementRecord& record,
                      const KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds);
    void insertFrame(KelResourcePool& pool, const KelPlacementRecord& record,
                     const KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds);
    void insertAnimation(KelResourcePool& pool, const KelPlacementRecord& record,
                         const KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds);

    KelMakerRegistry& m_registry;
    KelAnimationRules m_rules;
};

}  // namespace kel::forge
