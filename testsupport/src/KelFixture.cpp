/*
 * Builds Kel files for tests through chained calls on an in-memory KelFile. placed() must come
 * first, since it creates the file and its first track; later calls add header subchunks, chunks
 * and events and return the same fixture. Events go through place() to the track last chosen with
 * onTrack(). placedBytes() ends the chain by serializing a copy, so the fixture keeps its model as
 * built.
 */
#include "testsupport/KelFixture.h"

#include <stdexcept>
#include <utility>

#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventLedCtrl.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventPictureCtrl.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelEventTextCtrl.h"
#include "kelmodel/KelEventTextPkt.h"
#include "kelmodel/KelEventVibCtrl.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelHeaderCharSet.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"
#include "kelmodel/KelHeaderWave.h"

namespace kel::testsupport {

using kel::model::KelBytes;

// A negative major leaves the version out altogether: no version subchunk, the context keeps its
// defaults, and minor is ignored. Otherwise the version goes both into the context and into a
// header string made of the two-digit major followed by the two-digit minor.
KelFixture KelFixture::placed(int major, int minor) {
    KelFixture fixture;
    kel::model::KelFile& file = fixture.m_placed.emplace();
    file.contentClass = 2;
    if (major >= 0) {
        file.context.versionMajor = static_cast<unsigned>(major);
        file.context.versionMinor = static_cast<unsigned>(minor);
        fixture.headerText(kel::model::KelHeaderSubchunk::kTypeVersion, twoDigits(major) + twoDigits(minor));
    }
    // place() indexes the tracks without growing them, so one has to exist before the first event.
    file.tracks.resize(1);
    return fixture;
}

// The builder calls reach the model through this check, so using one on a fixture not begun with
// placed() throws instead of dereferencing an empty optional.
kel::model::KelFile& KelFixture::placedFile() {
    if (!m_placed) throw std::logic_error("KelFixture: a placed item on a fixture not begun with placed()");
    return *m_placed;
}

KelFixture& KelFixture::headerText(int kind, std::string_view value) {
    placedFile().subchunks.push_back(
        std::make_unique<kel::model::KelHeaderString>(kind, KelBytes(value.begin(), value.end())));
    return *this;
}

KelFixture& KelFixture::charSet(int kind) {
    auto subchunk = std::make_unique<kel::model::KelHeaderCharSet>();
    subchunk->setKind(kind);
    placedFile().subchunks.push_back(std::move(subchunk));
    return *this;
}

KelFixture& KelFixture::poly(int mode) {
    auto subchunk = std::make_unique<kel::model::KelHeaderPoly>();
    subchunk->setMode(mode);
    placedFile().subchunks.push_back(std::move(subchunk));
    return *this;
}

KelFixture& KelFixture::waveFormat(int format) {
    auto subchunk = std::make_unique<kel::model::KelHeaderWave>();
    subchunk->setFormat(format);
    placedFile().subchunks.push_back(std::move(subchunk));
    // The format is kept twice, in the subchunk and in the file's context. Change both together,
    // as placed() does for the version.
    placedFile().context.waveFormat = format;
    return *this;
}

KelFixture& KelFixture::dls(const KelBytes& bank) {
    auto chunk = std::make_unique<kel::model::KelChunkDLS>();
    chunk->setData(bank);
    placedFile().chunks.push_back(std::move(chunk));
    return *this;
}

KelFixture& KelFixture::animationChunk(int type, const KelBytes& data) {
    placedFile().chunks.push_back(std::make_unique<kel::model::KelChunkAnimation>(0, type, data));
    return *this;
}

KelFixture& KelFixture::noteAt(std::uint32_t time, int channel, int key, int gate) {
    auto event = std::make_unique<kel::model::KelEventNote>();
    event->setChannel(channel);
    event->setKey(key);
    event->setGate(gate);
    return place(time, std::move(event));
}

KelFixture& KelFixture::ledAt(std::uint32_t time, bool on, int color) {
    auto event = std::make_unique<kel::model::KelEventLedCtrl>();
    event->setColor(color);
    event->setOn(on);
    return place(time, std::move(event));
}

KelFixture& KelFixture::vibrationAt(std::uint32_t time, bool on, int pattern) {
    auto event = std::make_unique<kel::model::KelEventVibCtrl>();
    event->setPattern(pattern);
    event->setOn(on);
    return place(time, std::move(event));
}

KelFixture& KelFixture::textAt(std::uint32_t time, std::string_view words) {
    // Passes 2 for both alignments and omits append, which takes the default from its declaration.
    return textAt(time, words, 2, 2);
}

KelFixture& KelFixture::textAt(std::uint32_t time, std::string_view words, int horizAlign, int vertAlign,
                               bool append) {
    auto event = std::make_unique<kel::model::KelEventTextPkt>();
    event->setHorizAlign(horizAlign);
    event->setVertAlign(vertAlign);
    event->setAppend(append);
    event->setText(words);
    return place(time, std::move(event));
}

KelFixture& KelFixture::textControlAt(std::uint32_t time, int action) {
    auto event = std::make_unique<kel::model::KelEventTextCtrl>();
    event->setAction(action);
    return place(time, std::move(event));
}

// Fixes both alignments at 2 and sets no position; the overload with x and y is for placing a
// picture elsewhere.
KelFixture& KelFixture::pictureAt(std::uint32_t time, int format, const KelBytes& data) {
    auto event = std::make_unique<kel::model::KelEventPicturePkt>();
    event->setFormat(format);
    event->setOperation(2);
    event->setHorizAlign(2);
    event->setVertAlign(2);
    event->setImageData(data);
    return place(time, std::move(event));
}

KelFixture& KelFixture::pictureAt(std::uint32_t time, int format, const KelBytes& data, int horizAlign,
                                  int vertAlign, int x, int y) {
    auto event = std::make_unique<kel::model::KelEventPicturePkt>();
    event->setFormat(format);
    event->setOperation(2);
    // A position is stored with alignment 4 only; set it before the alignment that uses it.
    event->setHorizAlign(1);
    event->setVertAlign(1);
    // Each axis is decided alone: x is used only if horizAlign is kAlignPosition, y only if
    // vertAlign is. With horizAlign at kAlignPosition, x 10, vertAlign 2 and y 5, the 10 is set
    // and the 5 is ignored.
    if (horizAlign == kel::model::KelEventPicturePkt::kAlignPosition) event->setHorizPosition(x);
    if (vertAlign == kel::model::KelEventPicturePkt::kAlignPosition) event->setVertPosition(y);
    event->setHorizAlign(horizAlign);
    event->setVertAlign(vertAlign);
    event->setImageData(data);
    return place(time, std::move(event));
}

KelFixture& KelFixture::pictureControlAt(std::uint32_t time, int action) {
    auto event = std::make_unique<kel::model::KelEventPictureCtrl>();
    event->setAction(action);
    return place(time, std::move(event));
}

// Sets a flag in the context of the whole file, not of one event, and adds no subchunk for it.
KelFixture& KelFixture::picturePositions(bool pixels) {
    placedFile().context.picturePacketInfo = pixels;
    return *this;
}

KelFixture& KelFixture::animationAt(std::uint32_t time, int format, const KelBytes& data) {
    // The event is constructed with the major version the context holds at this moment. After
    // placed() with a negative major that is the context's default.
    auto event = std::make_unique<kel::model::KelEventAnimPkt>(placedFile().context.versionMajor);
    event->setPacketType(1);
    event->setFormat(format);
    event->setImageData(data);
    return place(time, std::move(event));
}

KelFixture& KelFixture::animationFrameAt(std::uint32_t time, int format, std::uint32_t frame, int horizAlign,
                                         int vertAlign, int x, int y) {
    auto event = std::make_unique<kel::model::KelEventAnimPkt>(placedFile().context.versionMajor);
    // Here the packet's data is only a frame number or time, built below, whereas animationAt()
    // stores the caller's bytes under packet type 1.
    event->setPacketType(2);
    event->setFormat(format);
    event->setHorizAlign(1);
    event->setVertAlign(1);
    // Alignment 4 is the one that takes a position. As in pictureAt(), both axes start at 1,
    // positions are set next and the final alignments last; keep this order.
    if (horizAlign == 4) event->setHorizPosition(x);
    if (vertAlign == 4) event->setVertPosition(y);
    event->setHorizAlign(horizAlign);
    event->setVertAlign(vertAlign);
    // A Wex frame number is 16 bits at data bytes 0-1, an SVG time 32 bits at bytes 1-4.
    KelBytes data;
    // Format 4 gets a zero byte and then the full 32 bits: 300 becomes 00 00 00 01 2C. Other
    // formats get 01 2C for the same value and keep only the low 16 bits, so 65536 would be stored
    // as 0.
    if (format == 4) {
        data.push_back(0);
        kel::model::kelbytes::appendBe32(data, frame);
    } else {
        kel::model::kelbytes::appendBe16(data, static_cast<std::uint16_t>(frame));
    }
    event->setImageData(data);
    return place(time, std::move(event));
}

KelFixture& KelFixture::waveAt(std::uint32_t time, int format, int rate, const KelBytes& data, bool chained,
                               int blockSize) {
    auto event = std::make_unique<kel::model::KelEventWavePkt>();
    event->setFormat(format);
    event->setSamplingRate(rate);
    // blockSize matters for ADPCM only; for other formats the argument is ignored.
    if (format == kel::model::KelEventWavePkt::kFormatAdpcm) event->setBlockSize(blockSize);
    event->setOperation(2);
    event->setChained(chained);
    event->setAudioData(data);
    return place(time, std::move(event));
}

// Makes a loop from two jump events that share id 0: a marker at time 0 and an infinite jump back
// at end. Both go to the current track. place() appends, so the marker stands behind events added
// earlier although its time is 0.
KelFixture& KelFixture::loopForeverAt(std::uint32_t end) {
    auto marker = std::make_unique<kel::model::KelEventJump>();
    marker->setJumpBack(false);
    marker->setJumpId(0);
    place(0, std::move(marker));
    auto jump = std::make_unique<kel::model::KelEventJump>();
    jump->setJumpBack(true);
    jump->setJumpId(0);
    jump->setInfinite(true);
    return place(end, std::move(jump));
}

// Tracks are added but never removed. On a fresh fixture onTrack(3) grows the file from one track
// to four, leaving 1 and 2 empty. The choice holds for later events until the next onTrack().
KelFixture& KelFixture::onTrack(std::size_t index) {
    kel::model::KelFile& file = placedFile();
    if (file.tracks.size() <= index) file.tracks.resize(index + 1);
    m_placedTrack = index;
    return *this;
}

// Stamps the time and hands ownership of the event to the current track. Events stay in call
// order, as nothing is sorted here. The event must not be null.
KelFixture& KelFixture::place(std::uint32_t time, std::unique_ptr<kel::model::KelEvent> event) {
    event->setTime(time);
    placedFile().tracks[m_placedTrack].push_back(std::move(event));
    return *this;
}

// Needs a fixture begun with placed(), because m_placed is dereferenced directly.
KelBytes KelFixture::placedBytes() const {
    const bool rawFields = !m_header.empty() || !m_chunks.empty() || !m_tracks.empty() || !m_tail.empty() ||
                           !m_trailing.empty() || m_contentClass != 0 || m_kinds != 0 || m_trackCount ||
                           m_fileLength || m_headerLength;
    // Only m_placed is serialized below, so raw fields set on the same fixture would be lost
    // without a word; mixing the two ways of building is refused instead.
    if (rawFields) throw std::logic_error("KelFixture: raw fields on a placed fixture");
    // Requantizing and serializing work on the copy, so more events can be added afterwards and
    // the bytes taken again from the unchanged times.
    kel::model::KelFile copy(*m_placed);
    kel::model::KelFile::requantizeDeltaTimes(copy.tracks);
    KelBytes out;
    copy.getData(out, kel::model::KelFile::Prepare::Yes);
    return out;
}

}  // namespace kel::testsupport
