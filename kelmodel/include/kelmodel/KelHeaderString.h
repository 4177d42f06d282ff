#pragma once
// A text subchunk: version ("vers"), title, copyright text, protection or
// tool text. The kind selects the id; a kind outside those has the id "????".

#include <string>

#include "KelHeaderSubchunk.h"

namespace kel::model {

class KelHeaderString : public KelHeaderSubchunk {
public:
    KelHeaderString() = default;
    // The text is the raw bytes as they are.
    KelHeaderString(int kind, KelByteSpan raw);
    KelHeaderString(const KelHeaderString&) = default;

    std::unique_ptr<KelHeaderSubchunk> clone() const override;
    int getType() const override { return m_kind; }
    std::string getId() const override;
    void getData(KelBytes& out) const override;

    int setKind(int kind);
    std::string getText() const { return m_text; }
    std::string setText(std::string text);

private:
    int m_kind = 0;
    std::string m_text;
};

}  // namespace kel::model
