/*
 * Supplies the model's messages, labels and name patterns by numeric id, and the exception type
 * that carries such an id with its finished text. A lookup asks the table registered by the host
 * program first, if there is one, and then the built-in English table, so a host can replace
 * single texts without supplying them all. Formatting fills one placeholder in the text that was
 * found. The exception constructors run the same path, so a host table has to be registered before
 * an error is created to affect its message. The registered table is shared by the whole process
 * and is held by address only.
 */
#include "kelforge/ModelError.h"

#include <atomic>

#include "base/StringTable.h"
#include "kelforge/KelSmfImporter.h"
#include "kelforgedecoders/KelMorphDecoder.h"

namespace kel::forge {

namespace {

// The model's texts. Kel file model texts (the writer's 10188-10197 among them) live in
// kelmodel's own table and are never looked up here.
const kel::base::StringEntry kEnglishMessages[] = {
    {msg::kFirstTypeLabel + 0, "MIDI"},
    {msg::kFirstTypeLabel + 1, "Image"},
    {msg::kFirstTypeLabel + 2, "Wave"},
    {msg::kFirstTypeLabel + 3, "Text"},
    {msg::kFirstTypeLabel + 4, "Wipe"},
    {msg::kFirstTypeLabel + 5, "LED"},
    {msg::kFirstTypeLabel + 6, "Vibrate"},
    {msg::kFirstTypeLabel + 7, "Animation"},
    {msg::kFirstTypeLabel + 8, "Animation"},
    {msg::kFirstTypeLabel + 9, "Loops"},
    {msg::kBitmapPastEnd, "KelFieldIo::readCBitmap> bad workspace file, bitmap runs past end of file"},
    {msg::kFieldPastEnd, "KelFieldIo::readField> invalid workspace file, read past end of file"},
    {msg::kStringPastEnd, "KelFieldIo::readString> invalid workspace file, string runs past end of file"},
    {msg::kRawDataPastEnd, "KelFieldIo::readRawData> invalid workspace file, data runs past end of file"},
    {msg::kSpeechNotLoaded, "KelVocx13kDecoder::configure - cannot load VOCOLIB.DLL file"},
    {msg::kSpeechNoCreate, "KelVocx13kDecoder::configure - cannot get VocolibCreateInstance"},
    {msg::kSpeechNoCodec, "KelVocx13kDecoder::configure - cannot find IVocolibFrCodec"},
    {msg::kAacConversionFailed, "KelResourceMakerAudio> the AAC file was not converted to ADTS: %s"},
    {msg::kAdpcmNotLoaded, "KelAdpcmDecoder::configure - cannot load wavepack.dll file"},
    {msg::kAdpcmNoAllocCoder, "KelAdpcmDecoder::configure - cannot get allocCoder instance"},
    {msg::kAdpcmNoCoder, "KelAdpcmDecoder::configure - cannot allocate IAdpcmCoder instance"},
    {msg::kSmfConversionWarnings,
     "WARNING: conversion of this MIDI file to compact MIDI may not be completely accurate, due to the "
     "following:\n\n%s"},
    {msg::kLevelConversionWarnings,
     "WARNING: during level conversion of MIDI content, the following warnings were generated:\n\n%s"},
    {msg::kNoContent,
     "Imported data did not generate any content - either the data is invalid, or it is of some format not "
     "supported by the currently set version of Kel."},
    {msg::kVorsynName, "Vorsyn #%d"},
    {msg::kFrameWouldMove,
     "Error: This resource cannot be placed at the indicated position without changing relative timing "
     "between events - please try placing the resource "},
    {msg::kAudioOffsetByTick,
     "WARNING: An imported audio resource is positioned in the timeline in such a way that it could cause a "
     "delay on the phone. The audio resource will be offset forward by one tick. This offset may cause the "
     "audio to lose synchronization with other media."},
    {msg::kSmfEndOfFile, "Invalid MIDI file: unexpected end of file"},
    {msg::kSmfEndOfTrack, "Invalid MIDI file: unexpected end of track"},
    {msg::kSmfTooSmall, "Invalid MIDI file: file too small"},
    {msg::kSmfBadHeader, "Invalid MIDI file: bad header"},
    {msg::kSmfBadHeaderLength, "Invalid MIDI file: bad header length"},
    {msg::kSmfBadFormat, "Invalid MIDI file: bad header format"},
    {msg::kSmfMultiSong, "Sorry, cannot process multi-song MIDI files"},
    {msg::kSmfSmpte, "MIDI file in SMPTE time format--unsupported"},
    {msg::kSmfBadTrack, "Invalid MIDI file: bad track"},
    {msg::kSmfBadTrackFormat, "Invalid MIDI file: bad track format"},
    {msg::kSmfOverflow, "Overflow error: MIDI file too long"},
    {msg::kSmfExpectedStatus, "Invalid MIDI file: expected status byte"},
    {msg::kSmfStatusInSysEx, "Invalid MIDI file: unexpected status byte in SYSEX message"},
    {msg::kSmfStatusInSongPointer, "Invalid MIDI file: unexpected status byte in song pointer event"},
    {msg::kSmfUndefinedSystem, "Invalid MIDI file: undefined system event"},
    {msg::kSmfStatusInData, "Invalid MIDI file: unexpected status byte in MIDI event data"},
    {msg::kSmfPitchBendSaturated, "* Pitch bend saturation occurred.\n"},
    {msg::kSmfSysExPastTrack,
     "* A SysEx message's length runs past the end of its track (a damaged event).\n"},
    {msg::kSmfTooManyEvents,
     "KelSmfImporter::convert> the MIDI file would make more than %d Kel events; held notes split into too "
     "many "
     "pieces"},
    {msg::kAacAlone,
     "ERROR: In this version of Kelforge, AAC files must be used without any additional audio (MIDI, ADPCM, "
     "Dwa)."},
    {msg::kNotWorkspace, "Not a Kel Workspace File"},
    {msg::kTextSettingPastEnd,
     "KelDataText::constructContents> bad workspace file, text setting runs past end of file"},
    {msg::kFrameSettingsPastEnd,
     "KelDataAnimationFrame::constructContents> bad workspace file, settings run past end of file"},
    {msg::kLoopSettingPastEnd,
     "KelDataLoop::constructContents> bad workspace file, text setting runs past end of file"},
    {msg::kAdpcmBeforeThree, "Kel file Audio control: ADPCM found in pre-3.0 Jiv file!"},
    {msg::kWaveFormatMismatch,
     "Kel file Audio control: wave object found that does not match wave format information in Jiv header!"},
    {msg::kAudioNameImported, "Audio #%d"},
    {msg::kPacketMpegFormat, "Kel file audio packet: MP1, MP2, and MP3 formats are not yet supported"},
    {msg::kPacketBadFormat, "Kel file audio packet: invalid format"},
    {msg::kControlWav + 0, "Kel file Audio control: FORMAT_WAV not yet supported"},
    {msg::kControlWav + 1, "Kel file Audio control: FORMAT_MP1 not yet supported"},
    {msg::kControlWav + 2, "Kel file Audio control: FORMAT_MP2 not yet supported"},
    {msg::kControlWav + 3, "Kel file Audio control: FORMAT_MP3 not yet supported"},
    {msg::kControlBadFormat, "Kel file Audio control: invalid format"},
    {msg::kRiffLength,
     "Error in RIFF format file: File length field does not match the actual length of the file"},
    {msg::kDwaChunkType,
     "Error in Dwa file: Unexpected end of file encountered while reading chunk type field"},
    {msg::kDwaChunkLength,
     "Error in Dwa file: Chunk '%s': Chunk length field is invalid (chunk would extend past end of file)"},
    {msg::kDwaFmtLength, "Error in Dwa file: Length of 'fmt ' chunk is invalid (not the expected length)"},
    {msg::kDwaCodec,
     "Dwa file format incompatibility: The CODEC indicated by the Dwa file is not supported at this time"},
    {msg::kDwaNotFullRate,
     "Dwa file format incompatibility: The file appears to have packets that are not full-rate packets - "
     "only "
     "full-rate, fixed-rate packets are supported at this time"},
    {msg::kDwaDataLength,
     "Error in Dwa file: Length of 'data' chunk is invalid (the last packet extends beyond the end of the "
     "chunk)"},
    {msg::kAudioImport, "Error importing audio file: %s"},
    {msg::kAudioConvert, "Error converting audio file: %s"},
    {msg::kAudioName, "Wave %d"},
    {msg::kResampleWarning, "WARNING: Resampling ADPCM Audio may degrade audio quality."},
    {msg::kAacNotSupported,
     "ERROR: AAC conversion is not supported in this version of Kelforge. Please verify the WAVE Format "
     "setting "
     "in the File Properties."},
    {msg::kAacHeaderChanged + 0,
     "The AAC File does not have a constant ADTS Static Header across all frames."},
    {msg::kAacHeaderChanged + 1,
     "The AAC file must use a supported Sampling Frequency. The supported frequencies are 48000Hz, 44100Hz, "
     "32000Hz, 24000Hz, 22050Hz, 16000Hz, 12000Hz, 11025Hz, and 8000Hz."},
    {msg::kAacHeaderChanged + 2,
     "The AAC File has an unsupported Channel Configuration. Only mono or stereo channel configurations are "
     "currently supported."},
    {msg::kAacHeaderChanged + 3,
     "The AAC File has an unsupported Profile or Object Type. LC is currently the only supported MPEG-2 "
     "profile. LC and LTP is currently the only supported MPEG-4 object types."},
    {msg::kAudioNotDecodable, "KelDataAudio::decodeToPcm> audio of format %s cannot be decoded to PCM here"},
    {msg::kAdpcmParameters,
     "KelDataAudio> ADPCM audio needs a sampling rate and blocks of at least 4 bytes (%s)"},
    {msg::kWaveIdNeverSent,
     "Kel file audio packet: repeat operation on a wave ID before any audio was sent under the same ID"},
    {msg::kUnknownDataType, "KelData::construct> Unknown or invalid data type"},
    {msg::kFlagPastEnd, "KelResourceInfo::construct> bad workspace file, flag data runs past end of file"},
    {msg::kNamePastEnd, "KelResourceInfo::construct> bad workspace file, name data runs past end of file"},
    {msg::kDuplicateId, "KelResourceInfo::construct> bad workspace file, resource id %d appears twice"},
    {msg::kNoMakerForKind, "There is no maker for KelEvent::Type %d"},
    {msg::kBadPngHeader, "KelDataPicture> bad picture data, the PNG header is missing or cut short"},
    {msg::kMasterVolumesDropped,
     "KelLayout::generateKelFile> %d master volume events dropped; the last one is kept at the start"},
    {msg::kMidiWithoutNotes, "MIDI resource created without any note events"},
    {msg::kDlsWaveTooLong,
     "Sorry, a DLS instrument with a waveform of greater than 16374 samples was detected. Please use a DLS "
     "Editor to lower the waveform to use less than 16374 samples and import again."},
    {msg::kDlsNotNumbered,
     "DLS bank %s: more than 127 instruments or a damaged instrument list; the instruments not numbered keep "
     "their bank and program"},
    {msg::kCliUnknownWord, "kelforge-cli> unknown option or item %s"},
    {msg::kCliMissingValue, "kelforge-cli> a value is missing after %s"},
    {msg::kCliBadNumber, "kelforge-cli> not a number in range: %s"},
    {msg::kCliCannotRead, "kelforge-cli> cannot read: %s"},
    {msg::kCliNoResource, "kelforge-cli> %s made no resource"},
    {msg::kCliCannotPlace, "kelforge-cli> cannot place %s at the given time"},
    {msg::kCliCannotWrite, "kelforge-cli> cannot write %s"},
    {msg::kCliBadChoice, "kelforge-cli> not one of the choices: %s"},
    {msg::kCliSameFile, "kelforge-cli> %s"},
    {msg::kCliAacVersion, "kelforge-cli> %s"},
    {msg::kCliWaveFormat, "kelforge-cli> %s"},
    {msg::kCliNoLength, "kelforge-cli> %s"},
    {msg::kCliMoved, "kelforge-cli> %s"},
    {msg::kCliLongerThanSong, "kelforge-cli> %s"},
    {msg::kSongTooSparse,
     "KelResourceMakerVorsyn::insertResource> the MIDI file would make more than %d Kel events with the "
     "fillers of its silences"},
    {msg::kFirstColorName + 0, "Dark Black"},
    {msg::kFirstColorName + 1, "Dark Blue"},
    {msg::kFirstColorName + 2, "Dark Green"},
    {msg::kFirstColorName + 3, "Dark Cyan"},
    {msg::kFirstColorName + 4, "Dark Red"},
    {msg::kFirstColorName + 5, "Dark Purple"},
    {msg::kFirstColorName + 6, "Dark Yellow"},
    {msg::kFirstColorName + 7, "Dark White"},
    {msg::kFirstColorName + 8, "Bright Black"},
    {msg::kFirstColorName + 9, "Bright Blue"},
    {msg::kFirstColorName + 10, "Bright Green"},
    {msg::kFirstColorName + 11, "Bright Cyan"},
    {msg::kFirstColorName + 12, "Bright Red"},
    {msg::kFirstColorName + 13, "Bright Purple"},
    {msg::kFirstColorName + 14, "Bright Yellow"},
    {msg::kFirstColorName + 15, "Bright White"},
    {msg::kLedInvalidColor, "Kel file LED control: invalid color"},
    {msg::kVibInvalidPattern, "Kel file vibrate control: invalid pattern"},
    {msg::kTextBadHorizAlign, "Kel file text packet: invalid horizonal alignment"},
    {msg::kTextBadVertAlign, "Kel file text packet: invalid vertical alignment"},
    {msg::kTextName, "Text %d"},
    {msg::kPatternName, "Pattern %d"},
    {msg::kLoopName, "Loop %u times"},
    {msg::kInfiniteLoopName, "Infinite Loop"},
    {msg::kJumpWithoutLoop, "Jump Event ID %d exists without a matching loop resource"},
    {msg::kTextTooShort, "Text Resource %d was not active for at least the merge threshold"},
    {msg::kClearWithoutText, "Clear event without a text packet"},
    {msg::kDisplayControlDropped,
     "KelResourceMakerText::makeResources> %s: no resource type holds display on or off, the control was "
     "dropped"},
    {msg::kPictureBadFormat, "Kel file picture packet: invalid image format"},
    {msg::kPictureBadHorizAlign, "Kel file picture packet: invalid horizonal alignment"},
    {msg::kPictureBadVertAlign, "Kel file picture packet: invalid vertical alignment"},
    {msg::kImageName, "Image #%d"},
    {msg::kProgressiveJpeg, "Error: This version of Kel does not support progressive JPEGs."},
    {msg::kGifDecoderMissing, "Unable to locate KelGifDecoderDLL.dll"},
    {msg::kGifDecoderInterface, "Unable to interface with GIF Decoder DLL"},
    {msg::kPictureDiscarded, "Resource %d does not start until at or after the next image's start time"},
    {msg::kPictureClearWithoutPacket, "Picture Control Clear Event exists without a picture packet"},
    {msg::kPictureNotDecodable, "%s"},
    {msg::kPictureTooLarge,
     "The picture %s is larger than a picture packet holds (65530 bytes); a smaller or simpler picture is "
     "needed"},
    {msg::kMorphVersionMismatch, KelMorphDecoder::kVersionMismatch},
    {msg::kMorphVersionMismatch + 1, KelMorphDecoder::kCorrupted},
    {msg::kMorphVersionMismatch + 2, KelMorphDecoder::kBadFrameId},
    {msg::kMorphOutOfMemory, KelMorphDecoder::kOutOfMemory},
    {msg::kAnimationNotDrawable, "%s"},
    {msg::kAnimationRecycle,
     "Kel file animation packet: recycle mode set on an animation before any set or store mode for the same "
     "packet ID"},
    {msg::kAnimationBadFormat, "Kel file animation packet: invalid image format"},
    {msg::kAnimationName, "Animation #%d"},
    {msg::kFrameIdSize, "KelResourceMakerAnimation::makeResources - frame ID is not the proper size"},
    {msg::kFrameIdBeforeData,
     "KelResourceMakerAnimation::makeResources - frame ID command found before any packet data"},
    {msg::kImportedFrameName, "%s frame %hu"},
    {msg::kFrameName, "%s Frame #%ld"},
    {msg::kFramesSpreadQuestion,
     "WARNING: The resources to be inserted on the timeline cannot be placed with their original relative "
     "timing, because they are too close to each other.  The objects will need to be spread out, altering "
     "the timing of the objects.  Proceed anyway?"},
    {msg::kNotAnAnimation, "KelResourceMakerAnimation::insertResource> resource %d is not an animation"},
    {msg::kFrameOutsideAnimation, "KelResourceMakerAnimation::insertResource> the animation has no frame %d"},
    {msg::kAnimationWithoutFrames, "Animation Packet created, but no frames were generated from it"},
    {msg::kConverterRecycle, "Resource Maker Animation Recycle Error"},
    {msg::kConverterFrameSize, "Animation Frame Size Error"},
    {msg::kConverterFrameError, "Animation Frame Error"},
    {msg::kConvertedImageTooLarge,
     "Sorry, this conversion cannot be completed because the size of the converted image is too large. The "
     "original image will now be restored."},
    {msg::kDrumBankQuestion,
     "WARNING: Channel 10 contains a bank change to something other than the Drum Bank. In Kel 4.0 and "
     "above, this may unintentionally change the bank of the channel from the default Drum Bank. Would you "
     "like to delete this bank change?"},
    {msg::kDrumGateQuestion,
     "Warning: The Kel file has a MIDI Drum issue that may affect the quality of playback on legacy "
     "handsets. "
     "Would you like to fix this issue?"},
    {msg::kAnimationDecodeQuestion,
     "WARNING: The imported animation is positioned on the timeline in such a way that not enough time has "
     "been set aside for decoding the animation.  It is highly recommended that the animation frames be "
     "shifted forward in time to allow sufficient decode time.  However, this will probably cause the "
     "animation to lose synchronization with other media.  Proceed in shifting the animation frames forward "
     "in time?  (Answering 'no' will keep the frames where they are, allowing you to correct this problem "
     "yourself.)"},
    {msg::kFramesTooCloseQuestion,
     "WARNING: The imported animation contains frames that are too close together.  It is highly "
     "recommended that the animation frames be spaced out so they do not overlap.  However, this will "
     "probably cause the animation to lose synchronization with other media.  Proceed in spacing out the "
     "animation frames?  (Answering 'no' will keep the frames where they are, allowing you to correct this "
     "problem yourself.)"},
    {msg::kAudioDelayQuestion,
     "WARNING: An imported audio resource is positioned in the timeline in such a way that it could cause a "
     "delay on the phone.  It is highly recommended that the audio be shifted forward in time.  However, "
     "this may cause the audio to lose synchronization with other media.  Proceed in shifting the audio "
     "forward in time? (Answering 'no' will keep the audio where they are, allowing you to correct this "
     "problem yourself.)"},
    {msg::kDrumGatesCorrected, "KelLayout::openKelFile> the gates of %d drum notes were corrected"},
    {msg::kAacWithNotesDropped,
     "KelLayout::openKelFile> the file holds notes: its AAC wave format was dropped (wave format 0)"},
    {msg::kDrumBanksDeleted, "KelLayout::fixDrumBankChanges> %s"},
    {msg::kNoPoolEntry, "KelLayout::findPoolEntry> there is no resource with id %d"},
    {msg::kFieldTooLong, "KelFieldIo> %s bytes do not fit a workspace field (at most 4294967295)"},
};

// Gives access to the built-in texts, which modelText uses when the host has none for an id. Some
// rows form groups whose ids are a base plus an index: kFirstColorName + 9 is "Bright Blue", for
// example. Inserting a row inside such a group changes which text an index yields, so the offsets
// have to keep their meaning. The rows for the morph errors take their wording from constants of
// KelMorphDecoder, so those texts are edited there and not here.
const kel::base::StringTable& table() {
    // Constructed on the first call and not at program start, so a program that never asks for a
    // built-in text never builds the table. Threads that make the first call together wait until
    // one of them has finished the construction.
    static const kel::base::StringTable strings{{kel::base::kLangEnglish, kEnglishMessages}};
    // The reference stays good after the call because the table has static storage. Callers must
    // not keep it for use in destructors that run late at program exit, when the table may already
    // be gone.
    return strings;
}

// Null means that no host has registered texts, and lookups then go straight to the built-in
// table. The pointer is atomic because one thread may register a table while another is building a
// message. It does not own the table. Its initial null is set at compile time, so a registration
// made from another file's static initializer is not overwritten later.
std::atomic<const kel::base::StringTable*> g_hostTexts{nullptr};

}  // namespace

// Registers the host's table for all later lookups in the process. Only the address is kept, so
// the table must outlive each lookup that could still reach it, including those made when an error
// is thrown during shutdown; a temporary passed here would leave a dangling pointer. A second call
// replaces the first table and does not merge the two. Since the parameter is a reference, there
// is no way to return to the state without a host table.
void useHostTexts(const kel::base::StringTable& texts) {
    // The default memory order also publishes the table's contents: a thread that loads this
    // pointer sees everything the registering thread wrote to the table beforehand. Fill the table
    // before registering it, because changes made afterwards have no such protection.
    g_hostTexts.store(&texts);
}

// Returns the raw text for an id, with placeholders such as %d still in it. Callers that have a
// detail to insert use formatModelText, which starts from this result. The choice between host and
// built-in text is made per id and on each call, so a host table with a single row changes that
// one text and leaves the others as they are.
std::string modelText(std::uint32_t id) {
    // The pointer is loaded once into a local, so the null test, contains and load all work on the
    // same table even if useHostTexts stores another one in between. The contains test is what
    // allows a partial host table: without it, an id that the host lacks would never reach the
    // built-in text.
    if (const kel::base::StringTable* host = g_hostTexts.load(); host != nullptr && host->contains(id))
        return host->load(id, kel::base::kLangEnglish);
    // Reached when no host table is registered or when it lacks the id. There is no check here
    // that the built-in table has the id; the result for an unknown one is whatever load gives.
    // Both tables are asked for English, so a host has to offer its replacements under that
    // language too.
    return table().load(id, kel::base::kLangEnglish);
}

// Inserts one detail into the text for an id. The detail is already a string, so callers convert
// numbers themselves, and a %d or %u mark is only a position, with no number formatting behind it.
// With the detail "4", "Loop %u times" becomes "Loop 4 times". For a text that is just "%s", the
// detail becomes the entire message.
std::string formatModelText(std::uint32_t id, const std::string& detail) {
    // A copy of its own, so that the replacement below changes this string and not the stored
    // text. A host text arrives here as well and must keep a mark that is recognized below, or the
    // detail will not appear in the message.
    std::string text = modelText(id);
    // The order of this list decides which mark is filled, not the order of marks in the text: a
    // host text "%s at %d" with the detail "7" becomes "%s at 7". Longer forms such as %hu and %ld
    // match none of the three. "%s Frame #%ld" with the detail "Logo" therefore becomes "Logo
    // Frame #%ld", and the number mark stays for the caller to deal with.
    for (const char* mark : {"%d", "%u", "%s"}) {
        // A plain substring search, not a parser for format strings. A doubled percent sign has no
        // special meaning, so "%%d" would match from its second character.
        const auto at = text.find(mark);
        // Each mark is two characters long, hence the 2. In "Vorsyn #%d" the mark is found at
        // index 8, and the detail "3" gives "Vorsyn #3". Returning at once limits the work to a
        // single replacement and keeps the detail from being searched in turn: a file name that
        // contains "%d" is inserted as it stands. It also can't be misread as a format, since no
        // printf-style function is involved here.
        if (at != std::string::npos) return text.replace(at, 2, detail);
    }
    // No mark was found, so the text goes back unchanged and the detail is dropped without any
    // sign to the caller. This makes it harmless to pass a detail with a fixed text such as the
    // one for kNoContent.
    return text;
}

// For texts that need no detail. Marks are not filled on this path: kDuplicateId would read
// "resource id %d appears twice", so ids whose text has a mark belong with the other constructor.
// The id is stored beside the message, which lets a handler tell errors apart without comparing
// texts that a host may have replaced.
KelModelError::KelModelError(std::uint32_t id) : std::runtime_error(modelText(id)), m_id(id) {}

// The message is composed while the exception is being constructed and is then held by
// std::runtime_error, so what() returns the finished text and does no lookup. A host table
// registered afterwards does not alter errors that already exist. With kDuplicateId and the detail
// "12", the message ends in "resource id 12 appears twice". The base class is initialized before
// m_id, which is why the text is built from the parameter and not from the member.
KelModelError::KelModelError(std::uint32_t id, const std::string& detail)
    : std::runtime_error(formatModelText(id, detail)), m_id(id) {}

}  // namespace kel::forge
