#pragma once
// A text packet: append flag and alignments in p0, then the text bytes.

#include <string>
#include <string_view>

#include "KelEventExtensionInfo.h"

namespace kel::model {

class KelEventTextPkt : public KelEventExtensionInfo {
public:
    // Horizontal alignment 2, vertical alignment 3, no append, no text.
    KelEventTextPkt();
    // An empty payload raises 10034.
    explicit KelEventTextPkt(KelByteSpan bytes);
    KelEventTextPkt(const KelEventTextPkt&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeTextPkt; }

    // Alignments 1-3, 0 for codes without one.
    int getHorizAlign() const { return m_horizAlign; }
    int getVertAlign() const { return m_vertAlign; }
    bool isAppend() const { return m_append; }

    bool setAppend(bool append);
    // Alignments 1-3; others raise 10035 and 10036.
    int setHorizAlign(int horizAlign);
    int setVertAlign(int vertAlign);

    std::string getText() const;
    // A text of 64 KiB - 1 bytes or more cannot be framed and raises the
    // logic error 10034.
    void setText(std::string_view text);

private:
    int m_horizAlign = 2;
    int m_vertAlign = 3;
    bool m_append = false;
};

}  // namespace kel::model
