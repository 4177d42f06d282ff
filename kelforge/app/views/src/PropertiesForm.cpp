/*
 * Holds the text fields for one entry and turns what is typed into them into placement records for
 * a sink. show() fills the fields and keeps a snapshot of the entry in m_shown; the commit
 * functions compare a field with that snapshot and send a record if it differs. Sending does not
 * touch the snapshot itself, but the sink may show another entry or clear the form during the
 * call, so m_shown has to be checked again afterwards. Start, end and length depend on each other,
 * and the length lock decides which of them gives way.
 */
#include "kelforgeviews/PropertiesForm.h"

#include <cctype>
#include <limits>

#include "kelforgeviews/TimeText.h"

namespace kel::forge::views {

namespace {

// The highest time a 32-bit field can carry, 4294967295. Sums are compared with it in 64 bits,
// since a 32-bit sum would wrap round and pass the test.
constexpr std::uint64_t kPropertiesMaxMs = std::numeric_limits<std::uint32_t>::max();

// The channel text as an unsigned decimal number; reading stops at the first non-digit.
std::uint32_t channelOf(const std::string& text) {
    const std::optional<TypedNumber> number = readTypedNumber(text);
    // Text without a number and a negative number both give channel 0.
    if (!number || number->negative) return 0;
    // Clamped before the cast, so 4294967296 becomes 4294967295 and does not wrap to 0.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(number->value, 0xFFFFFFFFu));
}

}  // namespace

PropertiesEntry PropertiesEntry::of(const KelResourceInfo& info) {
    PropertiesEntry e;
    e.id = info.id;
    e.name = info.name;
    e.type = info.type;
    e.channel = info.channel;
    e.start = info.start;
    e.end = info.end;
    e.length = info.length;
    e.placed = info.placed;
    e.fixedLength = info.data && info.data->hasFixedLength();
    return e;
}

void PropertiesForm::show(const PropertiesEntry& entry, const std::string& typeLabel) {
    if (entry.placed) {
        start = {formatTimeText(entry.start), true};
        end = {formatTimeText(entry.end), true};
        channel = {std::to_string(entry.channel), true};
        // The lock is set here but not released for the next entry: it stays on until
        // lockLengthClicked() takes it off.
        if (entry.fixedLength) m_lockLength = true;
        length = {formatTimeText(entry.length), !m_lockLength};
    } else {
        start = end = length = channel = {};
    }
    type = {typeLabel, true};
    name = {entry.name, true};
    m_shown = entry;
}

void PropertiesForm::clear() {
    type = name = start = end = length = channel = {};
    m_shown.reset();
}

// Gives Value only for a time that parses, is not negative and differs from the one in force.
// Otherwise the field gets the time in force back and the caller has nothing to send.
PropertiesForm::Read PropertiesForm::readTime(PropertiesField& field, std::uint32_t inForce,
                                              std::int64_t& value) {
    try {
        value = parseTimeText(field.text);
    } catch (const TimeTextError& e) {
        m_sink.warn(std::string("Error setting time value: ") + e.what());
        field.text = formatTimeText(inForce);
        return Read::Restore;
    }
    if (value < 0 || value == static_cast<std::int64_t>(inForce)) {
        field.text = formatTimeText(inForce);
        return Read::Restore;
    }
    return Read::Value;
}

// Adds the id to the flags the caller has set, so those must be in place first. m_shown must hold
// an entry.
void PropertiesForm::send(KelPlacementRecord edit) {
    edit.flags |= KelPlacementRecord::kIdSet;
    edit.id = m_shown->id;
    m_sink.commitEdit(edit);
}

// With the lock off, the end stays and the length changes: for 1000 to 3000, a start of 1500 gives
// length 1500. With the lock on, or a start past the end, the entry moves whole: 4000 gives an end
// of 6000.
void PropertiesForm::sendStart(std::uint32_t v) {
    const PropertiesEntry& e = *m_shown;
    KelPlacementRecord edit;
    edit.start = v;
    if (m_lockLength || e.end < v) {
        // Past the last millisecond the entry cannot keep its length.
        if (v + static_cast<std::uint64_t>(e.length) > kPropertiesMaxMs) {
            start.text = formatTimeText(e.start);
            return;
        }
        edit.end = e.length + v;
        edit.flags = KelPlacementRecord::kStartSet | KelPlacementRecord::kEndSet;
    } else {
        edit.length = e.end - v;
        edit.flags = KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
    }
    send(std::move(edit));
}

// The mirror of sendStart(): for 1000 to 1500 with length 500, an end of 1200 gives length 200,
// while 800 lies before the start and moves the entry to 300.
void PropertiesForm::sendEnd(std::uint32_t v) {
    const PropertiesEntry& e = *m_shown;
    KelPlacementRecord edit;
    edit.end = v;
    if (m_lockLength || v < e.start) {
        // An entry cannot start before the timeline does.
        if (v < e.length) {
            end.text = formatTimeText(e.end);
            return;
        }
        edit.start = v - e.length;
        edit.flags = KelPlacementRecord::kStartSet | KelPlacementRecord::kEndSet;
    } else {
        edit.length = v - e.start;
        edit.flags = KelPlacementRecord::kEndSet | KelPlacementRecord::kLengthSet;
    }
    send(std::move(edit));
}

// The start stays and the end follows. A length that would run past the last millisecond is
// refused and the old text returns.
void PropertiesForm::sendLength(std::uint32_t v) {
    const PropertiesEntry& e = *m_shown;
    if (e.start + static_cast<std::uint64_t>(v) > kPropertiesMaxMs) {
        length.text = formatTimeText(e.length);
        return;
    }
    KelPlacementRecord edit;
    edit.length = v;
    edit.end = e.start + v;
    edit.flags = KelPlacementRecord::kEndSet | KelPlacementRecord::kLengthSet;
    send(std::move(edit));
}

void PropertiesForm::commitStart() {
    if (!m_shown || !start.enabled) return;
    std::int64_t v = 0;
    if (readTime(start, m_shown->start, v) == Read::Value) sendStart(static_cast<std::uint32_t>(v));
}

void PropertiesForm::commitEnd() {
    if (!m_shown || !end.enabled) return;
    std::int64_t v = 0;
    if (readTime(end, m_shown->end, v) == Read::Value) sendEnd(static_cast<std::uint32_t>(v));
}

void PropertiesForm::commitLength() {
    if (!m_shown || !length.enabled) return;
    std::int64_t v = 0;
    // The length in force is the one the start and end make.
    if (readTime(length, m_shown->end - m_shown->start, v) == Read::Value)
        sendLength(static_cast<std::uint32_t>(v));
    else
        length.text = formatTimeText(m_shown->length);
}

void PropertiesForm::commitChannel() {
    if (!m_shown || !channel.enabled) return;
    const std::uint32_t v = channelOf(channel.text);
    if (v == static_cast<std::uint32_t>(m_shown->channel)) return;
    KelPlacementRecord edit;
    edit.channel = static_cast<std::int32_t>(v);
    edit.flags = KelPlacementRecord::kChannelSet;
    send(std::move(edit));
}

void PropertiesForm::commitName() {
    if (!m_shown || !name.enabled || name.text == m_shown->name) return;
    KelPlacementRecord edit;
    edit.name = name.text;
    edit.flags = KelPlacementRecord::kNameSet;
    send(std::move(edit));
}

// Each step compares with the entry in force by then, as an earlier one may have changed it. The
// chain stops once no entry is shown.
void PropertiesForm::apply() {
    if (!m_shown || !start.enabled) return;
    commitStart();
    if (!m_shown) return;
    commitEnd();
    if (!m_shown) return;
    commitLength();
    if (!m_shown) return;
    commitChannel();
    if (!m_shown) return;
    commitName();
}

void PropertiesForm::lockLengthClicked(bool checked) {
    if (!m_shown) {
        m_lockLength = false;
        length.enabled = false;
        return;
    }
    // Unchecking cannot release an entry whose data has a fixed length.
    m_lockLength = checked || m_shown->fixedLength;
    length.enabled = m_shown->placed && !m_lockLength;
}

void PropertiesForm::commitForShown(KelPlacementRecord edit) {
    if (!m_shown) return;
    send(std::move(edit));
}

}  // namespace kel::forge::views
