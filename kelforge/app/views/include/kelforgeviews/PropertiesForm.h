#pragma once
// The common fields of the properties view without widgets: the entry in force, the texts
// and enabled states of Type, Name, Start, End, Length and Channel, the "Lock Length" box,
// and the edits that leaving a field, Apply or the box turn into. The window (or a test)
// hears of the edits and warnings through a PropertiesSink.

#include <cstdint>
#include <optional>
#include <string>

#include "kelforge/KelPlacementRecord.h"
#include "kelforge/KelResourceInfo.h"

namespace kel::forge::views {

class PropertiesSink {
public:
    virtual ~PropertiesSink() = default;
    // An edit of the shown entry for the document.
    virtual void commitEdit(const KelPlacementRecord& edit) = 0;
    // A warning box with this text.
    virtual void warn(const std::string& text) = 0;
};

// The values in force of the shown entry.
struct PropertiesEntry {
    std::uint32_t id = 0;
    std::string name;
    std::int32_t type = 0;
    std::int32_t channel = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t length = 0;
    bool placed = false;
    bool fixedLength = false;

    static PropertiesEntry of(const KelResourceInfo& info);
};

struct PropertiesField {
    std::string text;
    bool enabled = false;
};

class PropertiesForm {
public:
    explicit PropertiesForm(PropertiesSink& sink) : m_sink(sink) {}

    // Shows an entry with its type's label.
    void show(const PropertiesEntry& entry, const std::string& typeLabel);
    // No entry: every field disabled and empty; the box keeps its state.
    void clear();

    const std::optional<PropertiesEntry>& shown() const { return m_shown; }

    PropertiesField type, name, start, end, length, channel;
    bool lockLength() const { return m_lockLength; }

    // Leaving a field.
    void commitStart();
    void commitEnd();
    void commitLength();
    void commitChannel();
    void commitName();
    // The default button (Enter): every changed field, in order.
    void apply();
    // A click that has set the box to checked.
    void lockLengthClicked(bool checked);
    // An edit from a type page: for the shown entry.
    void commitForShown(KelPlacementRecord edit);

private:
    enum class Read { Value, Restore };
    Read readTime(PropertiesField& field, std::uint32_t inForce, std::int64_t& value);
    void sendStart(std::uint32_t v);
    void sendEnd(std::uint32_t v);
    void sendLength(std::uint32_t v);
    void send(KelPlacementRecord edit);

    PropertiesSink& m_sink;
    std::optional<PropertiesEntry> m_shown;
    bool m_lockLength = false;
};

}  // namespace kel::forge::views
