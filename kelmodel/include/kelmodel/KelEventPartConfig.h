#pragma once
// Part configuration: flag (value bit 7), part 0-15 (bits 6-3) and contents
// 1-4 (bits 2-0; other codes read as 0).

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventPartConfig : public KelEventExtensionB {
public:
    // Class byte 0xB9, value 0.
    KelEventPartConfig();
    explicit KelEventPartConfig(KelByteSpan bytes);
    KelEventPartConfig(const KelEventPartConfig&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypePartConfig; }

    bool getFlag() const { return m_flag; }
    int getPart() const { return m_part; }
    int getContents() const { return m_contents; }

private:
    void decode();

    bool m_flag = false;
    int m_part = 0;
    int m_contents = 0;
};

}  // namespace kel::model
