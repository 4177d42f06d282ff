#pragma once
// The character set of the file's texts ("code"). Kinds 1-16 are the values
// of kel_char_set_enum_type plus one; kind 0 is none and cannot be written.

#include "KelHeaderSubchunk.h"

namespace kel::model {

class KelHeaderCharSet : public KelHeaderSubchunk {
public:
    static constexpr int kNone = 0;

    KelHeaderCharSet() = default;
    KelHeaderCharSet(const KelHeaderCharSet&) = default;
    // Decodes the one data byte; in version 2.00 the ISO 8859 bytes give kind 0.
    static std::unique_ptr<KelHeaderCharSet> parse(KelByteSpan data, const KelParseContext& context);

    std::unique_ptr<KelHeaderSubchunk> clone() const override;
    int getType() const override { return kTypeCharSet; }
    std::string getId() const override { return "code"; }
    void getData(KelBytes& out) const override;

    int getKind() const { return m_kind; }
    int setKind(int kind);

private:
    int m_kind = 1;
};

}  // namespace kel::model
