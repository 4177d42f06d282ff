#pragma once
// The maker of image resources: BMP, PNG, JPEG, TIFF and GIF files become pictures in the one
// encoding the target format version shows (JPEG where allowed, otherwise an 8-bit palette PNG),
// placed pictures become picture packets and clear controls, and imported picture packets
// become pictures again. GIF files are split into one picture per frame by the GIF plug-in.

#include <filesystem>
#include <span>

#include "imagecodec/KelImage.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelResourceMaker.h"

namespace kel::forge {

class KelMakerRegistry;

class KelResourceMakerImage : public KelResourceMaker {
public:
    // detectFormat's codes.
    static constexpr int kNone = 0;
    static constexpr int kBmp = 1;
    static constexpr int kPng = 2;
    static constexpr int kJpeg = 3;
    static constexpr int kTiff = 4;
    static constexpr int kGif = 5;

    explicit KelResourceMakerImage(KelMakerRegistry& registry) : m_registry(registry) {}

    bool accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) override;
    void insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                        KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds) override;
    void makeEvents(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                    kel::model::KelFile& kelFile) override;
    void makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack, std::uint32_t totalMs,
                       KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks) override;

    static int detectFormat(std::span<const std::uint8_t> bytes);

    // Decodes `bytes` (format 1-4), stores them in the encoding the picture's format version
    // shows and gives the picture its display bitmap. A picture the codec or the engines refuse
    // raises 69049 with their text.
    static void preparePicture(KelDataPicture& picture);

    // Builds one picture entry from encoded bytes of a known format and puts it into the pool.
    // A picture whose stored encoding is larger than a picture packet holds raises 69080.
    void makePictureResource(KelResourcePool& pool, const KelPlacementRecord& record,
                             const KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds,
                             std::span<const std::uint8_t> bytes, int format);

    // Where the GIF plug-in is looked for (default: the program's library directory).
    void setGifDecoderDirectory(std::filesystem::path directory) { m_gifDirectory = std::move(directory); }

private:
    static void prepareDecoded(KelDataPicture& picture);
    void insertGif(KelResourcePool& pool, const KelPlacementRecord& record, KelWorkspaceSettings& settings,
                   std::vector<std::uint32_t>& newIds);

    KelMakerRegistry& m_registry;
    std::filesystem::path m_gifDirectory;
};

}  // namespace kel::forge
