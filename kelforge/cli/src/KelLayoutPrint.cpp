/*
 * Writes a layout as plain text, one record per line, to a stream the caller supplies. printLayout
 * starts with a single properties line, then walks the resource pool and gives each entry its own
 * line, followed by an indented data line when the entry carries data. printData chooses the
 * fields of that line from the dynamic type of the data object. printUnhandledKinds is a separate
 * report that relies on eventKindName to turn event numbers into labels. The layout is only read,
 * and no state is kept between calls.
 */
#include "kelforgecli/KelLayoutPrint.h"

#include <iomanip>
#include <iterator>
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
#include "kelforge/KelResourceMakerLed.h"

namespace kel::forge::cli {

namespace {

// std::quoted adds the surrounding double quotes and puts a backslash before embedded quotes and
// backslashes, so a"b becomes "a\"b". Text with spaces thus stays one token, and an empty string
// still shows as a pair of quotes.
std::string quotedText(const std::string& text) {
    std::ostringstream out;
    out << std::quoted(text);
    return out.str();
}

void printProperties(std::ostream& out, const KelFileProperties& p) {
    out << "properties version " << quotedText(p.version) << " title " << quotedText(p.title) << " date "
        << quotedText(p.day) << " " << quotedText(p.month) << " " << quotedText(p.year) << " units "
        << p.positionUnits << " copyright " << p.copyrightKind << " " << quotedText(p.copyright)
        << " charset " << p.charSet << " protection " << quotedText(p.author) << " wave " << p.waveFormat
        << " poly " << p.polyphonyMode << " animation " << p.animationFormat << "\n";
}

// Tries one concrete type after another; a pointer dynamic_cast yields null on a mismatch, so the
// first match wins. If one of these classes derives from another, the derived one has to be tested
// first.
void printData(std::ostream& out, const KelData& data) {
    out << "  data ";
    if (const auto* song = dynamic_cast<const KelDataVorsyn*>(&data)) {
        std::size_t notes = 0;
        std::size_t tracks = 0;
        for (const auto& track : song->tracks) {
            // The bool adds 0 or 1, so empty tracks are not counted. Tracks holding 5, 0 and 2
            // events, of which 4, 0 and 1 are notes, print as notes 5 tracks 2.
            tracks += !track.empty();
            for (const auto& event : track) notes += event->getType() == kel::model::KelEvent::kTypeNote;
        }
        out << "notes " << notes << " tracks " << tracks << " dls " << song->dlsEntries.size();
    } else if (const auto* audio = dynamic_cast<const KelDataAudio*>(&data)) {
        out << "format " << audio->format << " rate " << audio->rate << " bytes " << audio->encoded.size()
            << " duration " << audio->getDurationMs() << " volume " << audio->volume << " balance "
            << audio->balance;
    } else if (const auto* text = dynamic_cast<const KelDataText*>(&data)) {
        out << "text " << quotedText(text->text) << " align " << text->hAlign << " " << text->vAlign
            << " append " << text->append << " clear " << text->clearAtEnd;
    } else if (const auto* wipe = dynamic_cast<const KelDataWipe*>(&data)) {
        out << "wipe " << wipe->byteCount;
    } else if (const auto* led = dynamic_cast<const KelDataLED*>(&data)) {
        out << "colour " << led->color << " " << quotedText(KelResourceMakerLed::colorName(led->color));
    } else if (const auto* vibrate = dynamic_cast<const KelDataVibrate*>(&data)) {
        // The stored pattern is zero-based and shown from one: 0 prints as 1. The addition binds
        // tighter than the stream operator, so no parentheses are needed.
        out << "pattern " << vibrate->pattern + 1;
    } else if (const auto* loop = dynamic_cast<const KelDataLoop*>(&data)) {
        // When the infinite flag is set, the count is ignored and not printed.
        if (loop->infinite)
            out << "loop infinite";
        else
            out << "loop " << loop->count;
    } else if (const auto* picture = dynamic_cast<const KelDataPicture*>(&data)) {
        // The byte count comes from the encoded data, while width and height come from the bitmap.
        out << "picture format " << picture->format() << " bytes " << picture->encoded().size() << " size "
            << picture->bitmap().width() << "x" << picture->bitmap().height() << " align " << picture->hAlign
            << " " << picture->vAlign << " position " << picture->hOffset << " " << picture->vOffset
            << " clear " << (picture->clearAtEnd ? 1 : 0);
    } else if (const auto* animation = dynamic_cast<const KelDataAnimation*>(&data)) {
        out << "animation kind " << animation->kind << " bytes " << animation->storedData.size() << " frames "
            << animation->frameTimes.size() << " decode " << animation->decodeTimeMs;
    } else if (const auto* frame = dynamic_cast<const KelDataAnimationFrame*>(&data)) {
        // Shown from one, as with the vibration pattern: frame number 0 prints as frame 1.
        out << "frame " << frame->number + 1 << " decode " << frame->getDecodeTimeMs() << " align "
            << frame->hAlign << " " << frame->vAlign << " position " << frame->hOffset << " "
            << frame->vOffset;
    } else {
        // Types without a branch of their own still get a line, with the type as a plain integer.
        out << "type " << static_cast<int>(data.type());
    }
    // Ends the line for every branch above, so a new branch must not write its own newline.
    out << "\n";
}

}  // namespace

void printLayout(std::ostream& out, const KelLayout& layout) {
    printProperties(out, layout.getFileProperties());
    // Lines follow the iteration order of the pool, which must not hold null entries.
    for (const auto& [id, entry] : layout.getResourcePool()) {
        // typeName can return null for a type it has no name for. Streaming a null char pointer is
        // undefined behaviour, hence the question mark in its place.
        const char* type = KelLayout::typeName(entry->type);
        out << "entry " << id << " " << (type ? type : "?") << " channel " << entry->channel << " start "
            << entry->start << " end " << entry->end << " length " << entry->length << " lead " << entry->lead
            << " placed " << entry->placed << " " << quotedText(entry->name) << "\n";
        // An entry without data has no data line, so a reader of the output can't assume that
        // lines come in pairs.
        if (entry->data) printData(out, *entry->data);
    }
}

std::string eventKindName(int kind) {
    // Position is meaning here: the name for a kind sits at index kind - 1. Inserting or removing
    // a name in the middle would relabel every kind after it.
    static const char* const kNames[] = {"note",
                                         "extension event A",
                                         "extension event B",
                                         "extension packet",
                                         "fine pitch bend",
                                         "master volume",
                                         "master tune",
                                         "part configuration",
                                         "play control 1",
                                         "play control 2",
                                         "play control 3",
                                         "timing",
                                         "cue point",
                                         "jump",
                                         "filler",
                                         "end of track",
                                         "program change",
                                         "bank change",
                                         "channel volume",
                                         "pan",
                                         "coarse pitch bend",
                                         "channel assign",
                                         "bend range",
                                         "wave volume",
                                         "wave balance",
                                         "text control",
                                         "picture control",
                                         "LED control",
                                         "vibration control",
                                         "animation control",
                                         "wave packet",
                                         "text packet",
                                         "picture packet",
                                         "animation data",
                                         "animation frame",
                                         "animation packet 3",
                                         "animation packet 4",
                                         "master balance"};
    // Kinds count from 1, so 1 gives "note" and 38 gives "master balance", while 0, 39 and
    // negative values give "unknown". The upper bound is taken from the table, so names appended
    // at its end are covered without a change here.
    return kind >= 1 && kind <= static_cast<int>(std::size(kNames)) ? kNames[kind - 1] : "unknown";
}

// std::map iterates in ascending key order, so the lines are sorted by kind; an empty map prints
// nothing. An entry of 5 with count 12 prints "no maker for kind 5 (fine pitch bend): 12 events".
// The number is printed beside the name so that kinds reported as unknown can still be told apart.
void printUnhandledKinds(std::ostream& out, const std::map<int, std::uint32_t>& kinds) {
    for (const auto& [kind, count] : kinds)
        out << "no maker for kind " << kind << " (" << eventKindName(kind) << "): " << count << " events\n";
}

}  // namespace kel::forge::cli
