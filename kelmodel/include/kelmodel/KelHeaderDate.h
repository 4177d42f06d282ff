#pragma once
// The creation date ("date"), stored as the eight digits YYYYMMDD.

#include "KelHeaderSubchunk.h"

namespace kel::model {

class KelHeaderDate : public KelHeaderSubchunk {
public:
    KelHeaderDate() = default;
    KelHeaderDate(const KelHeaderDate&) = default;
    static std::unique_ptr<KelHeaderDate> parse(KelByteSpan data);

    std::unique_ptr<KelHeaderSubchunk> clone() const override;
    int getType() const override { return kTypeDate; }
    std::string getId() const override { return "date"; }
    // A field too wide for its digits keeps its low digits.
    void getData(KelBytes& out) const override;

    void setDate(int year, int month, int day);
    void getDate(int& year, int& month, int& day) const;

private:
    int m_year = 0;
    int m_month = 0;
    int m_day = 0;
};

}  // namespace kel::model
