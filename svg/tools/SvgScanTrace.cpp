/*
 * Runs the scanner over a document held in memory and records its callbacks as text, either one
 * event a line or a canonical form of the markup. The scan sets up an arena, a scanner and a
 * trace, whose profile carries the callbacks and the trace's own address. Input goes in by pieces:
 * the first bytes decide between plain text and compressed data, and compressed data pass through
 * an inflater's window on the way to the scanner. One status runs through all steps, and the first
 * failure stops the feeding and is the one reported.
 */
#include "SvgScanTrace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "SvgArena.h"
#include "SvgInflater.h"
#include "SvgScanStatus.h"
#include "base/TextConversion.h"

namespace kel::svg {

namespace {

std::string utf16ToUtf8(const SvgChar* text, std::uint32_t units) {
    return kel::base::utf16ToUtf8(std::u16string_view(text, units));
}

// The user pointer is the address that the constructor puts into the profile; the callbacks are
// static and reach their trace only through it.
SvgScanTrace* self(void* user) {
    return static_cast<SvgScanTrace*>(user);
}

}  // namespace

// The profile keeps this object's address, so the trace must stay where it is for as long as a
// scanner uses the profile.
SvgScanTrace::SvgScanTrace(TraceForm form) : m_form(form) {
    m_profile.user = this;
    m_profile.startElement = startElement;
    m_profile.attribute = attribute;
    m_profile.startTagEnd = startTagEnd;
    m_profile.endElement = endElement;
    m_profile.characters = characters;
    m_profile.processingInstruction = processingInstruction;
}

void SvgScanTrace::escape(const std::string& utf8, bool attribute) {
    // Going byte by byte is sound in UTF-8: the bytes of a longer character are all 0x80 or above
    // and match none of the cases.
    for (char c : utf8) {
        switch (c) {
            case '&':
                m_text += "&amp;";
                break;
            case '<':
                m_text += "&lt;";
                break;
            case '>':
                m_text += "&gt;";
                break;
            case '"':
                m_text += "&quot;";
                break;
            case '\t':
                m_text += "&#9;";
                break;
            case '\n':
                m_text += "&#10;";
                break;
            case '\r':
                m_text += "&#13;";
                break;
            default:
                m_text += c;
        }
    }
    (void)attribute;
}

int SvgScanTrace::startElement(void* user, const char* name, std::uint32_t length, std::uint8_t code) {
    SvgScanTrace* t = self(user);
    if (t->m_form == TraceForm::Canonical) {
        // The tag stays open here; startTagEnd adds the attributes and the closing bracket.
        t->m_text += "<" + std::string(name, length);
    } else {
        t->m_text += "start " + std::string(name, length) + " " + std::to_string(code) + "\n";
    }
    return kSvgScanContinue;
}

int SvgScanTrace::attribute(void* user, const char* name, std::uint32_t nameLength, const char* value,
                            std::uint32_t valueLength, char quote) {
    SvgScanTrace* t = self(user);
    if (t->m_form == TraceForm::Canonical) {
        // Held back until the tag ends, because the canonical form sorts them. Events keep the
        // document's order and the quote it used.
        t->m_attributes.emplace_back(std::string(name, nameLength), std::string(value, valueLength));
    } else {
        t->m_text += "attribute " + std::string(name, nameLength) + "=" + quote +
                     std::string(value, valueLength) + quote + "\n";
    }
    return kSvgScanContinue;
}

int SvgScanTrace::startTagEnd(void* user) {
    SvgScanTrace* t = self(user);
    if (t->m_form == TraceForm::Canonical) {
        // Sorted by name, then value, so two documents that differ only in attribute order give
        // the same text. The list is emptied below, or the next element would repeat these
        // attributes.
        std::sort(t->m_attributes.begin(), t->m_attributes.end());
        for (const auto& [name, value] : t->m_attributes) {
            t->m_text += " " + name + "=\"";
            t->escape(value, true);
            t->m_text += "\"";
        }
        t->m_attributes.clear();
        t->m_text += ">";
    }
    return kSvgScanContinue;
}

int SvgScanTrace::endElement(void* user, const char* name, std::uint32_t length) {
    SvgScanTrace* t = self(user);
    if (t->m_form == TraceForm::Canonical) {
        t->m_text += "</" + std::string(name, length) + ">";
    } else {
        t->m_text += "end " + std::string(name, length) + "\n";
    }
    return kSvgScanContinue;
}

int SvgScanTrace::characters(void* user, const SvgChar* text, std::uint32_t units) {
    SvgScanTrace* t = self(user);
    if (t->m_form == TraceForm::Canonical) {
        t->escape(utf16ToUtf8(text, units), false);
    } else {
        // Units in hex, so that a pair shows as a pair.
        std::string line = "characters";
        // Room for a space, a backslash, four hex digits and the final zero: 7 of the 8 bytes.
        char unit[8];
        for (std::uint32_t i = 0; i < units; ++i) {
            // A backslash in the text goes out in hex too, so that a backslash in the line can
            // only begin a hex unit.
            if (text[i] >= 0x20 && text[i] < 0x7F && text[i] != '\\') {
                // A space goes before the first unit and where plain text resumes after a unit
                // outside the printable range: a, b, line feed, c give "characters ab \000A c".
                line += i == 0 || !(text[i - 1] >= 0x20 && text[i - 1] < 0x7F) ? " " : "";
                line += static_cast<char>(text[i]);
            } else {
                std::snprintf(unit, sizeof unit, " \\%04X", static_cast<unsigned>(text[i]));
                line += unit;
            }
        }
        t->m_text += line + "\n";
    }
    return kSvgScanContinue;
}

int SvgScanTrace::processingInstruction(void* user, const char* target, std::uint32_t targetLength,
                                        const char* data, std::uint32_t dataLength) {
    SvgScanTrace* t = self(user);
    if (t->m_form == TraceForm::Canonical) {
        t->m_text += "<?" + std::string(target, targetLength) + " " + std::string(data, dataLength) + "?>";
    } else {
        t->m_text += "pi " + std::string(target, targetLength) + " " + std::string(data, dataLength) + "\n";
    }
    return kSvgScanContinue;
}

// Cuts the last status line after its number and the space behind it: "end a\nstatus 3 text\n"
// becomes "end a\nstatus 3 ". Position 0 serves a trace that is nothing but the status line; the 7
// skips "status ".
std::string SvgScanTrace::withoutMessage(const std::string& trace) {
    const std::size_t line = trace.rfind("\nstatus ");
    const std::size_t at = line == std::string::npos ? 0 : line + 1;
    const std::size_t code = trace.find(' ', at + 7);
    return trace.substr(0, code == std::string::npos ? trace.size() : code + 1);
}

std::string SvgScanTrace::scan(const std::string& bytes, TraceForm form,
                               const std::vector<std::size_t>& chunks, std::uint32_t* finalStatus,
                               bool plainPath) {
    // 16384 words of 8 bytes give the arena a first block of 128 KiB, aligned for 64-bit values.
    // The hooks let it take further memory from malloc.
    std::vector<std::uint64_t> block(1 << 14);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(
        arena, nullptr, 1 << 20, [](void*, std::size_t size) { return std::malloc(size); },
        [](void*, void* p) { std::free(p); });
    SvgScanner* scanner = svgScannerCreate(arena);
    SvgScanTrace trace(form);
    // Stands if the scanner could not be created; the feeding loop and the end checks below are
    // then all skipped.
    std::uint32_t status = SVG_SCAN_NO_MEMORY;
    if (scanner != nullptr) {
        svgScannerSetFastPaths(scanner, !plainPath);
        status = svgScannerLoad(scanner, trace.profile());
    }
    // As the parser reads a document: a gzip or zlib header switches to inflating the rest
    // through a 16 KiB window.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    SvgHeaderReader header;
    svgHeaderReaderInit(&header);
    SvgInputForm inputForm = SvgInputForm::Undecided;
    auto* window = static_cast<std::uint8_t*>(svgArenaAlloc(arena, kSvgInflateWindow));
    SvgInflater* inflater = nullptr;
    auto scanBytes = [&](const std::uint8_t* p, std::size_t n) {
        if (inputForm != SvgInputForm::Deflate) {
            status = svgScannerRun(scanner, p, n);
            return;
        }
        svgInflaterSetInput(inflater, p, n);
        // One piece of input can fill the window many times, so each filling is scanned before the
        // next step overwrites it. A negative count means corrupt data; zero ends the loop until
        // the next piece arrives.
        while (status == SVG_SCAN_OK) {
            const std::int64_t produced = svgInflaterStep(inflater);
            if (produced < 0) status = SVG_SCAN_BAD_ENCODING;
            if (produced <= 0) break;
            status = svgScannerRun(scanner, window, static_cast<std::size_t>(produced));
        }
    };
    std::size_t at = 0, chunk = 0;
    while (status == SVG_SCAN_OK && at < bytes.size()) {
        // The sizes are taken in turn and start over, and 0 or a size past the end takes all that
        // is left: sizes 3 and 5 split 10 bytes into 3, 5 and 2.
        std::size_t size = chunks.empty() ? 0 : chunks[chunk++ % chunks.size()];
        if (size == 0 || size > bytes.size() - at) size = bytes.size() - at;
        const std::uint8_t* p = data + at;
        at += size;
        if (inputForm == SvgInputForm::Undecided) {
            std::size_t consumed = 0;
            inputForm = svgHeaderReaderFeed(&header, p, size, &consumed);
            // The reader has held back the bytes it looked at, perhaps over several pieces. In a
            // plain document they are text and must reach the scanner before the rest of this
            // piece.
            if (inputForm == SvgInputForm::Plain) scanBytes(header.held, header.heldLength);
            if (inputForm == SvgInputForm::Deflate) {
                inflater = svgInflaterCreate(arena, nullptr, 0, window, kSvgInflateWindow, nullptr);
                if (inflater == nullptr) status = SVG_SCAN_NO_MEMORY;
            }
            p += consumed;
            size -= consumed;
            if (inputForm == SvgInputForm::Undecided) continue;
        }
        // Checked again, since scanning the held bytes or creating the inflater may just have
        // failed.
        if (status == SVG_SCAN_OK) scanBytes(p, size);
    }
    // The document ended before its form was decided, so the few bytes held are scanned as plain
    // text.
    if (status == SVG_SCAN_OK && inputForm == SvgInputForm::Undecided)
        scanBytes(header.held, header.heldLength);
    // A compressed document must end with its last deflate block.
    if (status == SVG_SCAN_OK && inflater != nullptr && !svgInflaterFinished(inflater))
        status = SVG_SCAN_BAD_ENCODING;
    // Asked only after all input went through, so that an earlier failure is not replaced by one
    // about the end.
    if (status == SVG_SCAN_OK) status = svgScannerEndStatus(scanner);
    std::string result = trace.text();
    // A canonical scan that succeeds returns the document alone, without a status line. On failure
    // the scanner's own message is preferred, and the fixed text of the status fills in when it
    // left none.
    if (form == TraceForm::Events || status != SVG_SCAN_OK) {
        result += (form == TraceForm::Canonical ? "\n" : "") + std::string("status ") +
                  std::to_string(status) + " " +
                  (status != SVG_SCAN_OK && trace.profile()->error[0] != 0 ? trace.profile()->error
                                                                           : svgScanStatusText(status)) +
                  "\n";
    }
    if (finalStatus != nullptr) *finalStatus = status;
    svgInflaterDestroy(inflater);
    svgArenaFree(arena, window);
    svgScannerDestroy(scanner);
    // Released last, since the inflater, the window and the scanner were all made from this arena.
    // The result is a separate string and outlives it.
    svgArenaRelease(arena);
    return result;
}

}  // namespace kel::svg
