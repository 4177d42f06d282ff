#pragma once
// Errors of the project model: a runtime error whose text comes from the model's
// string table and which carries its message id.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/StringTable.h"

namespace kel::forge {

// Message ids of the model's own texts.
namespace msg {
inline constexpr std::uint32_t kFirstTypeLabel = 132;  // 132-141: the labels of types 0-9
inline constexpr std::uint32_t kBitmapPastEnd = 10111;
inline constexpr std::uint32_t kFieldPastEnd = 10112;
inline constexpr std::uint32_t kStringPastEnd = 10113;
inline constexpr std::uint32_t kRawDataPastEnd = 10114;
inline constexpr std::uint32_t kSmfConversionWarnings = 10123;
inline constexpr std::uint32_t kLevelConversionWarnings = 10124;
inline constexpr std::uint32_t kNoContent = 10171;
inline constexpr std::uint32_t kVorsynName = 10176;
inline constexpr std::uint32_t kFrameWouldMove = 10178;
inline constexpr std::uint32_t kAudioOffsetByTick = 60016;
inline constexpr std::uint32_t kAacAlone = 60101;
inline constexpr std::uint32_t kNotWorkspace = 61378;
inline constexpr std::uint32_t kTextSettingPastEnd = 61391;
inline constexpr std::uint32_t kFrameSettingsPastEnd = 61392;
inline constexpr std::uint32_t kLoopSettingPastEnd = 61402;
inline constexpr std::uint32_t kUnknownDataType = 69001;
inline constexpr std::uint32_t kFlagPastEnd = 69002;
inline constexpr std::uint32_t kNamePastEnd = 69003;
inline constexpr std::uint32_t kDuplicateId = 69004;
inline constexpr std::uint32_t kNoMakerForKind = 69005;
inline constexpr std::uint32_t kBadPngHeader = 69006;
inline constexpr std::uint32_t kNoPoolEntry = 69007;
inline constexpr std::uint32_t kFieldTooLong = 69009;
inline constexpr std::uint32_t kMasterVolumesDropped = 69010;
inline constexpr std::uint32_t kMidiWithoutNotes = 69011;
inline constexpr std::uint32_t kDlsWaveTooLong = 62407;
inline constexpr std::uint32_t kDlsNotNumbered = 69046;
// kelforge-cli's texts.
inline constexpr std::uint32_t kCliUnknownWord = 69012;
inline constexpr std::uint32_t kCliMissingValue = 69013;
inline constexpr std::uint32_t kCliBadNumber = 69014;
inline constexpr std::uint32_t kCliCannotRead = 69015;
inline constexpr std::uint32_t kCliNoResource = 69016;
inline constexpr std::uint32_t kCliCannotPlace = 69017;
inline constexpr std::uint32_t kCliCannotWrite = 69018;
inline constexpr std::uint32_t kCliBadChoice = 69019;
inline constexpr std::uint32_t kCliSameFile = 69040;
inline constexpr std::uint32_t kCliAacVersion = 69041;
inline constexpr std::uint32_t kCliWaveFormat = 69042;
inline constexpr std::uint32_t kCliNoLength = 69043;
inline constexpr std::uint32_t kCliMoved = 69044;
inline constexpr std::uint32_t kCliLongerThanSong = 69045;
// Audio resources.
inline constexpr std::uint32_t kAdpcmBeforeThree = 10138;
inline constexpr std::uint32_t kWaveFormatMismatch = 10139;
inline constexpr std::uint32_t kAudioNameImported = 10148;
inline constexpr std::uint32_t kPacketMpegFormat = 10149;
inline constexpr std::uint32_t kPacketBadFormat = 10150;
inline constexpr std::uint32_t kControlWav = 10151;  // 10151-10154: formats 1-4
inline constexpr std::uint32_t kControlBadFormat = 10155;
inline constexpr std::uint32_t kRiffLength = 10156;
inline constexpr std::uint32_t kDwaChunkType = 10157;
inline constexpr std::uint32_t kDwaChunkLength = 10158;
inline constexpr std::uint32_t kDwaFmtLength = 10159;
inline constexpr std::uint32_t kDwaCodec = 10160;
inline constexpr std::uint32_t kDwaNotFullRate = 10161;
inline constexpr std::uint32_t kDwaDataLength = 10162;
inline constexpr std::uint32_t kAudioImport = 10163;
inline constexpr std::uint32_t kAudioConvert = 10164;
inline constexpr std::uint32_t kAudioName = 10165;
inline constexpr std::uint32_t kResampleWarning = 60014;
inline constexpr std::uint32_t kAacNotSupported = 60100;
inline constexpr std::uint32_t kAacHeaderChanged = 60103;  // 60103-60106: ADTS reader states 2-5
inline constexpr std::uint32_t kAudioNotDecodable = 69020;
inline constexpr std::uint32_t kAdpcmParameters = 69021;
inline constexpr std::uint32_t kSpeechNotLoaded = 10100;  // the speech decoder's plug-in
inline constexpr std::uint32_t kSpeechNoCreate = 10101;
inline constexpr std::uint32_t kSpeechNoCodec = 10102;
inline constexpr std::uint32_t kAdpcmNotLoaded = 10129;  // the ADPCM decoder's plug-in
inline constexpr std::uint32_t kAdpcmNoAllocCoder = 10130;
inline constexpr std::uint32_t kAdpcmNoCoder = 10131;
inline constexpr std::uint32_t kWaveIdNeverSent = 69022;
inline constexpr std::uint32_t kSongTooSparse = 69023;
inline constexpr std::uint32_t kAacConversionFailed = 69050;
// LED, vibration, loop, text and wipe resources.
inline constexpr std::uint32_t kLedInvalidColor = 10170;
inline constexpr std::uint32_t kTextBadHorizAlign = 10172;
inline constexpr std::uint32_t kTextBadVertAlign = 10173;
inline constexpr std::uint32_t kTextName = 10174;
inline constexpr std::uint32_t kVibInvalidPattern = 10175;
inline constexpr std::uint32_t kFirstColorName = 61233;  // 61233-61248: colour codes 0-15
inline constexpr std::uint32_t kPatternName = 61249;
inline constexpr std::uint32_t kLoopName = 61400;
inline constexpr std::uint32_t kInfiniteLoopName = 61401;
inline constexpr std::uint32_t kJumpWithoutLoop = 69024;
inline constexpr std::uint32_t kTextTooShort = 69025;
inline constexpr std::uint32_t kClearWithoutText = 69026;
inline constexpr std::uint32_t kDisplayControlDropped = 69030;
// Image resources.
inline constexpr std::uint32_t kPictureBadFormat = 10166;
inline constexpr std::uint32_t kPictureBadHorizAlign = 10167;
inline constexpr std::uint32_t kPictureBadVertAlign = 10168;
inline constexpr std::uint32_t kImageName = 10169;
inline constexpr std::uint32_t kProgressiveJpeg = 10189;  // kelmodel's own 10189 is another text
inline constexpr std::uint32_t kGifDecoderMissing = 173;
inline constexpr std::uint32_t kGifDecoderInterface = 174;
inline constexpr std::uint32_t kPictureDiscarded = 69047;
inline constexpr std::uint32_t kPictureClearWithoutPacket = 69048;
inline constexpr std::uint32_t kConvertedImageTooLarge = 61004;
inline constexpr std::uint32_t kPictureNotDecodable = 69049;  // the decoder's own text
inline constexpr std::uint32_t kPictureTooLarge = 69080;
// Animation resources.
inline constexpr std::uint32_t kMorphVersionMismatch = 10083;  // 10083-10086: the decoder's codes 1-4
inline constexpr std::uint32_t kMorphOutOfMemory = 10086;
inline constexpr std::uint32_t kAnimationNotDrawable = 69060;  // the decoder's own text
inline constexpr std::uint32_t kAnimationRecycle = 10141;
inline constexpr std::uint32_t kAnimationBadFormat = 10142;
inline constexpr std::uint32_t kAnimationName = 10143;
inline constexpr std::uint32_t kFrameIdSize = 10144;
inline constexpr std::uint32_t kFrameIdBeforeData = 10145;
inline constexpr std::uint32_t kImportedFrameName = 10146;
inline constexpr std::uint32_t kFrameName = 10147;
inline constexpr std::uint32_t kFramesSpreadQuestion = 10179;
inline constexpr std::uint32_t kNotAnAnimation = 69061;
inline constexpr std::uint32_t kFrameOutsideAnimation = 69062;
inline constexpr std::uint32_t kAnimationWithoutFrames = 69063;
inline constexpr std::uint32_t kConverterRecycle = 69064;  // the content converter's import texts
inline constexpr std::uint32_t kConverterFrameSize = 69065;
inline constexpr std::uint32_t kConverterFrameError = 69066;
// Import of Kel files.
inline constexpr std::uint32_t kDrumBankQuestion = 61000;
inline constexpr std::uint32_t kDrumGateQuestion = 61001;
inline constexpr std::uint32_t kAnimationDecodeQuestion = 10180;
inline constexpr std::uint32_t kFramesTooCloseQuestion = 10181;
inline constexpr std::uint32_t kAudioDelayQuestion = 60011;
inline constexpr std::uint32_t kDrumGatesCorrected = 69027;
inline constexpr std::uint32_t kAacWithNotesDropped = 69028;
inline constexpr std::uint32_t kDrumBanksDeleted = 69029;
}  // namespace msg

// The English text of a model message id; empty for an unknown id. The texts of the module
// that hosts the model come first, where it gave any.
std::string modelText(std::uint32_t id);

// Gives the model the texts of the module that hosts it (the player control's converter has type
// labels and field-reader texts of its own), looked up before the model's; once per process,
// before the model is used. The table must live as long as the process.
void useHostTexts(const kel::base::StringTable& texts);

class KelModelError : public std::runtime_error {
public:
    explicit KelModelError(std::uint32_t id);
    // The text of id with its first "%d", "%u" or "%s" replaced by detail.
    KelModelError(std::uint32_t id, const std::string& detail);
    std::uint32_t messageId() const { return m_id; }

private:
    std::uint32_t m_id;
};

// The text of id with its first "%d", "%u" or "%s" replaced by detail.
std::string formatModelText(std::uint32_t id, const std::string& detail);

}  // namespace kel::forge
