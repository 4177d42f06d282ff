// The document's conversions of a workspace to another Kel format version or another
// waveform audio format: the resources the target cannot carry are re-encoded, changed or
// taken off the layout. The settings and the version identifier change only after every
// resource has been converted, so that a failing codec leaves the workspace at its old
// version; what was converted before the failure still fits the old version, because every
// step only narrows what the resources use.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelResourceInfo.h"
#include "kelforge/ModelError.h"
#include "kelforgedoc/KelHints.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelmodel/KelEvent.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventFinePitchBend.h"

namespace kel::forge::doc {

namespace {

using kel::model::KelEvent;
using kel::model::KelEventChannelChange;
using kel::model::KelEventFinePitchBend;
using kel::model::KelTrack;

constexpr std::uint32_t kNoMessageId = 0;
constexpr std::uint32_t kPitchBendSaturated = 60010;
constexpr std::uint32_t kAacConflict = 60101;
constexpr const char* kAacConflictText =
    "ERROR: In this version of Kelforge, AAC files must be used without any additional audio (MIDI, ADPCM, "
    "DWA).";
constexpr const char* kPitchBendSaturatedText =
    "WARNING: One or more pitch bend MIDI commands saturated at the limits possible for this earlier "
    "version of Kel!";

constexpr std::uint32_t kAnimationMovedForward = 60007;
constexpr const char* kAnimationMovedForwardText =
    "WARNING: The new animation data requires more decode time than the previous version, and this "
    "resulted in overlap between the animation decode time and a previous image decode time.  As a result, "
    "the animation frames have had to be moved forward by %.3lf seconds to prevent the overlap.  "
    "Resynchronization of animation with other media may be required!";
constexpr std::uint32_t kAnimationFramesShifted = 60008;
constexpr const char* kAnimationFramesShiftedText =
    "WARNING: As the animation frames were moved to prevent overlap of the animation decode time with an "
    "image decode time, some of the frames collided with other objects in the timeline.  As a result, these "
    "frames have been shifted even more, changing the relative timing between frames.  Please carefully "
    "review the timing of animation frames and correct as necessary.";

// An event's type is kTypeChannelChange1 plus its change type minus one, so change type 2 has
// offset 1 and change type 7 has offset 6. kCoarseBendType is the bare change type, because
// setChannelChangeType takes that number and not the event type.
constexpr int kBankChange = KelEvent::kTypeChannelChange1 + 1;  // change type 2
constexpr int kBendFactor = KelEvent::kTypeChannelChange1 + 6;  // change type 7
constexpr int kCoarseBendType = 5;                              // change type of the coarse bend
constexpr std::int32_t kPictureJpeg = 3;

constexpr auto kMidi = static_cast<std::int32_t>(KelLayoutType::Midi);
constexpr auto kImage = static_cast<std::int32_t>(KelLayoutType::Image);
constexpr auto kWave = static_cast<std::int32_t>(KelLayoutType::Wave);
constexpr auto kFrame = static_cast<std::int32_t>(KelLayoutType::AnimationFrame);

// The major number decides first: 4.90 and 5.10 are both below 5.20, while 5.20 itself is not.
// Minors are compared as whole numbers, so 5.20 has to arrive as minor 20, not 2.
bool below(int major, int minor, int atMajor, int atMinor) {
    return major < atMajor || (major == atMajor && minor < atMinor);
}

// Takes the event at index out of the track; its delta ticks go to the next event, so
// that every later event keeps its time.
void eraseEvent(KelTrack& track, std::size_t index) {
    // With deltas 10, 5 and 20, taking out the second event leaves 10 and 25, so the last one
    // stays at tick 35. The last event of a track has no successor, and its delta goes with it.
    const int delta = track[index]->getDeltaTime();
    if (index + 1 < track.size() && delta > 0)
        track[index + 1]->setDeltaTime(track[index + 1]->getDeltaTime() + delta);
    track.erase(track.begin() + static_cast<std::ptrdiff_t>(index));
}

// Maps the bank values of every bank-change event of song; true when one changed.
template <typename Map>
bool mapBanks(KelDataVorsyn& song, Map map) {
    bool changed = false;
    for (KelTrack& track : song.tracks)
        for (auto& event : track) {
            // This test is what allows the static_cast below, which makes no check of its own.
            if (event->getType() != kBankChange) continue;
            auto& bank = static_cast<KelEventChannelChange&>(*event);
            const int value = map(bank.getValue());
            // Only a real difference counts as a change, so songs whose banks already fit are not
            // reported to the views.
            if (value == bank.getValue()) continue;
            bank.setValue(value);
            changed = true;
        }
    return changed;
}

// Banks without a case pass through. No result is itself a case, here or in
// polyphonyBankToQuality, so mapping a song a second time changes nothing more.
int dlsBankToGm(int bank) {
    switch (bank) {
        case 6:
            return 4;
        case 7:
            return 5;
        case 61:
            return 62;
        default:
            return bank;
    }
}

int polyphonyBankToQuality(int bank) {
    switch (bank) {
        case 2:
            return 4;
        case 3:
            return 5;
        case 63:
            return 62;
        default:
            return bank;
    }
}

// The index moves on only when the event stays. After an erase the next event sits at the same
// index, and stepping on would miss the second of two such events in a row.
bool removeMasterBalance(KelDataVorsyn& song) {
    bool changed = false;
    for (KelTrack& track : song.tracks)
        for (std::size_t i = 0; i < track.size();) {
            if (track[i]->getType() == KelEvent::kTypeMasterBalance) {
                eraseEvent(track, i);
                changed = true;
            } else {
                ++i;
            }
        }
    return changed;
}

// clamp(y): 0 below -32, y + 32 from -32 to 31, 63 from 32 on.
int coarseBend(int y, bool& saturated) {
    // The flag is raised but never cleared here, so one flag passed through all songs tells at the
    // end whether any bend was cut off, and the warning appears once.
    if (y < -32) {
        saturated = true;
        return 0;
    }
    if (y >= 32) {
        saturated = true;
        return 63;
    }
    return y + 32;
}

// Fine pitch bends become coarse ones scaled by the channel's bend factor; the factor
// events go. Each track starts with factor 1 on its four channels.
bool coarsenPitchBends(KelDataVorsyn& song, bool& saturated) {
    bool changed = false;
    for (KelTrack& track : song.tracks) {
        // Made anew for each track, so a factor event in one track has no effect on the bends of
        // another.
        std::array<int, 4> factor{1, 1, 1, 1};
        for (std::size_t i = 0; i < track.size();) {
            KelEvent& event = *track[i];
            if (event.getType() == kBendFactor) {
                const auto& change = static_cast<const KelEventChannelChange&>(event);
                // Half the event's value, so 24 gives factor 12. It applies to the fine bends that
                // follow on this channel in this track, which is why factors and bends are handled
                // in a single pass in event order. The mask keeps the index within the four
                // entries.
                factor[static_cast<std::size_t>(change.getChannel() & 3)] = change.getValue() >> 1;
                eraseEvent(track, i);
                changed = true;
                continue;
            }
            if (event.getType() == KelEvent::kTypeFinePitchBend) {
                const auto& fine = static_cast<const KelEventFinePitchBend&>(event);
                const int channel = fine.getChannel() & 3;
                // A bend of 4480 gives 35, which is 3 above the middle of 32. With factor 2 that
                // becomes 6 and the coarse value is 38; with factor 12 it becomes 36, which is
                // past the limit, so 63 is stored and the flag is raised.
                const int shifted = static_cast<int>(static_cast<unsigned>(fine.getBend()) >> 7);
                auto coarse = std::make_unique<KelEventChannelChange>();
                coarse->setChannelChangeType(kCoarseBendType);
                coarse->setChannel(channel);
                coarse->setValue(
                    coarseBend((shifted - 32) * factor[static_cast<std::size_t>(channel)], saturated));
                // The delta is taken over before the assignment below destroys the old event, to
                // which both event and fine still refer.
                coarse->setDeltaTime(event.getDeltaTime());
                track[i] = std::move(coarse);
                changed = true;
            }
            ++i;
        }
    }
    return changed;
}

// Runs operation; a standard exception becomes an error box and false.
template <typename Operation>
bool showingErrors(DocumentUi& ui, Operation operation) {
    // KelModelError is caught first because it brings a message id, which the general handler has
    // to replace by kNoMessageId. What the operation did before it threw is not undone here.
    try {
        return operation();
    } catch (const KelModelError& error) {
        ui.messageBox(error.messageId(), error.what(), MessageIcon::Error, MessageButtons::Ok);
    } catch (const std::exception& error) {
        ui.messageBox(kNoMessageId, error.what(), MessageIcon::Error, MessageButtons::Ok);
    }
    return false;
}

void addOnce(std::vector<std::uint32_t>& ids, std::uint32_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

}  // namespace

// Re-encodes one clip by way of PCM in the given format and rate. A placed clip is not given its
// new length here: a record for it is added to moves, and the caller must hand these to
// moveRecoded once its walk over the pool is done, so that the layout can check the new length
// against its neighbours.
void KelMixerDoc::recodeAudio(KelResourceInfo& entry, KelDataAudio& audio, std::int32_t format,
                              std::int32_t rate, std::vector<KelPlacementRecord>& moves) {
    // All codec work happens on a copy, so an exception from decoding, resampling or encoding
    // leaves the clip and its entry untouched.
    KelDataAudio work(audio);
    // A speech source is decoded at 8000 with the block size from the workspace settings, whatever
    // the clip itself has stored.
    if (work.format == KelDataAudio::kFormatSpeech) {
        work.rate = 8000;
        work.blockAlign = m_settings->audioBlockSize;
    }
    work.decodeToPcm();
    // From here on the samples are what the target format is made from (an AAC stream is not
    // resampled as AAC).
    work.format = format;
    work.resample(rate, true, &m_ui);
    if (format == KelDataAudio::kFormatSpeech)
        work.encodeDwa();
    else
        work.encodeAdpcm();
    work.pcm.clear();
    work.hasPcm = false;
    // From here on the results go into the real clip. The duration and the decode time below are
    // asked from it, so these four fields have to be set first.
    audio.encoded = std::move(work.encoded);
    audio.format = work.format;
    audio.rate = work.rate;
    audio.blockAlign = work.blockAlign;
    const auto duration = static_cast<std::uint32_t>(audio.getDurationMs());
    entry.lead = static_cast<std::uint32_t>(audio.getDecodeTimeMs());
    m_layout->leadChanged(entry);
    // An unplaced clip has no neighbours on the timeline, so its length can be set directly.
    if (!entry.placed) {
        entry.length = duration;
        return;
    }
    KelPlacementRecord record;
    record.flags =
        KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
    record.id = entry.id;
    record.start = entry.start;
    record.length = duration;
    moves.push_back(record);
}

// Applies the lengths collected by recodeAudio in one layout call and tells the views about tracks
// that came into use or became empty. The ids the layout touched are merged into changed, so a
// clip that was both re-encoded and moved is reported once, in the caller's final hint. With no
// moves nothing is sent.
void KelMixerDoc::moveRecoded(std::vector<KelPlacementRecord> moves, std::vector<std::uint32_t>& changed) {
    if (moves.empty()) return;
    KelLayoutOutputs out;
    std::vector<std::uint32_t> changedIds;
    m_layout->moveResources(std::move(moves), changedIds, out, true);
    for (auto id : out.changed) addOnce(changed, id);
    for (auto id : changedIds) addOnce(changed, id);
    refreshContentLength();
    if (!out.usedTracks.empty()) sendTracks(HintCode::HINT_TRACKS_ADDED, out.usedTracks);
    if (!out.emptiedTracks.empty()) sendTracks(HintCode::HINT_TRACKS_REMOVED, out.emptiedTracks);
}

// First finds out what the target version lacks, then converts songs and audio, then pictures, and
// only collects the ids of what has to go. Clips are moved after the walk over the pool, pictures
// are placed again after that, and the removals come last. Exceptions from the codecs pass through
// to setFormatVersion, which shows them.
void KelMixerDoc::convertFormatVersion(int major, int minor) {
    std::vector<std::uint32_t> removal;
    std::vector<std::uint32_t> changed;
    std::vector<KelPlacementRecord> moves;
    bool saturated = false;
    const bool noDls = below(major, minor, 5, 30);
    const bool noAac = below(major, minor, 5, 20);
    // Not a simple limit: 4.1 carries JPEG, but 4.0, 5.0 and 5.10 do not, and 5.20 does again. A
    // single below() call cannot express this.
    const bool noJpeg = major < 4 || (major == 4 && minor == 0) || (major == 5 && minor < 20);
    const bool noAdpcm32k = major < 5;
    const bool noAdpcm = major < 4;
    // Of the versions up to 2, only 2.1 keeps audio and animation; 2.0 loses them like major 1.
    const bool noTimedMedia = major < 2 || (major == 2 && minor != 1);

    for (auto& [id, entry] : m_layout->getResourcePool()) {
        if (entry->data) entry->data->setFormatVersion(major, minor);
        if (entry->type == kMidi) {
            auto* song = dynamic_cast<KelDataVorsyn*>(entry->data.get());
            if (!song) continue;
            bool songChanged = false;
            if (noDls) {
                // The entries are looked at before they are cleared; afterwards the song could no
                // longer tell that it had any.
                songChanged |= !song->dlsEntries.empty();
                song->dlsEntries.clear();
                songChanged |= mapBanks(*song, dlsBankToGm);
            }
            if (noAdpcm32k) songChanged |= removeMasterBalance(*song);
            if (noAdpcm) songChanged |= coarsenPitchBends(*song, saturated);
            if (songChanged) addOnce(changed, id);
        } else if (entry->type == kWave) {
            auto* audio = dynamic_cast<KelDataAudio*>(entry->data.get());
            if (!audio) continue;
            // The order of the branches matters, since a target below 4 also sets noAdpcm32k. An
            // ADPCM clip at 32000 becomes speech at 8000 for version 3.0, but stays ADPCM at 16000
            // for version 4.0. AAC is not re-encoded here, only marked for removal.
            if (noAac && audio->format == KelDataAudio::kFormatAac) {
                addOnce(removal, id);
            } else if (noAdpcm && audio->format == KelDataAudio::kFormatAdpcm) {
                recodeAudio(*entry, *audio, KelDataAudio::kFormatSpeech, 8000, moves);
                addOnce(changed, id);
            } else if (noAdpcm32k && audio->format == KelDataAudio::kFormatAdpcm && audio->rate == 32000) {
                recodeAudio(*entry, *audio, KelDataAudio::kFormatAdpcm, 16000, moves);
                addOnce(changed, id);
            }
        }
    }
    if (noJpeg) {
        // Has to come before the call below, which reads this setting and makes palette bitmaps
        // when it is 4.
        if (m_settings->bitmapEncoding == 2) m_settings->bitmapEncoding = 4;
        convertJpegPictures(major, minor, removal, changed);
    }
    if (noTimedMedia) {
        for (const auto& [id, entry] : m_layout->getResourcePool()) {
            const auto type = static_cast<KelLayoutType>(entry->type);
            if (type == KelLayoutType::Wave || type == KelLayoutType::Animation ||
                type == KelLayoutType::AnimationFrame || type == KelLayoutType::Loops) {
                // The walk above may already have re-encoded this resource. Its id leaves changed
                // and its record leaves moves, so that the layout does not make room for something
                // about to be taken off.
                addOnce(removal, id);
                changed.erase(std::remove(changed.begin(), changed.end(), id), changed.end());
                // A structured binding cannot be captured by every compiler the suite builds with.
                const auto removed = id;
                moves.erase(std::remove_if(moves.begin(), moves.end(),
                                           [removed](const auto& r) { return r.id == removed; }),
                            moves.end());
            }
        }
    }
    moveRecoded(std::move(moves), changed);
    // Below 5 the pictures' decode times grow: the layout checks them anew.
    bool replaced = true;
    if (noAdpcm32k) {
        // Pictures marked for removal have to leave the layout first, because replacePictures
        // takes up every picture that is still placed and would put them back.
        for (const auto id : removal)
            if (m_layout->findPoolEntry(id).placed && m_layout->findPoolEntry(id).type == kImage)
                removeFromLayout(id);
        replaced = replacePictures(major, minor);
    }

    // The workspace now fits the version: its settings follow.
    m_settings->setAudioRateForMajor(major);
    if (noAac) {
        // The workspace settings and the file properties each hold a wave format. Both are taken
        // from 2 to 1, so that neither still names AAC.
        if (m_settings->waveFormat == 2) m_settings->waveFormat = 1;
        KelFileProperties properties = m_layout->getFileProperties();
        if (properties.waveFormat == 2) {
            properties.waveFormat = 1;
            m_layout->setFileProperties(properties);
        }
    }

    if (saturated)
        m_ui.messageBox(kPitchBendSaturated, kPitchBendSaturatedText, MessageIcon::Warning,
                        MessageButtons::Ok);
    // Also called with an empty list when a picture found no place, because removeForVersion
    // clears the layout's history as well.
    if (!removal.empty() || !replaced) removeForVersion(removal);
    refreshContentLength();
    sendIds(HintCode::HINT_RESOURCES_CHANGED, changed);
}

// Turns each JPEG picture into a bitmap in place. One that the layout refuses is added to removal
// and named in the log, but stays placed for now: taking it off is the caller's part.
void KelMixerDoc::convertJpegPictures(int major, int minor, std::vector<std::uint32_t>& removal,
                                      std::vector<std::uint32_t>& changed) {
    const bool palette = m_settings->bitmapEncoding == 4;
    for (const auto& [id, entry] : m_layout->getResourcePool()) {
        const auto* picture = dynamic_cast<const KelDataPicture*>(entry->data.get());
        if (entry->type != kImage || !picture || picture->format() != kPictureJpeg) continue;
        if (m_layout->convertJpegToBitmap(id, palette)) {
            addOnce(changed, id);
            continue;
        }
        addOnce(removal, id);
        m_ui.appendLog(kNoMessageId, "JPEG picture too large as a bitmap, taken off the layout for Kel " +
                                         std::to_string(major) + "." + std::to_string(minor) + ": " +
                                         entry->name);
    }
}

// Gives every placed picture the decode lead of the new version and places it again at its old
// start and length. Returns false when at least one found no place; that picture then stays in the
// pool without being on the layout. With no placed pictures the result is true.
bool KelMixerDoc::replacePictures(int major, int minor) {
    std::vector<std::uint32_t> ids;
    std::vector<KelPlacementRecord> places;
    for (auto& [id, entry] : m_layout->getResourcePool()) {
        if (entry->type != kImage || !entry->placed || !entry->data) continue;
        // The version is set before the decode time is asked, because the decode time depends on
        // it. A negative time counts as 0, as the lead is unsigned.
        entry->data->setFormatVersion(major, minor);
        entry->lead = static_cast<std::uint32_t>(std::max(0, entry->data->getDecodeTimeMs()));
        m_layout->leadChanged(*entry);
        KelPlacementRecord record;
        record.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        record.id = id;
        record.start = entry->start;
        record.length = entry->end - entry->start;
        ids.push_back(id);
        places.push_back(record);
    }
    if (ids.empty()) return true;
    // All pictures come off before the first goes back, so none is checked against the old place
    // of another that has yet to be placed again.
    removeFromLayout(ids);
    bool all = true;
    // One call for each picture, so that one without room does not keep the others off. The &=
    // still makes the call after an earlier failure, which && would skip.
    for (const auto& record : places) all &= placeResources({record}, 0);
    return all;
}

// Takes the listed resources off the layout but leaves them in the pool. Ids that are not placed,
// such as pictures already taken off by the caller, are passed over. The history is cleared even
// when nothing was placed.
void KelMixerDoc::removeForVersion(const std::vector<std::uint32_t>& removal) {
    std::vector<std::uint32_t> placedRemoval;
    for (auto id : removal)
        if (m_layout->findPoolEntry(id).placed) placedRemoval.push_back(id);
    if (!placedRemoval.empty()) removeFromLayout(placedRemoval);
    m_layout->clearHistory();
}

// Fits the resources to a version without re-encoding audio or writing the version identifier,
// unlike setFormatVersion. Drum banks are settled before polyphony banks are mapped, and pictures
// are placed again only above major 4.
void KelMixerDoc::adaptToFormatVersion(int major, int minor) {
    std::vector<std::uint32_t> changed;
    std::vector<std::uint32_t> removal;
    // True from 5.1 upwards; at 5.0 itself the banks 2, 3 and 63 stay as they are.
    const bool quality = major > 5 || (major == 5 && minor > 0);
    const bool noJpeg = major < 4 || (major == 4 && minor == 0) || (major == 5 && minor < 20);
    for (auto& [id, entry] : m_layout->getResourcePool())
        if (entry->data) entry->data->setFormatVersion(major, minor);
    // Bank changes on the drum channel to anything but a drum bank, deleted on the person's word.
    std::vector<std::uint32_t> drums;
    m_layout->fixDrumBankChanges(drums);
    for (const auto id : drums) addOnce(changed, id);
    if (noJpeg) convertJpegPictures(major, minor, removal, changed);
    bool replaced = true;
    if (major > 4) {
        // As in convertFormatVersion, the refused pictures have to be off the layout before the
        // others are placed again.
        for (const auto id : removal)
            if (m_layout->findPoolEntry(id).placed) removeFromLayout(id);
        replaced = replacePictures(major, minor);
    }
    if (quality)
        for (auto& [id, entry] : m_layout->getResourcePool()) {
            auto* song = dynamic_cast<KelDataVorsyn*>(entry->data.get());
            if (entry->type == kMidi && song && mapBanks(*song, polyphonyBankToQuality)) addOnce(changed, id);
        }
    m_settings->setAudioRateForMajor(major);
    if (!removal.empty() || !replaced) removeForVersion(removal);
    refreshContentLength();
    sendIds(HintCode::HINT_RESOURCES_CHANGED, changed);
}

// Brings the audio clips to the wave format in the file properties, so callers must store the new
// format there first. Codec exceptions are not caught here; the callers run it inside
// showingErrors. Clips converted before such an exception keep their new format, but their moves
// and the hint are then not carried out.
void KelMixerDoc::reconvertAudio() {
    std::int32_t format = 0;
    std::int32_t rate = 0;
    switch (m_layout->getFileProperties().waveFormat) {
        case 0:
            format = KelDataAudio::kFormatSpeech;
            rate = 8000;
            break;
        case 1:
            format = KelDataAudio::kFormatAdpcm;
            rate = m_settings->audioRate;
            break;
        default:
            // AAC is made only from the source files: the other audio cannot become AAC here.
            return;
    }
    std::vector<std::uint32_t> changed;
    std::vector<KelPlacementRecord> moves;
    for (auto& [id, entry] : m_layout->getResourcePool()) {
        if (entry->type != kWave) continue;
        auto* audio = dynamic_cast<KelDataAudio*>(entry->data.get());
        // Only the format is compared: an ADPCM clip at another rate than the settings' is left
        // alone. AAC clips differ from both targets and are re-encoded too.
        if (!audio || audio->format == format) continue;
        recodeAudio(*entry, *audio, format, rate, moves);
        addOnce(changed, id);
    }
    moveRecoded(std::move(moves), changed);
    refreshContentLength();
    sendIds(HintCode::HINT_RESOURCES_CHANGED, changed);
}

// Accepts only an ADPCM clip and a rate that has an ADPCM block size. An unknown id, another kind
// of resource or the rate the clip already has gives false without a message, while a codec
// failure gives false after an error box.
bool KelMixerDoc::changeAudioRate(std::uint32_t id, std::int32_t rate) {
    auto found = m_layout->getResourcePool().find(id);
    KelResourceInfo* entry = found != m_layout->getResourcePool().end() ? found->second.get() : nullptr;
    auto* audio = entry && entry->type == kWave ? dynamic_cast<KelDataAudio*>(entry->data.get()) : nullptr;
    if (!audio || audio->format != KelDataAudio::kFormatAdpcm || audio->rate == rate ||
        adpcmBlockAlignForRate(rate) == 0)
        return false;
    return showingErrors(m_ui, [&] {
        // Starts with the clip itself, because moveRecoded adds ids only when there is a move, and
        // an unplaced clip has none.
        std::vector<std::uint32_t> changed{id};
        std::vector<KelPlacementRecord> moves;
        recodeAudio(*entry, *audio, KelDataAudio::kFormatAdpcm, rate, moves);
        moveRecoded(std::move(moves), changed);
        refreshContentLength();
        setModified(true);
        sendIds(HintCode::HINT_RESOURCES_CHANGED, changed);
        return true;
    });
}

// The same version or a major above 5 is refused without a message. The identifier is written
// after the conversion, so an exception from a codec skips it along with the modified mark and the
// hint.
bool KelMixerDoc::setFormatVersion(int major, int minor) {
    if ((major == m_settings->majorVersion && minor == m_settings->minorVersion) || major > 5) return false;
    return showingErrors(m_ui, [&] {
        convertFormatVersion(major, minor);
        const std::string identifier = formatVersionIdentifier(major, minor);
        // An empty identifier means the version has none in formatVersionIdentifier; the file
        // properties then keep the one they have.
        if (!identifier.empty()) {
            KelFileProperties properties = m_layout->getFileProperties();
            properties.version = identifier;
            m_layout->setFileProperties(properties);
        }
        setModified(true);
        updateAllViews(nullptr, HintCode::HINT_SETTINGS_CHANGED);
        return true;
    });
}

// Minors are not written alike for all majors: 4.1 is minor 1 and gives "0401", while 5.10 is
// minor 10 and gives "0510". For major 3 the minor is not looked at.
std::string KelMixerDoc::formatVersionIdentifier(int major, int minor) {
    switch (major) {
        case 2:
            return minor == 0 ? "0200" : minor == 1 ? "0201" : "";
        case 3:
            return "0300";
        case 4:
            return minor == 0 ? "0400" : minor == 1 ? "0401" : "";
        case 5:
            return minor == 0 ? "0500" : minor == 10 ? "0510" : minor == 20 ? "0520" : "";
        default:
            return "";
    }
}

// Below major 4 only format 0 is accepted. The conflict test comes before anything is stored, so a
// refused switch to AAC leaves both the properties and the settings as they were.
bool KelMixerDoc::setAudioFormat(int format) {
    if ((m_settings->majorVersion < 4 && format != 0) || format == m_settings->waveFormat) return false;
    return showingErrors(m_ui, [&] {
        // The other audio cannot be made AAC here; an AAC file format over it would not play.
        if (format == 2 && hasAudioConflict(false)) {
            m_ui.messageBox(kAacConflict, kAacConflictText, MessageIcon::Error, MessageButtons::Ok);
            return false;
        }
        // Stored before reconvertAudio runs, since that takes its target format from the file
        // properties.
        KelFileProperties properties = m_layout->getFileProperties();
        properties.waveFormat = format;
        m_layout->setFileProperties(properties);
        m_settings->waveFormat = format;
        reconvertAudio();
        return true;
    });
}

// --- The operations of the picture and animation pages ---------------------------------------

bool KelMixerDoc::convertImageFormat(std::uint32_t id) {
    // False means that nothing was converted; no hint is sent and the document is not marked as
    // modified.
    if (!m_layout->convertImageFormat(id)) return false;
    const KelResourceInfo& entry = m_layout->findPoolEntry(id);
    if (entry.placed) {
        // The same place: the layout checks the picture's new decode lead there.
        KelPlacementRecord record;
        record.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        record.id = id;
        record.start = entry.start;
        record.length = entry.length;
        moveResources({record});
    }
    // Runs for unplaced pictures too, as the picture's data changed even where its place did not
    // matter.
    refreshContentLength();
    setModified(true);
    sendIds(HintCode::HINT_RESOURCES_CHANGED, {id});
    return true;
}

void KelMixerDoc::fixAnimationDecodeOverlap() {
    const KelResourcePool& pool = m_layout->getResourcePool();
    std::vector<const KelResourceInfo*> frames;
    const KelResourceInfo* first = nullptr;
    for (const auto& [id, entry] : pool) {
        if (entry->type != kFrame || !entry->placed) continue;
        frames.push_back(entry.get());
        if (!first || entry->start < first->start) first = entry.get();
    }
    if (!first) return;
    // The first frame's lead as the layout gives it: the animation's decode time.
    const int decode = first->data ? first->data->getDecodeTimeMs() : 0;
    const std::int64_t lead = std::max<std::int64_t>(first->lead, decode);
    // Signed 64-bit arithmetic, because a lead longer than the start gives a negative result,
    // which would wrap round in the unsigned fields.
    const std::int64_t decodeStart = static_cast<std::int64_t>(first->start) - lead;
    std::int64_t overlap = 0;
    for (const auto& [id, entry] : pool) {
        // Pictures that start after the first frame are not considered; one that starts together
        // with it is.
        if (entry->type != kImage || !entry->placed || entry->start > first->start) continue;
        // The picture is decoded up to its start.
        overlap = std::max(overlap, static_cast<std::int64_t>(entry->start) - decodeStart);
    }
    // Without an overlap the function ends before it touches the history or shows a message.
    if (overlap <= 0) return;

    std::vector<KelPlacementRecord> records;
    std::vector<std::uint32_t> ids;
    for (const KelResourceInfo* frame : frames) {
        KelPlacementRecord record;
        record.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        record.id = frame->id;
        // Every frame gets the same shift, which keeps the spacing. The sum is formed in 64 bits
        // and capped, so a frame near the end of the range does not wrap round to the beginning.
        record.start = static_cast<std::uint32_t>(
            std::min<std::int64_t>(frame->start + overlap, std::numeric_limits<std::uint32_t>::max()));
        record.length = frame->length;
        records.push_back(record);
        ids.push_back(frame->id);
    }
    bool moved = false;
    try {
        // Tried first as one move of all frames together. A runtime_error counts the same as a
        // refusal, so both lead to the second attempt below.
        moved = moveResources(records);
    } catch (const std::runtime_error&) {
        moved = false;
    }
    m_layout->clearHistory();
    char text[512];
    std::snprintf(text, sizeof text, kAnimationMovedForwardText, static_cast<double>(overlap) * 0.001);
    m_ui.messageBox(kAnimationMovedForward, text, MessageIcon::Warning, MessageButtons::Ok);
    if (!moved) {
        // Some frame collides where the overlap takes it: the frames are placed again, at their
        // spacing when they fit so, else apart.
        removeFromLayout(ids);
        bool placed = false;
        try {
            placed = placeResources(records, 0);
        } catch (const std::runtime_error&) {
            placed = false;
        }
        // The last resort gives up the spacing, and the check below then finds that out. Its
        // result is not tested, because a frame left without a place counts there as lost spacing.
        if (!placed) placeResources(records, 0, true);
    }
    // Wherever the frames ended, the person hears when their timing among themselves changed.
    bool spacingKept = true;
    // Compares each frame's distance from the first record, as wanted and as it is now. Wanted
    // starts of 1000 and 1200 with actual ones of 1300 and 1500 pass, since both distances are
    // 200; an actual 1550 would bring the second warning.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const KelResourceInfo& frame = m_layout->findPoolEntry(records[i].id);
        const KelResourceInfo& head = m_layout->findPoolEntry(records.front().id);
        spacingKept = spacingKept && frame.placed && head.placed &&
                      static_cast<std::int64_t>(frame.start) - head.start ==
                          static_cast<std::int64_t>(records[i].start) - records.front().start;
    }
    if (!spacingKept)
        m_ui.messageBox(kAnimationFramesShifted, kAnimationFramesShiftedText, MessageIcon::Warning,
                        MessageButtons::Ok);
    m_layout->clearHistory();
}

// --- The commands of the settings and file properties ----------------------------------------

void KelMixerDoc::applyFileProperties(const KelFileProperties& properties) {
    // Read before the new properties replace it. Audio is re-encoded only when the wave format
    // differs; the modified mark and the hint follow in any case, even after a codec's error box.
    const int formatBefore = m_layout->getFileProperties().waveFormat;
    m_layout->setFileProperties(properties);
    if (properties.waveFormat != formatBefore)
        showingErrors(m_ui, [&] {
            reconvertAudio();
            return true;
        });
    setModified(true);
    updateAllViews(nullptr, HintCode::HINT_SETTINGS_CHANGED);
}

// Switches in both directions in spite of its name: from 0 to ADPCM and from 1 back to speech.
// With any other wave format, AAC included, it does nothing.
void KelMixerDoc::convertAudioToAdpcm() {
    KelFileProperties properties = m_layout->getFileProperties();
    if (properties.waveFormat != 0 && properties.waveFormat != 1) return;
    properties.waveFormat = properties.waveFormat == 0 ? 1 : 0;
    m_layout->setFileProperties(properties);
    showingErrors(m_ui, [&] {
        reconvertAudio();
        return true;
    });
}

// Width and height are each the largest on their own and may come from different pictures: 100x50
// and 60x80 give 100x80. Both are 0 when no picture is placed.
void KelMixerDoc::largestPlacedImage(int& width, int& height) const {
    width = 0;
    height = 0;
    for (const auto& [id, entry] : m_layout->getResourcePool()) {
        if (entry->type != kImage || !entry->placed) continue;
        const auto* picture = dynamic_cast<const KelDataPicture*>(entry->data.get());
        if (!picture) continue;
        const imagecodec::KelImage& bitmap = picture->bitmap();
        width = std::max(width, static_cast<int>(bitmap.width()));
        height = std::max(height, static_cast<int>(bitmap.height()));
    }
}

// Passes the grid settings to the timeline without disturbing its scroll position and zoom. The
// first hint is a query that the views fill in; the second sends the same origin and zoom back
// with the new grid values. Without the query the second hint would carry its initial origin and
// zoom. Both are sent even when nothing changed.
void KelMixerDoc::workspaceSettingsDone(bool changed) {
    if (changed) setModified(true);
    KelHintTimelineInfo query(true);
    updateAllViews(nullptr, HintCode::HINT_TIMELINE_INFO, &query);
    KelHintTimelineInfo info(false);
    info.origin = query.origin;
    info.zoom = query.zoom;
    info.displayGridlines = m_settings->displayGridlines;
    info.framesPerSecond = m_settings->framesPerSecond;
    updateAllViews(nullptr, HintCode::HINT_TIMELINE_INFO, &info);
}

}  // namespace kel::forge::doc
