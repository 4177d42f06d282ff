/*
 * Maps the error numbers of the file model to their texts. A number goes through kelMessage to a
 * single string table, built on the first call from the entries below. The throwing code repeats
 * these numbers as its own constants, so a number changed here must be changed there too. Some are
 * thrown from more than one place: 10183 serves both the polyphony and the wexo size checks, and
 * 10070 both the tick clock and the track passes, so rewording such a text affects each of them.
 */
#include "KelMessages.h"

#include "base/StringTable.h"

namespace kel::model {

namespace {

// Error texts of the Kel file model. Only English texts exist; the other
// languages fall back to them.
const kel::base::StringEntry kEnglish[] = {
    {10000, "KelEvent::parse - unexpected end of data encountered"},
    {10001,
     "KelHeaderSubchunk::parse - raw data to parse is not the correct size for the version subchunk "
     "encountered"},
    {10002, "KelHeaderSubchunk::parse - bad raw data encountered for major part of version number"},
    {10003, "KelHeaderSubchunk::parse - bad raw data encountered for minor part of version number"},
    {10005,
     "KelHeaderSubchunk::parse - raw data to parse is not valid for the note message length subchunk "
     "encountered"},
    {10008,
     "KelHeaderSubchunk::parse - raw data to parse is not valid for the picture packet info subchunk "
     "encountered"},
    {10009, "KelFile::parse - unexpected end of data encountered"},
    {10010,
     "KelFile::parse - file appears truncated, as the file length field value is larger than the actual size "
     "of the rest of the file following the field"},
    {10011, "KelFile::parse - track does not start with required track chunk identifier"},
    {10012, "KelEventAnimPkt::parse - raw data to parse is not the correct size for this type of event"},
    {10014, "KelEventAnimPkt::setPacketType - illegal value set for format attribute"},
    {10015, "KelEventAnimPkt::setFormat - illegal value set for format attribute"},
    {10016, "KelEventChannelChange::KelEventChannelChange - value out of range for CHANNEL_ASSIGN type"},
    {10018, "KelEventChannelChange::getType - type is invalid"},
    {10019, "KelEventChannelChange::setChannelChangeType - invalid type specified"},
    {10020, "KelEventLedCtrl::setColor - invalid color specified"},
    {10021, "KelEventMasterTune::KelEventMasterTune - master tune value out of range"},
    {10022, "KelEventMasterVolume::KelEventMasterVolume - master volume value out of range"},
    {10024, "KelEventPictureCtrl::setAction - invalid action specified"},
    {10025, "KelEventPicturePkt::parse - raw data to parse is not the correct size for this type of event"},
    {10026, "KelEventPicturePkt::setOperation - illegal value set for operation attribute"},
    {10027, "KelEventPicturePkt::setFormat - illegal value set for format attribute"},
    {10028, "KelEventPicturePkt::setHorizAlign - illegal value set for alignment attribute"},
    {10029, "KelEventPicturePkt::setVertAlign - illegal value set for alignment attribute"},
    {10030, "KelEventPlayCtrl::KelEventPlayCtrl - data byte is not zero as expected"},
    {10031, "KelEventPlayCtrl::getType - type is invalid"},
    {10032, "KelEventPlayCtrl::setCtrlType - invalid type specified"},
    {10033, "KelEventTextCtrl::setAction - invalid action specified"},
    {10034, "KelEventTextPkt::parse - raw data to parse is not the correct size for this type of event"},
    {10035, "KelEventTextPkt::setHorizAlign - illegal value set for alignment attribute"},
    {10036, "KelEventTextPkt::setVertAlign - illegal value set for alignment attribute"},
    {10037, "KelEventTiming::KelEventTiming - bad value for timebase encountered"},
    {10038, "KelEventVibCtrl::setPattern - invalid pattern specified"},
    {10039, "KelEventWaveCtrl::setCtrlType - invalid type specified"},
    {10040, "KelEventWaveCtrl::getType - type is invalid"},
    {10041, "KelEventWavePkt::parse - raw data to parse is not the correct size for this type of event"},
    {10042, "KelEventWavePkt::setOperation - illegal value set for operation attribute"},
    {10043, "KelEventWavePkt::setFormat - illegal value set for format attribute"},
    {10044, "KelHeaderCharSet::parse - raw data to parse is not the correct size for this subchunk type"},
    {10045, "KelHeaderCharSet::parse - unknown character set value encountered"},
    {10046,
     "KelHeaderCharSet::getData - cannot generate character set data since no valid code set has been "
     "specified"},
    {10047, "KelHeaderCopyright::parse - raw data to parse is not the correct size for this subchunk type"},
    {10048, "KelHeaderCopyright::parse - unknown copyright type value encountered"},
    {10049,
     "KelHeaderCopyright::getData - cannot generate copyright type data since no valid type has been "
     "specified"},
    {10050, "KelHeaderDate::parse - raw data to parse is not the correct size for this subchunk type"},
    {10051, "KelHeaderDate::parse - bad raw data encountered for year part of date"},
    {10052, "KelHeaderDate::parse - bad raw data encountered for month part of date"},
    {10053, "KelHeaderDate::parse - bad raw data encountered for day part of date"},
    {10070, "File too long, overflowed tick counter"},
    {10071, "KelEventAnimPkt::getType - type is invalid"},
    {10125, "KelHeaderWave::parse - raw data to parse is not the correct size for this subchunk type"},
    {10126, "KelHeaderWave::parse - unknown wave audio format type value encountered"},
    {10127,
     "KelHeaderWave::getData - cannot generate wave format data since no valid code set has been specified"},
    {10128, "KelEventWavePkt - ADPCM: illegal value set for sampling rate attribute"},
    {10182,
     "KelHeaderPoly::getData - cannot generate polyphony mode since no valid code set has been specified"},
    {10183, "KelHeaderPoly::parse - raw data to parse is not the correct size for this subchunk type"},
    {10184, "KelHeaderPoly::parse - unknown polyphony mode value encountered"},
    {10185, "KelEventPicturePkt::setVertAlign - illegal value set for alignment attribute"},
    {10186, "KelEventPicturePkt::setHorizAlign - illegal value set for alignment attribute"},
    {10187, "KelEventMasterBalance::KelEventMasterBalance - master balance value out of range"},
    {10188, "KelFile::getData - cannot write a file that holds no track"},
    {10189, "KelFile::getData - too many tracks, a file holds at most 255 tracks"},
    {10190, "KelFile::getData - header subchunks are too long for the 16-bit header length field"},
    {10191, "KelFile::getData - subchunk data is too long for its 16-bit length field"},
    {10192, "KelFile::getData - track is too long for its 32-bit length field"},
    {10193, "KelFile::getData - file is too long for its 32-bit length field"},
    {10194, "KelFile::getData - event does not match the note form or extension lengths of the header"},
    {10195, "KelHeaderSubchunk::getChunkData - subchunk data is too long for its 16-bit length field"},
    {10196, "KelFile::getData - packet is too long for its 16-bit length field"},
    {10197, "KelEvent - value out of range for this attribute"},
    {10198, "KelFile::getData - delta time is above 255 ticks; prepare the tracks before writing"},
};

// The table is reached only through this function, which makes sure that it exists before its
// first use. Callers get a reference to the one shared instance, which lives until the program
// ends, and they cannot change it.
const kel::base::StringTable& table() {
    // Built once, on the first call; the language guarantees this even when several threads arrive
    // together. The initializer pairs a language with its array of entries, so the texts of a
    // further language would need an array and a pair of their own.
    static const kel::base::StringTable instance{{kel::base::kLangEnglish, kEnglish}};
    return instance;
}

}  // namespace

// For example, a wave subchunk holding byte 3 makes KelHeaderWave::parse throw 10126, and this
// number gives the text about an unknown wave audio format type. The text is returned as a string
// of the caller's own, so changing it does not affect the table.
std::string kelMessage(std::uint32_t id) {
    return table().load(id);
}

}  // namespace kel::model
