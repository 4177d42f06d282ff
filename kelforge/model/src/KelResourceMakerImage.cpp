/*
 * Turns still pictures and GIF frames into picture resources, and converts such resources to and
 * from the picture events of a file's first track. Inserted bytes are recognised by their
 * signature, prepared as a displayable PNG or JPEG, checked for size and only then put in the
 * pool. Reading events back uses the same preparation, so both roads apply the same version rules.
 * Writing and reading mirror each other in time: a packet is sent ahead of the picture's start by
 * its decode time, and reading adds that lead back. Resource ids come from the shared registry.
 */
#include "kelforge/KelResourceMakerImage.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/DynamicLibrary.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelforgedecoders/StillImageDecoder.h"
#include "kelgifdecoder/GifDecoderObject.h"
#include "kelmodel/KelEventPictureCtrl.h"
#include "kelmodel/KelEventPicturePkt.h"

namespace kel::forge {

namespace {

using imagecodec::KelImage;
using imagecodec::KelImageCodec;
using kel::model::KelEventPictureCtrl;
using kel::model::KelEventPicturePkt;

constexpr int kImage = static_cast<int>(KelLayoutType::Image);
constexpr int kImageFrame = static_cast<int>(KelLayoutType::AnimationFrame);
// Reading a file also uses this length, but only until commit sets the real end.
constexpr std::uint32_t kNewPictureLengthMs = 1000;
constexpr int kActionClear = 3;
constexpr int kOperationStore = 2;
constexpr int kOperationReuse = 3;
// Ids run from 0 to 63 and then start again at 0.
constexpr int kPictureIds = 64;
// A pending picture is committed when it starts before the next packet's time plus this.
constexpr std::uint32_t kCommitMarginMs = 5;
constexpr const char* kGifPluginName = "libKelGifDecoder.so";

// The size is tested first, so input shorter than the prefix gives false instead of being read
// past its end.
template <std::size_t N>
bool startsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix) {
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// A negative decode time counts as 0; cast directly, -1 would become a lead of 4294967295 ms.
std::uint32_t leadOf(const KelData& data) {
    return static_cast<std::uint32_t>(std::max(0, data.getDecodeTimeMs()));
}

// Not a plain "at least" test: 4.1 and 5.20 pass, while 4.0 and 5.19 do not, so a JPEG kept for
// 4.1 is converted for 5.0.
bool jpegAllowed(int major, int minor) {
    return (major == 4 && minor >= 1) || (major == 5 && minor >= 20) || major > 5;
}

// Raises 69080 for a picture larger than a picture packet holds, naming it when it has a name.
void checkPacketSize(const KelDataPicture& picture, const std::string& name) {
    // A picture of exactly the limit still fits.
    if (picture.encoded().size() <= KelDataPicture::kMaxEncodedBytes) return;
    const std::string size = std::to_string(picture.encoded().size()) + " bytes as " +
                             (picture.format() == KelDataPicture::kFormatJpeg ? "JPEG" : "PNG");
    throw KelModelError(msg::kPictureTooLarge, (name.empty() ? "" : name + " ") + "(" + size + ")");
}

// Values other than BMP, PNG and JPEG fall through to TIFF, so callers must rule out GIF and kNone
// beforehand, as insertResource does by branching and makeResources by its range check.
KelImageCodec codecOf(int format) {
    switch (format) {
        case KelResourceMakerImage::kBmp:
            return KelImageCodec::Bmp;
        case KelResourceMakerImage::kPng:
            return KelImageCodec::Png;
        case KelResourceMakerImage::kJpeg:
            return KelImageCodec::Jpeg;
        default:
            return KelImageCodec::Tiff;
    }
}

}  // namespace

// Looks only at the leading bytes, so a match does not prove that the picture can be decoded;
// preparePicture finds that out later. Empty or unrecognised input gives kNone.
int KelResourceMakerImage::detectFormat(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr std::array<std::uint8_t, 11> jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10,
                                                          'J',  'F',  'I',  'F',  0x00};
    // A camera's picture: SOI, then an APP1 segment of any length holding "Exif" and two zeros.
    static constexpr std::array<std::uint8_t, 4> app1 = {0xFF, 0xD8, 0xFF, 0xE1};
    static constexpr std::array<std::uint8_t, 6> exif = {'E', 'x', 'i', 'f', 0x00, 0x00};
    static constexpr std::array<std::uint8_t, 3> soi = {0xFF, 0xD8, 0xFF};
    static constexpr std::array<std::uint8_t, 2> bmp = {'B', 'M'};
    static constexpr std::array<std::uint8_t, 4> tiffLittle = {'I', 'I', '*', 0};
    static constexpr std::array<std::uint8_t, 4> tiffBig = {'M', 'M', 0, '*'};
    static constexpr std::array<std::uint8_t, 4> gif = {'G', 'I', 'F', '8'};
    if (startsWith(bytes, png)) return kPng;
    if (startsWith(bytes, jfif)) return kJpeg;
    // "Exif" starts at offset 6, after two bytes each for SOI, the APP1 marker and the segment
    // length; with its six bytes that makes the 12 required here.
    if (startsWith(bytes, app1) && bytes.size() >= 12 &&
        std::equal(exif.begin(), exif.end(), bytes.begin() + 6))
        return kJpeg;
    // The prefix covers three bytes only, so the size test is what makes reading bytes[3] valid.
    if (startsWith(bytes, soi) && bytes.size() >= 4) {
        // No APPn segment: the tables, a frame header or a comment come first.
        const std::uint8_t marker = bytes[3];
        if (marker == 0xDB || marker == 0xC4 || marker == 0xDD || marker == 0xFE ||
            (marker >= 0xC0 && marker <= 0xC2))
            return kJpeg;
    }
    if (startsWith(bytes, bmp)) return kBmp;
    if (startsWith(bytes, tiffLittle) || startsWith(bytes, tiffBig)) return kTiff;
    // Four characters are enough to match both GIF87a and GIF89a.
    if (startsWith(bytes, gif)) return kGif;
    return kNone;
}

// An id takes precedence over data: a record with an id is judged by its type alone, and its bytes
// are not looked at.
bool KelResourceMakerImage::accepts(const KelPlacementRecord& record, const KelWorkspaceSettings&) {
    if (record.flags & KelPlacementRecord::kIdSet)
        return (record.flags & KelPlacementRecord::kTypeSet) && record.type == kImage;
    return (record.flags & KelPlacementRecord::kDataSet) && detectFormat(record.data) != kNone;
}

// Ids of new resources are appended to newIds. Data of no known format adds nothing and raises no
// error.
void KelResourceMakerImage::insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                                           KelWorkspaceSettings& settings,
                                           std::vector<std::uint32_t>& newIds) {
    if (record.flags & KelPlacementRecord::kIdSet) {
        duplicateEntry(pool, record.id, {kImage}, m_registry, newIds);
        return;
    }
    const int format = detectFormat(record.data);
    if (format == kGif) {
        insertGif(pool, record, settings, newIds);
    } else if (format != kNone) {
        makePictureResource(pool, record, settings, newIds, record.data, format);
    }
}

// Steps that can refuse the picture come before the pool is touched and before an id is drawn, so
// a refused picture leaves no entry and uses up no id.
void KelResourceMakerImage::makePictureResource(KelResourcePool& pool, const KelPlacementRecord& record,
                                                const KelWorkspaceSettings& settings,
                                                std::vector<std::uint32_t>& newIds,
                                                std::span<const std::uint8_t> bytes, int format) {
    auto picture = std::make_unique<KelDataPicture>();
    picture->setEncoded(Bytes(bytes.begin(), bytes.end()), format);
    // Must precede preparePicture, which reads the version to decide whether a JPEG may stay one.
    picture->setFormatVersion(settings.majorVersion, settings.minorVersion);
    preparePicture(*picture);
    // A picture is sent whole in one packet: one that cannot be sent is refused here, before
    // it reaches the pool.
    checkPacketSize(*picture, (record.flags & KelPlacementRecord::kNameSet) ? record.name : "");
    auto entry = std::make_unique<KelResourceInfo>();
    entry->type = kImage;
    entry->channel = 0;
    entry->length = kNewPictureLengthMs;
    // The running number is drawn only when the record has no name, so named pictures leave no
    // gaps in the numbering.
    entry->name = (record.flags & KelPlacementRecord::kNameSet)
                      ? record.name
                      : formatModelText(msg::kImageName, std::to_string(nextName()));
    // Read while picture still owns the data; it is moved into the entry below.
    entry->lead = leadOf(*picture);
    picture->hAlign = 2;
    picture->vAlign = 2;
    picture->hOffset = 0;
    picture->vOffset = 0;
    picture->clearAtEnd = false;
    entry->data = std::move(picture);
    entry->id = m_registry.nextResourceId();
    // Copied because the entry is moved into the pool on the next line, while newIds still needs
    // the id.
    const std::uint32_t id = entry->id;
    pool.emplace(id, std::move(entry));
    newIds.push_back(id);
}

// Gives callers one kind of error for bad picture data. A KelModelError, such as the one for a
// progressive JPEG, passes unchanged, while another runtime_error becomes kPictureNotDecodable
// with its text kept.
void KelResourceMakerImage::preparePicture(KelDataPicture& picture) {
    try {
        prepareDecoded(picture);
    } catch (const KelModelError&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw KelModelError(msg::kPictureNotDecodable, e.what());
    }
}

// Leaves the picture in one of two states: a JPEG with its bytes untouched, where the version
// allows it, or a PNG made from the decoded image. The format may therefore differ from the one
// passed in, and the bitmap is built from the bytes that are stored.
void KelResourceMakerImage::prepareDecoded(KelDataPicture& picture) {
    const int format = picture.format();
    // A copy, because setEncoded below replaces the bytes that picture holds.
    const Bytes bytes(picture.encoded().begin(), picture.encoded().end());
    KelImage image(24, 1, 1);
    image.load(codecOf(format), bytes);
    if (format == kJpeg && jpegAllowed(picture.majorVersion, picture.minorVersion)) {
        KelImage shown(24, 1, 1);
        makeBitmap(shown, bytes, kPictureKindJpeg);
        // Refused for major version 4 only. In 4.1 a progressive JPEG raises the error, in 5.20 it
        // is kept, and in 4.0 it never gets here and is converted to PNG.
        if (picture.majorVersion == 4 && isProgressiveJpeg(bytes, kPictureKindJpeg))
            throw KelModelError(msg::kProgressiveJpeg);
        picture.setEncoded(bytes, kJpeg);
        picture.setBitmap(shown);
        return;
    }
    if (image.bitsPerPixel() != 8) image.quantize(false);
    Bytes png;
    image.save(KelImageCodec::Png, png);
    if (png.empty()) png = bytes;
    KelImage shown(24, 1, 1);
    // Built before png is moved into the picture below.
    makeBitmap(shown, png, kPictureKindPng);
    picture.setEncoded(std::move(png), kPng);
    picture.setBitmap(shown);
}

// Decoding is done by a plug-in loaded at run time. If the library or one of its entry points is
// missing, the user is notified and nothing is inserted, without an exception. Each frame becomes
// a separate picture resource; frames share the record's name if it has one, and are numbered
// otherwise.
void KelResourceMakerImage::insertGif(KelResourcePool& pool, const KelPlacementRecord& record,
                                      KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds) {
    // Every frame is as large as the GIF's screen, known from its header: a screen larger than a
    // picture may be is refused before any frame is drawn.
    if (record.data.size() >= 10) {
        try {
            checkPictureSides(record.data[6] | record.data[7] << 8, record.data[8] | record.data[9] << 8);
        } catch (const std::runtime_error& e) {
            throw KelModelError(msg::kPictureNotDecodable, e.what());
        }
    }
    ModelReporter* reporter = m_registry.reporter();
    const auto notify = [&](std::uint32_t id) {
        if (reporter) reporter->notify(id, modelText(id));
    };
    // A configured directory replaces the default one; the two are not searched in turn.
    const std::filesystem::path directory =
        m_gifDirectory.empty() ? kel::base::DynamicLibrary::libraryDirectory() : m_gifDirectory;
    // Held until the function ends, because the decoder and both entry points are code of this
    // library.
    const auto library = kel::base::DynamicLibrary::load(directory / kGifPluginName);
    if (!library) {
        notify(msg::kGifDecoderMissing);
        return;
    }
    auto* getDecoder = library->entry<KelGifGetDecoder>("getDecoder");
    auto* freeDecoder = library->entry<KelGifFreeDecoder>("freeDecoder");
    if (!getDecoder || !freeDecoder) {
        notify(msg::kGifDecoderInterface);
        return;
    }
    kel::gifdecoder::GifDecoderObject* decoder = getDecoder();
    if (!decoder) return;
    // The frames are collected first and made into pictures once the plug-in has returned, so
    // that no error of ours passes through it.
    std::vector<Bytes> frames;
    // The lambda captures nothing and reaches frames through the context pointer. Each frame is
    // copied.
    decoder->decode(
        [](void* context, const std::uint8_t* frame, std::size_t length) -> void* {
            static_cast<std::vector<Bytes>*>(context)->emplace_back(frame, frame + length);
            return context;
        },
        record.data.data(), record.data.size(), &frames);
    // Released through the plug-in's own function, and before the loop below, where an exception
    // would skip it.
    freeDecoder(decoder);
    for (const Bytes& frame : frames) makePictureResource(pool, record, settings, newIds, frame, kPng);
}

// Takes the row in playing order, since the picture that follows an entry is looked up by
// position. Identical bytes are sent once and then referred to by id for as long as that id still
// holds them.
void KelResourceMakerImage::makeEvents(const std::vector<const KelResourceInfo*>& row,
                                       const KelWorkspaceSettings&, kel::model::KelFile& kelFile) {
    if (kelFile.tracks.empty()) kelFile.tracks.resize(1);
    auto& track = kelFile.tracks[0];
    auto first = std::make_unique<KelEventPictureCtrl>();
    first->setAction(kActionClear);
    first->setTime(0);
    track.push_back(std::move(first));
    // Bytes sent in this file under each picture id; an id sent again no longer shows the
    // bytes it showed before.
    std::map<Bytes, int> idOfBytes;
    // Points at the keys of idOfBytes, which a std::map keeps in place until they are erased. The
    // two must change together, or an id would be reused for bytes it no longer holds.
    std::array<const Bytes*, kPictureIds> bytesOfId{};
    int nextId = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const KelResourceInfo& entry = *row[i];
        if (entry.type != kImage) continue;
        const auto* picture = dynamic_cast<const KelDataPicture*>(entry.data.get());
        if (!picture) continue;
        const std::uint32_t lead = leadOf(*picture);
        auto packet = std::make_unique<KelEventPicturePkt>();
        // A picture that starts before its lead time is sent at the start of the file.
        packet->setTime(entry.start > lead ? entry.start - lead : 0);
        packet->setDecodeTime(lead);
        packet->setHorizAlign(picture->hAlign);
        if (picture->hAlign == KelEventPicturePkt::kAlignPosition) packet->setHorizPosition(picture->hOffset);
        packet->setVertAlign(picture->vAlign);
        if (picture->vAlign == KelEventPicturePkt::kAlignPosition) packet->setVertPosition(picture->vOffset);
        packet->setFormat(picture->format());
        Bytes bytes(picture->encoded().begin(), picture->encoded().end());
        // Compares contents, not resources: two entries with equal bytes share one id, and the
        // second packet carries its own placement but no image data.
        const auto sent = idOfBytes.find(bytes);
        if (sent != idOfBytes.end()) {
            packet->setOperation(kOperationReuse);
            packet->setPictureId(sent->second);
        } else {
            // A picture that came by another road than insertion (a workspace, a conversion).
            checkPacketSize(*picture, entry.name);
            const int id = nextId;
            // The 65th distinct picture gets id 0 again. The bytes first sent under 0 are then
            // forgotten below, so if they return they are stored anew.
            nextId = (nextId + 1) % kPictureIds;
            if (bytesOfId[static_cast<std::size_t>(id)])
                idOfBytes.erase(*bytesOfId[static_cast<std::size_t>(id)]);
            // Has to come before bytes is moved into the map.
            packet->setImageData(bytes);
            packet->setOperation(kOperationStore);
            packet->setPictureId(id);
            bytesOfId[static_cast<std::size_t>(id)] = &idOfBytes.emplace(std::move(bytes), id).first->first;
        }
        track.push_back(std::move(packet));
        if (!picture->clearAtEnd) continue;
        const KelResourceInfo* next = nullptr;
        // Animation frames count as the next picture too, although this method writes no packets
        // for them.
        for (std::size_t j = i + 1; j < row.size() && !next; ++j)
            if (row[j]->type == kImage || row[j]->type == kImageFrame) next = row[j];
        bool clear = next == nullptr;
        if (next) {
            const std::uint32_t nextLead = next->data ? leadOf(*next->data) : 0;
            // Signed, because the next picture may start before its lead: start 100 with lead 300
            // gives -200, which unsigned arithmetic would turn into a huge time.
            const std::int64_t nextSent = static_cast<std::int64_t>(next->start) - nextLead;
            // With an end of 5000 and a next start of 5200, a lead of 100 means sending at 5100,
            // so a clear is written. A lead of 300 means sending at 4900, and a clear at 5000
            // would then hit the new picture: makeResources, reading in time order, would discard
            // it.
            clear = nextSent >= static_cast<std::int64_t>(entry.end);
        }
        if (clear) {
            auto control = std::make_unique<KelEventPictureCtrl>();
            control->setAction(kActionClear);
            control->setTime(entry.end);
            track.push_back(std::move(control));
        }
    }
}

// A packet does not say how long its picture stays, so each picture waits in pending until a
// clear, the next packet or the end of the file settles its end. At most one picture waits at a
// time.
void KelResourceMakerImage::makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack,
                                          std::uint32_t totalMs, KelWorkspaceSettings& settings,
                                          const kel::model::KelChunkList&) {
    if (eventsByTrack.empty()) return;
    ModelReporter* reporter = m_registry.reporter();
    std::unique_ptr<KelResourceInfo> pending;
    // The latest bytes stored under each id, which later reuse packets refer to.
    std::map<int, Bytes> bytesOfId;

    // Needs a pending picture and leaves none behind. An end before the start is raised to it,
    // giving length 0. Ids are drawn here, so discarded pictures use none.
    const auto commit = [&](std::uint32_t end) {
        pending->end = std::max(end, pending->start);
        pending->length = pending->end - pending->start;
        pending->id = m_registry.nextResourceId();
        const std::uint32_t id = pending->id;
        pool.emplace(id, std::move(pending));
    };
    const auto discard = [&] {
        if (reporter)
            reporter->log(
                msg::kPictureDiscarded,
                formatModelText(msg::kPictureDiscarded, std::to_string(m_registry.peekNextResourceId())));
        pending.reset();
    };

    for (const kel::model::KelEvent* event : eventsByTrack.front()) {
        const std::uint32_t time = event->getTime();
        if (const auto* control = dynamic_cast<const KelEventPictureCtrl*>(event)) {
            if (control->getAction() != kActionClear) continue;
            if (!pending) {
                if (reporter)
                    reporter->log(msg::kPictureClearWithoutPacket,
                                  modelText(msg::kPictureClearWithoutPacket));
            } else if (pending->start < time) {
                static_cast<KelDataPicture&>(*pending->data).clearAtEnd = true;
                commit(time);
            } else {
                discard();
            }
            continue;
        }
        const auto* packet = dynamic_cast<const KelEventPicturePkt*>(event);
        if (!packet) continue;
        const auto isAlign = [](int value) { return value >= 1 && value <= 4; };
        const int format = packet->getFormat();
        // Bad formats and alignments end the whole read with an error instead of skipping the
        // packet.
        if (format < 1 || format > 3) throw KelModelError(msg::kPictureBadFormat);
        if (!isAlign(packet->getHorizAlign())) throw KelModelError(msg::kPictureBadHorizAlign);
        if (!isAlign(packet->getVertAlign())) throw KelModelError(msg::kPictureBadVertAlign);
        // Operations other than reuse are treated as a store and replace what the id held before.
        if (packet->getOperation() != kOperationReuse) {
            Bytes data;
            packet->getImageData(data);
            bytesOfId[packet->getPictureId()] = std::move(data);
        }
        auto picture = std::make_unique<KelDataPicture>();
        const auto stored = bytesOfId.find(packet->getPictureId());
        // A reuse of an id that was never stored gives empty bytes, which still go through
        // preparePicture.
        picture->setEncoded(stored != bytesOfId.end() ? stored->second : Bytes{}, format);
        picture->hAlign = packet->getHorizAlign();
        picture->vAlign = packet->getVertAlign();
        if (picture->hAlign == KelEventPicturePkt::kAlignPosition)
            picture->hOffset = packet->getHorizPosition();
        if (picture->vAlign == KelEventPicturePkt::kAlignPosition)
            picture->vOffset = packet->getVertPosition();
        picture->clearAtEnd = false;
        picture->setFormatVersion(settings.majorVersion, settings.minorVersion);
        preparePicture(*picture);
        // Undoes the shift made by makeEvents: a packet at 300 with a lead of 200 starts at 500.
        // The lead is taken from the prepared picture, not from the packet's decode time.
        const std::uint32_t start = time + leadOf(*picture);
        if (pending) {
            // With a new packet at 1000, a picture starting at 1004 is kept and ends where the new
            // one starts; one starting at 1005 is discarded as replaced before it was shown.
            if (pending->start < time + kCommitMarginMs)
                commit(start);
            else
                discard();
        }
        pending = std::make_unique<KelResourceInfo>();
        pending->type = kImage;
        pending->channel = 0;
        pending->placed = true;
        pending->start = start;
        pending->length = kNewPictureLengthMs;
        // Provisional, like the length; commit overwrites both.
        pending->end = start + kNewPictureLengthMs;
        pending->name = formatModelText(msg::kImageName, std::to_string(nextName()));
        pending->lead = leadOf(*picture);
        pending->data = std::move(picture);
    }
    // The last picture lasts until the end of the file, unless it would start only there or later.
    if (pending) {
        if (pending->start < totalMs)
            commit(totalMs);
        else
            discard();
    }
}

}  // namespace kel::forge
