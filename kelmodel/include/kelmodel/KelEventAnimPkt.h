#pragma once
// An animation packet: head flag or long length (p0-p3), operation and
// animation id (p4), image format and packet type (p5), from version 5 the
// alignments or positions (p6, p7), then the animation data.

#include "KelEventExtensionInfo.h"

namespace kel::model {

class KelEventAnimPkt : public KelEventExtensionInfo {
public:
    // Operation 2, packet type 1, format 1, animation id 0, head flag off,
    // alignments 2; from version 5 the payload holds the alignment bytes and
    // the positions are 0, before it they are 0x66 as read.
    explicit KelEventAnimPkt(unsigned versionMajor = 3);
    // A payload shorter than its head (6 bytes, 8 from version 5) raises 10012.
    KelEventAnimPkt(KelByteSpan bytes, unsigned versionMajor);
    KelEventAnimPkt(const KelEventAnimPkt&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    // Packet type 0 raises the logic error 10071.
    int getType() const override;
    std::uint32_t getDuration() const override { return 500; }

    int getOperation() const { return m_operation; }
    int getPacketType() const { return m_packetType; }
    int getFormat() const { return m_format; }
    int getAnimationId() const { return m_animationId; }
    bool getHeadFlag() const { return m_headFlag; }
    bool hasAlignment() const { return m_alignPresent; }
    int getHorizAlign() const { return m_horizAlign; }
    int getVertAlign() const { return m_vertAlign; }
    int getHorizPosition() const { return m_horizPosition; }
    int getVertPosition() const { return m_vertPosition; }

    // Packet types 1-4 (10014) and formats 1-4 (10015).
    int setPacketType(int packetType);
    int setFormat(int format);
    // Written only while the payload is shorter than 64 KiB, where p0-p3 hold
    // the long length instead.
    bool setHeadFlag(bool headFlag);
    // Before version 5 these change nothing and return 2 or 0. Alignments
    // 1-4 (10186, 10185); positions 0-255 except 101-103, and alignment 4
    // while the position is one of those, raise logic errors of the same ids.
    int setHorizAlign(int horizAlign);
    int setVertAlign(int vertAlign);
    int setHorizPosition(int horizPosition);
    int setVertPosition(int vertPosition);

    void getImageData(KelBytes& out) const;
    void setImageData(KelByteSpan data);

private:
    std::size_t headSize() const;
    void writeHeadWord();

    int m_operation = 2;
    int m_packetType = 1;
    int m_format = 1;
    int m_animationId = 0;
    bool m_headFlag = false;
    bool m_alignPresent;
    int m_horizAlign = 2;
    int m_vertAlign = 2;
    int m_horizPosition = 0;
    int m_vertPosition = 0;
};

}  // namespace kel::model
