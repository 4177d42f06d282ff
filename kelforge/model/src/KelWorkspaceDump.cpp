/*
 * Writes a workspace as plain text, one name=value record per field in a fixed order.
 * dumpWorkspace puts the version, settings, timeline and properties first, then walks the pool and
 * hands the data of each entry to dumpData, which picks the fields by the concrete type.
 * Everything gathers in one Dump, whose text is returned at the end. Names such as "hAlign" repeat
 * between entries, so a record gets its meaning from its position.
 */
#include "kelforge/KelWorkspaceDump.h"

#include <sstream>

#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelDataWipe.h"

namespace kel::forge {

namespace {

// Collects the records in a string stream. Nothing is escaped, so a string value appears just as
// it is stored.
class Dump {
public:
    // Works for any type that has a stream output operator. The stream keeps its default format,
    // so a floating-point value shows at most six significant digits: 1234.5678 is written as
    // 1234.57.
    template <typename T>
    void field(const char* name, const T& value) {
        m_out << name << '=' << value << '\n';
    }
    // The number is chosen here, so a flag reads 1 or 0 whatever the stream's bool format.
    void flag(const char* name, bool value) { field(name, value ? 1 : 0); }
    // Writes the byte count in decimal, a colon, then two lowercase hex digits per byte, high half
    // first. The bytes 0x0A 0xFF under the name x give "x=2:0aff", and an empty span gives "x=0:".
    void raw(const char* name, std::span<const std::uint8_t> bytes) {
        static constexpr char kHex[] = "0123456789abcdef";
        m_out << name << '=' << bytes.size() << ':';
        for (const std::uint8_t b : bytes) m_out << kHex[b >> 4] << kHex[b & 15];
        m_out << '\n';
    }
    std::string text() const { return m_out.str(); }

private:
    std::ostringstream m_out;
};

// The type number comes first, for every kind of data. The casts are then tried in turn and the
// first match decides the fields; data that matches none of them leaves only the type record. A
// new data class needs its own branch here to show its contents.
void dumpData(Dump& d, const KelData& data) {
    d.field("data.type", static_cast<int>(data.type()));
    if (const auto* a = dynamic_cast<const KelDataAnimation*>(&data)) {
        d.field("kind", a->kind);
        d.field("decodeTimeMs", a->decodeTimeMs);
        d.raw("storedData", a->storedData);
        // The count goes ahead of the items, so an empty list still leaves a record and a reader
        // knows how many "frameTime" records follow.
        d.field("frameTimes", a->frameTimes.size());
        for (const auto t : a->frameTimes) d.field("frameTime", t);
        d.field("majorVersion", a->majorVersion);
        d.field("minorVersion", a->minorVersion);
    } else if (const auto* f = dynamic_cast<const KelDataAnimationFrame*>(&data)) {
        d.field("number", f->number);
        // A constant that is not taken from the frame; the record is there for every animation
        // frame.
        d.field("skipped", 0);
        d.field("hAlign", f->hAlign);
        d.field("vAlign", f->vAlign);
        d.field("hOffset", f->hOffset);
        d.field("vOffset", f->vOffset);
    } else if (const auto* au = dynamic_cast<const KelDataAudio*>(&data)) {
        d.field("volume", au->volume);
        d.field("balance", au->balance);
        d.field("format", au->format);
        d.field("rate", au->rate);
        d.field("blockAlign", au->blockAlign);
        d.raw("encoded", au->encoded);
    } else if (const auto* m = dynamic_cast<const KelDataVorsyn*>(&data)) {
        d.raw("song", m->songBytes());
        d.field("beatsPerMeasure", m->beatsPerMeasure);
        d.field("dlsEntries", m->dlsEntries.size());
        for (const auto& e : m->dlsEntries) {
            // The cast makes the record a number, whatever integer or enumeration type the field
            // has.
            d.field("flag", static_cast<int>(e->flag));
            d.field("name", e->name);
            d.raw("loadedData", e->loadedData);
            d.field("exportable", static_cast<int>(e->exportable));
            d.field("presetId", e->presetId);
        }
    } else if (const auto* led = dynamic_cast<const KelDataLED*>(&data)) {
        d.field("color", led->color);
    } else if (const auto* p = dynamic_cast<const KelDataPicture*>(&data)) {
        d.field("format", p->format());
        d.field("hAlign", p->hAlign);
        d.field("vAlign", p->vAlign);
        d.field("hOffset", p->hOffset);
        d.field("vOffset", p->vOffset);
        d.raw("encoded", p->encoded());
        d.flag("clearAtEnd", p->clearAtEnd);
        d.field("majorVersion", p->majorVersion);
        d.field("minorVersion", p->minorVersion);
        d.flag("firstEncodingSaved", p->firstEncodingSaved);
        // The format counts only when a first encoding was saved. Otherwise 0 is written, so two
        // pictures that differ only in an unused firstFormat give the same text.
        d.field("firstFormat", p->firstEncodingSaved ? p->firstFormat : 0);
        d.raw("firstEncoding", p->firstEncoding);
    } else if (const auto* t = dynamic_cast<const KelDataText*>(&data)) {
        d.field("hAlign", t->hAlign);
        d.field("vAlign", t->vAlign);
        d.flag("append", t->append);
        d.field("text", t->text);
        d.flag("clearAtEnd", t->clearAtEnd);
    } else if (const auto* v = dynamic_cast<const KelDataVibrate*>(&data)) {
        d.field("pattern", v->pattern);
    } else if (const auto* w = dynamic_cast<const KelDataWipe*>(&data)) {
        d.field("byteCount", w->byteCount);
    } else if (const auto* l = dynamic_cast<const KelDataLoop*>(&data)) {
        d.field("count", l->count);
        d.flag("infinite", l->infinite);
    }
}

}  // namespace

std::string dumpWorkspace(const KelWorkspace& workspace) {
    Dump d;
    // The high 16 bits are the major number and the low 16 bits the minor: 0x0001000A is written
    // as "1.10".
    d.field("version",
            std::to_string(workspace.version >> 16) + "." + std::to_string(workspace.version & 0xFFFF));
    const KelWorkspaceSettings& s = workspace.settings;
    d.field("bitmapEncoding", s.bitmapEncoding);
    d.field("simulatorWidth", s.simulatorWidth);
    d.field("simulatorHeight", s.simulatorHeight);
    d.field("charsPerLine", s.charsPerLine);
    d.field("framesPerSecond", s.framesPerSecond);
    d.flag("clearImage", s.clearImage);
    d.flag("displayGridlines", s.displayGridlines);
    d.field("engineLibrary", s.engineLibrary);
    d.field("audioRate", s.audioRate);
    d.field("audioBlockSize", s.audioBlockSize);
    d.field("majorVersion", s.majorVersion);
    d.field("minorVersion", s.minorVersion);
    d.field("leftEdgeTime", workspace.timeline.leftEdgeTime);
    d.field("scale", workspace.timeline.scale);
    const KelFileProperties& p = workspace.properties;
    d.field("author", p.author);
    d.field("title", p.title);
    d.field("day", p.day);
    d.field("month", p.month);
    d.field("year", p.year);
    d.field("positionUnits", p.positionUnits);
    d.field("copyrightKind", p.copyrightKind);
    d.field("copyright", p.copyright);
    d.field("charSet", p.charSet);
    // This is the version held in the properties, named apart from the workspace version in the
    // first record.
    d.field("formatVersion", p.version);
    d.field("waveFormat", p.waveFormat);
    d.field("polyphonyMode", p.polyphonyMode);
    d.field("animationFormat", p.animationFormat);
    d.field("entries", workspace.pool.size());
    // Entries appear in the pool's own iteration order. The map key is not written; the "id"
    // record comes from the entry itself.
    for (const auto& [id, e] : workspace.pool) {
        d.field("id", e->id);
        d.field("linkedId", e->linkedId);
        d.field("type", e->type);
        d.field("channel", e->channel);
        d.field("start", e->start);
        d.field("end", e->end);
        d.field("length", e->length);
        d.field("lead", e->lead);
        d.flag("placed", e->placed);
        d.field("name", e->name);
        // The pointer is followed without a test, so each entry must already hold its data when
        // the workspace is dumped.
        dumpData(d, *e->data);
    }
    return d.text();
}

}  // namespace kel::forge
