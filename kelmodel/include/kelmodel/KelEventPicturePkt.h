#pragma once
// A picture packet: picture id (p0), operation and format (p1), horizontal
// and vertical alignment or position (p3, p4), then the image data from p5.

#include "KelEventExtensionInfo.h"

namespace kel::model {

class KelEventPicturePkt : public KelEventExtensionInfo {
public:
    // Alignment 4 places the picture at its position; 1-3 are coded as the
    // letters 'e', 'f', 'g', so positions 101-103 cannot be stored.
    static constexpr int kAlignPosition = 4;

    // Operation 2, format 1, picture id 0, alignments 4 at positions 0.
    KelEventPicturePkt();
    // A payload shorter than 5 bytes raises 10025. The context is not used.
    KelEventPicturePkt(KelByteSpan bytes, const KelParseContext& context);
    KelEventPicturePkt(const KelEventPicturePkt&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypePicturePkt; }
    // The decode time + 20 ms.
    std::uint32_t getDuration() const override;

    int getOperation() const { return m_operation; }
    int getFormat() const { return m_format; }
    int getPictureId() const { return m_pictureId; }
    int getHorizAlign() const { return m_horizAlign; }
    int getVertAlign() const { return m_vertAlign; }
    int getHorizPosition() const { return m_horizPosition; }
    int getVertPosition() const { return m_vertPosition; }
    std::uint32_t getDecodeTime() const { return m_decodeTime; }

    // Picture id 0-63; others raise the logic error 10026.
    int setPictureId(int pictureId);
    // Operations 1-3 (10026), formats 1-3 (10027), alignments 1-4 (10028, 10029);
    // alignment 4 while the position is 101-103 raises a logic error of the same id.
    int setOperation(int operation);
    int setFormat(int format);
    int setHorizAlign(int horizAlign);
    int setVertAlign(int vertAlign);
    // Positions 0-255 except 101-103; others raise the logic errors 10028 and 10029.
    int setHorizPosition(int horizPosition);
    int setVertPosition(int vertPosition);
    // Kept with the packet, not written.
    std::uint32_t setDecodeTime(std::uint32_t decodeTime);

    // The alignment a placement byte codes, the byte of an alignment (1-3) or
    // of a position (alignment 4), and whether a position can be stored.
    static int alignOf(std::uint8_t placement);
    static std::uint8_t placementByte(int align, int position);
    static bool isStorablePosition(int position);
    // Setter steps shared with the animation packet: store an alignment or a
    // position, keep the placement byte in step, return the previous value.
    // A refused value raises error and changes nothing.
    static int replaceAlign(int& align, int value, int position, std::uint8_t& placement,
                            std::uint32_t error);
    static int replacePosition(int& position, int value, int align, std::uint8_t& placement,
                               std::uint32_t error);

    void getImageData(KelBytes& out) const;
    // A payload of 64 KiB or more cannot be framed and raises the logic error 10025.
    void setImageData(KelByteSpan data);

private:
    int m_operation = 2;
    int m_format = 1;
    int m_pictureId = 0;
    int m_horizAlign = kAlignPosition;
    int m_vertAlign = kAlignPosition;
    int m_horizPosition = 0;
    int m_vertPosition = 0;
    std::uint32_t m_decodeTime = 0;
};

}  // namespace kel::model
