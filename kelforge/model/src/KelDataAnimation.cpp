/*
 * Holds an animation's stream, pictures and frame times, together with the frame objects that
 * point into it. Reading fills the fields in the order they are written and then draws the stored
 * stream, which for kind 1 replaces the times just read. Animation and frame refer to each other
 * by raw pointer, so setParent and both destructors keep the two sides in step.
 */
#include "kelforge/KelDataAnimation.h"

#include <cstdint>
#include <stdexcept>

#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/ModelError.h"
#include "kelforge/MorphDrawings.h"

namespace kel::forge {

using namespace KelFieldIo;

// Frames are not copied: they stay with the other animation, and the copy starts without them. The
// drawing is shared, not drawn again.
KelDataAnimation::KelDataAnimation(const KelDataAnimation& other)
    : KelData(other),
      kind(other.kind),
      decodeTimeMs(other.decodeTimeMs),
      storedData(other.storedData),
      workingData(other.workingData),
      frameImages(other.frameImages),
      frameTimes(other.frameTimes),
      majorVersion(other.majorVersion),
      minorVersion(other.minorVersion),
      width(other.width),
      height(other.height),
      m_drawing(other.m_drawing) {}

KelDataAnimation::~KelDataAnimation() {
    detachFrames();
}

// Clears m_parent directly, because setParent would erase from m_frames while this loop walks it.
// Afterwards a frame that outlives the animation sees null, not a dangling pointer.
void KelDataAnimation::detachFrames() {
    for (KelDataAnimationFrame* frame : m_frames) frame->m_parent = nullptr;
    m_frames.clear();
}

void KelDataAnimation::setFormatVersion(int major, int minor) {
    majorVersion = major;
    minorVersion = minor;
}

void KelDataAnimation::writeFields(KelFieldOut out) const {
    writeInt32(out, kind);
    writeInt32(out, decodeTimeMs);
    writeRawData(out, storedData);
    writeUint32(out, static_cast<std::uint32_t>(frameTimes.size()));
    for (const std::int32_t time : frameTimes) writeInt32(out, time);
    writeInt32(out, majorVersion);
    writeInt32(out, minorVersion);
}

// Must read in the order writeFields writes. A throw partway leaves the fields read so far
// changed.
void KelDataAnimation::constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) {
    version = effectiveVersion(version);
    kind = readInt32(pos, end);
    decodeTimeMs = readInt32(pos, end);
    readRawData(storedData, pos, end);
    const std::uint32_t count = readUint32(pos, end);
    frameTimes.clear();
    // Each time takes four bytes: a count larger than the rest fails before any allocation.
    if (static_cast<std::uint64_t>(count) * 4 > static_cast<std::uint64_t>(end - pos))
        throw KelModelError(msg::kFieldPastEnd);
    frameTimes.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) frameTimes.push_back(readInt32(pos, end));
    // Data older than 1.13 has no format version after the times, so reading it here would take
    // bytes belonging to whatever follows; 4.0 is assumed instead.
    if (version >= workspaceVersion(1, 13)) {
        majorVersion = readInt32(pos, end);
        minorVersion = readInt32(pos, end);
    } else {
        majorVersion = 4;
        minorVersion = 0;
    }
    constructAnimationBitmaps(true);
}

// Returns 0 once drawn. Any other kind is left undrawn with its fields untouched and gives a
// nonzero result: kind 3 returns 2.
int KelDataAnimation::constructAnimationBitmaps(bool fromStored) {
    // kind - 1 as 32-bit arithmetic gives it: a kind read from a file may be the lowest value.
    if (kind != 1) return static_cast<std::int32_t>(static_cast<std::uint32_t>(kind) - 1u);
    const KelRawData& source = fromStored ? storedData : workingData;
    const std::vector<std::uint8_t> bytes(source.begin(), source.end());
    std::shared_ptr<const MorphDrawings::Drawing> drawing;
    try {
        // Drawing comes before any member is changed, so a failure here leaves the previous
        // streams, pictures and times in place.
        drawing = MorphDrawings::shared().draw(bytes);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::runtime_error& error) {
        // The decoder's own texts keep their ids; its other failures share one.
        for (std::uint32_t id = msg::kMorphVersionMismatch; id <= msg::kMorphOutOfMemory; ++id)
            if (modelText(id) == error.what()) throw KelModelError(id);
        throw KelModelError(msg::kAnimationNotDrawable, error.what());
    }
    // Brings the two streams into line by copying the one just drawn over the other.
    if (fromStored)
        workingData = storedData;
    else
        storedData = workingData;
    // The pictures are handles on the drawing's pixels, shared with every animation of the same
    // stream.
    frameImages = drawing->frames;
    // The move empties the local pointer, so the code below reaches the drawing through m_drawing.
    m_drawing = std::move(drawing);
    frameTimes.clear();
    frameTimes.reserve(frameImages.size());
    // Times are start offsets at a fixed step: three pictures with an interval of 40 give 0, 40
    // and 80.
    for (std::size_t i = 0; i < frameImages.size(); ++i)
        frameTimes.push_back(static_cast<std::int32_t>(i * m_drawing->interval));
    decodeTimeMs = 0;
    return 0;
}

KelDataAnimationFrame::KelDataAnimationFrame(KelDataAnimation* animation) {
    setParent(animation);
}

// The copy registers itself with the same animation, so that animation's destructor will detach it
// too.
KelDataAnimationFrame::KelDataAnimationFrame(const KelDataAnimationFrame& other)
    : KelData(other),
      number(other.number),
      hAlign(other.hAlign),
      vAlign(other.vAlign),
      hOffset(other.hOffset),
      vOffset(other.vOffset) {
    setParent(other.m_parent);
}

KelDataAnimationFrame::~KelDataAnimationFrame() {
    if (m_parent) m_parent->m_frames.erase(this);
}

std::unique_ptr<KelData> KelDataAnimationFrame::clone() const {
    return std::make_unique<KelDataAnimationFrame>(*this);
}

// A frame has no decode time of its own; it reports its animation's, or 0 when detached.
int KelDataAnimationFrame::getDecodeTimeMs() const {
    return m_parent ? m_parent->getDecodeTimeMs() : 0;
}

// Leaves the old animation's set before joining the new one, so a frame is never listed by an
// animation it no longer points to. Null just detaches.
void KelDataAnimationFrame::setParent(KelDataAnimation* animation) {
    if (m_parent == animation) return;
    if (m_parent) m_parent->m_frames.erase(this);
    m_parent = animation;
    if (m_parent) m_parent->m_frames.insert(this);
}

void KelDataAnimationFrame::writeFields(KelFieldOut out) const {
    writeInt32(out, number);
    writeByte(out, 0);
    writeInt32(out, hAlign);
    writeInt32(out, vAlign);
    writeInt32(out, hOffset);
    writeInt32(out, vOffset);
}

void KelDataAnimationFrame::constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) {
    version = effectiveVersion(version);
    number = readInt32(pos, end);
    // The byte is read only to step over it; writeFields puts 0 there.
    readByte(pos, end, msg::kFrameSettingsPastEnd);
    // Data older than 1.12 ends after that byte, and the alignments and offsets keep the values
    // they had.
    if (version >= workspaceVersion(1, 12)) {
        hAlign = readInt32(pos, end);
        vAlign = readInt32(pos, end);
        hOffset = readInt32(pos, end);
        vOffset = readInt32(pos, end);
    }
}

}  // namespace kel::forge
