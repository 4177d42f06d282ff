/*
 * Reads and writes a date as eight digits: four for the year, then two each for month and day.
 * parse and getData share this fixed layout, and the numbers are held as plain ints between them.
 */
#include "kelmodel/KelHeaderDate.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrDateSize = 10050;
constexpr std::uint32_t kErrYear = 10051;
constexpr std::uint32_t kErrMonth = 10052;
constexpr std::uint32_t kErrDay = 10053;

void appendField(KelBytes& out, int value, int width) {
    char text[16];
    // The width is a minimum, so length is never below it and the start of the copy stays inside
    // text. Value 7 at width 2 gives "07"; 12024 at width 4 prints five digits and keeps the last
    // four, "2024".
    const int length = std::snprintf(text, sizeof text, "%0*d", width, value);
    // Keep the field at its width whatever the value, so the date stays eight bytes.
    out.insert(out.end(), text + (length - width), text + length);
}

}  // namespace

std::unique_ptr<KelHeaderDate> KelHeaderDate::parse(KelByteSpan data) {
    if (data.size() != 8) throw KelRuntimeError(kErrDateSize);
    // Fields are checked in order, so the first unreadable one decides the error code.
    const std::optional<int> year = readDecimal(data.first(4));
    if (!year) throw KelRuntimeError(kErrYear);
    const std::optional<int> month = readDecimal(data.subspan(4, 2));
    if (!month) throw KelRuntimeError(kErrMonth);
    const std::optional<int> day = readDecimal(data.subspan(6, 2));
    if (!day) throw KelRuntimeError(kErrDay);
    auto date = std::make_unique<KelHeaderDate>();
    date->setDate(*year, *month, *day);
    return date;
}

std::unique_ptr<KelHeaderSubchunk> KelHeaderDate::clone() const {
    return std::make_unique<KelHeaderDate>(*this);
}

void KelHeaderDate::getData(KelBytes& out) const {
    // appendField only appends, so old content must go first.
    out.clear();
    appendField(out, m_year, 4);
    appendField(out, m_month, 2);
    appendField(out, m_day, 2);
}

void KelHeaderDate::setDate(int year, int month, int day) {
    m_year = year;
    m_month = month;
    m_day = day;
}

void KelHeaderDate::getDate(int& year, int& month, int& day) const {
    year = m_year;
    month = m_month;
    day = m_day;
}

}  // namespace kel::model
