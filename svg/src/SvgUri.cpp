/*
 * Splits a URI text into five components, joins components back into text, and resolves references
 * against a base. Parsing is a single pass of a small state machine that collects into scratch
 * buffers and then packs the result into one block. Each component keeps its own delimiter, so
 * composing is plain concatenation and an empty component adds nothing. Resolving parses both
 * texts, picks components from one or the other and removes dot segments from the merged path. The
 * href lookup applies that resolver repeatedly, from the document's base inwards to the link
 * itself. Returned blocks come from the arena passed in, and intermediate ones are freed on the
 * way.
 */
#include "SvgUri.h"
#include "SvgKeywords.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgNode.h"
#include "SvgPaint.h"

namespace kel::svg {

namespace {

// No component outgrows the text it came from, so this bound lets every component length fit its
// 16-bit field.
constexpr std::size_t kMaxUri = 0xFFFF;

// The value of one hex digit, or -1 for any other character, which lets the parser tell "%41" from
// a stray "%".
int uriHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What the parser has read so far. In Start it cannot yet tell a scheme from a relative path, so
// it collects into the path and moves the text over if a ":" comes. Slash means one "/" was seen,
// which begins either a path or, with a second one, an authority.
enum class UriState { Start, AfterScheme, Slash, Authority, Path, Query, Fragment };

}  // namespace

SvgUri* svgUriParse(const char* text, SvgArena* arena) {
    if (text == nullptr) return nullptr;
    const std::size_t total = std::strlen(text);
    if (total > kMaxUri) return nullptr;
    // Component texts collected as the characters go by.
    auto* scratch = static_cast<char*>(svgArenaAlloc(arena, static_cast<std::int64_t>(total) * 5 + 5));
    // Five buffers of total + 1 bytes each. A component takes at most one byte per input
    // character, so none can run into the next, whichever way the text divides.
    if (scratch == nullptr) return nullptr;
    char* part[kUriParts];
    std::size_t length[kUriParts] = {};
    for (int i = 0; i < kUriParts; ++i) part[i] = scratch + static_cast<std::size_t>(i) * (total + 1);
    UriState state = UriState::Start;
    int current = kUriPath;  // the component collecting in the start state
    // Blanks and control characters are dropped while a component is still empty and kept once it
    // has content. Since "?" and "#" are stored first, a blank right after them stays.
    auto put = [&](int which, char c) {
        if (length[which] == 0 && static_cast<std::uint8_t>(c) <= 0x20) return;  // leading blanks
        part[which][length[which]++] = c;
    };
    // Trims trailing blanks and control characters. Closing a component twice is harmless, which
    // the final loop relies on.
    auto close = [&](int which) {
        while (length[which] != 0 && static_cast<std::uint8_t>(part[which][length[which] - 1]) <= 0x20)
            --length[which];
    };
    // "?" or "#" closes `which` and opens the query or the fragment.
    auto openTail = [&](int which, char c) {
        close(which);
        state = c == '?' ? UriState::Query : UriState::Fragment;
        current = c == '?' ? kUriQuery : kUriFragment;
        put(current, c);
    };
    bool bad = false;
    for (std::size_t i = 0; i < total && !bad; ++i) {
        char c = text[i];
        // A plain backslash counts as "/" in every state, so "a\b" reads as "a/b". This comes
        // before the escape is decoded, so "%5C" still yields a backslash.
        if (c == '\\') c = '/';
        // Escapes in the query stay undecoded, so "%26" there remains distinct from a separating
        // "&". The fragment is decoded like the path.
        if (c == '%' && state != UriState::Query) {
            // The bounds tests stop an escape cut off by the end of the text, such as "%4", from
            // being read past it; it then counts as a lone "%".
            const int h = i + 1 < total ? uriHexValue(text[i + 1]) : -1;
            const int l = i + 2 < total ? uriHexValue(text[i + 2]) : -1;
            if (h >= 0 && l >= 0) {
                c = static_cast<char>(h * 16 + l);
                // A decoded zero would end the terminated component text early, so the whole URI
                // is refused.
                if (c == 0) {
                    bad = true;
                    break;
                }
                i += 2;
                // An escaped character is data: it never delimits a component.
                put(current, c);
                continue;
            }
            // A lone "%" stays as it is.
        }
        switch (state) {
            case UriState::Start:
                // What was collected as a path turns out to be the scheme. It is copied over with
                // its ":" and the path starts again empty. A ":" with nothing before it is an
                // ordinary path character.
                if (c == ':' && length[kUriPath] != 0) {
                    std::memcpy(part[kUriScheme], part[kUriPath], length[kUriPath]);
                    length[kUriScheme] = length[kUriPath];
                    part[kUriScheme][length[kUriScheme]++] = ':';
                    length[kUriPath] = 0;
                    state = UriState::AfterScheme;
                } else if (c == '/' && length[kUriPath] == 0) {
                    state = UriState::Slash;
                    put(kUriPath, '/');
                } else if (c == '?' || c == '#') {
                    openTail(kUriPath, c);
                } else {
                    put(kUriPath, c);
                }
                break;
            case UriState::AfterScheme:
                if (c == '/') {
                    state = UriState::Slash;
                    current = kUriPath;
                    put(kUriPath, '/');
                } else if (c == '?' || c == '#') {
                    // Nothing follows the scheme but a tail, as in "x:?q", so the path stays
                    // empty.
                    openTail(kUriScheme, c);
                } else {
                    state = UriState::Path;
                    current = kUriPath;
                    put(kUriPath, c);
                }
                break;
            case UriState::Slash:
                if (c == '/') {
                    // The second "/" shows that the first one was not a path, so it is taken back
                    // out and both go to the authority.
                    length[kUriPath] = 0;
                    state = UriState::Authority;
                    current = kUriAuthority;
                    part[kUriAuthority][0] = part[kUriAuthority][1] = '/';
                    length[kUriAuthority] = 2;
                } else if (c == '?' || c == '#') {
                    openTail(kUriPath, c);
                } else {
                    state = UriState::Path;
                    current = kUriPath;
                    put(kUriPath, c);
                }
                break;
            case UriState::Authority:
                if (c == '/') {
                    close(kUriAuthority);
                    state = UriState::Path;
                    current = kUriPath;
                    put(kUriPath, '/');
                } else if (c == '?' || c == '#') {
                    openTail(kUriAuthority, c);
                } else {
                    put(kUriAuthority, c);
                }
                break;
            case UriState::Path:
                if (c == '?' || c == '#') {
                    openTail(kUriPath, c);
                } else {
                    put(kUriPath, c);
                }
                break;
            case UriState::Query:
                if (c == '#') {
                    openTail(kUriQuery, c);
                } else {
                    put(kUriQuery, c);
                }
                break;
            case UriState::Fragment:
                put(kUriFragment, c);
                break;
        }
    }
    if (bad) {
        svgArenaFree(arena, scratch);
        return nullptr;
    }
    // Only components followed by another delimiter may have been closed so far; this also trims
    // the one still open at the end of the text.
    for (int i = 0; i < kUriParts; ++i) close(i);
    // The lengths exclude the terminators, hence one more byte for each component.
    std::size_t bytes = sizeof(SvgUri);
    for (int i = 0; i < kUriParts; ++i) bytes += length[i] + 1;
    auto* uri = static_cast<SvgUri*>(svgArenaAlloc(arena, static_cast<std::int64_t>(bytes)));
    if (uri != nullptr) {
        std::size_t at = 0;
        for (int i = 0; i < kUriParts; ++i) {
            uri->length[i] = static_cast<std::uint16_t>(length[i]);
            uri->offset[i] = static_cast<std::uint16_t>(at);
            std::memcpy(uri->text + at, part[i], length[i]);
            uri->text[at + length[i]] = 0;
            at += length[i] + 1;
        }
    }
    svgArenaFree(arena, scratch);
    return uri;
}

// The inverse of svgUriParse, except that decoded escapes are not encoded again and trimmed blanks
// do not return. The caller owns the text; null comes back for a null uri or when memory runs out.
char* svgUriCompose(const SvgUri* uri, SvgArena* arena) {
    if (uri == nullptr) return nullptr;
    std::size_t total = 0;
    for (int i = 0; i < kUriParts; ++i) total += uri->length[i];
    auto* text = static_cast<char*>(svgArenaAlloc(arena, static_cast<std::int64_t>(total) + 1));
    if (text == nullptr) return nullptr;
    std::size_t at = 0;
    for (int i = 0; i < kUriParts; ++i) {
        std::memcpy(text + at, svgUriPart(uri, static_cast<SvgUriPart>(i)), uri->length[i]);
        at += uri->length[i];
    }
    text[at] = 0;
    return text;
}

namespace {

// RFC 3986 5.2.4: "." and ".." segments of `path` (length n) removed, in place; the new length.
std::size_t removeDotSegments(char* path, std::size_t n) {
    // Reading and writing share the buffer. This works because out never passes in. For
    // "/a/b/../c", "/a" and "/b" are copied, "/../" takes "/b" back off, and "/c" follows, giving
    // "/a/c".
    std::size_t in = 0, out = 0;
    auto startsWith = [&](const char* prefix) {
        const std::size_t k = std::strlen(prefix);
        return n - in >= k && std::memcmp(path + in, prefix, k) == 0;
    };
    // Takes the last segment off the output together with the "/" before it. With an empty output
    // it does nothing, so surplus ".." segments cannot climb above the root.
    auto dropLastSegment = [&]() {
        while (out > 0 && path[out - 1] != '/') --out;
        if (out > 0) --out;
    };
    while (in < n) {
        if (startsWith("../")) {
            in += 3;
        } else if (startsWith("./")) {
            in += 2;
        } else if (startsWith("/./")) {
            in += 2;
        } else if (n - in == 2 && startsWith("/.")) {
            // A final "/." stands for the directory itself. Its last byte is overwritten with "/",
            // so the next round copies a single "/" and the path keeps its trailing slash. The
            // "/.." case below does the same after dropping a segment.
            path[++in] = '/';
        } else if (startsWith("/../")) {
            in += 3;
            dropLastSegment();
        } else if (n - in == 3 && startsWith("/..")) {
            in += 2;
            path[in] = '/';
            dropLastSegment();
        } else if ((n - in == 1 && path[in] == '.') || (n - in == 2 && startsWith(".."))) {
            in = n;
        } else {
            // The first segment, with its leading "/", moves to the output.
            do {
                // Copying before testing takes the leading "/" along and guarantees progress on
                // every round.
                path[out++] = path[in++];
            } while (in < n && path[in] != '/');
        }
    }
    return out;
}

}  // namespace

// RFC 3986 5.2.2 (as Python's urllib.parse.urljoin applies it); a reference holding only a
// fragment, or resolved without a base, is given back as it is.
char* svgUriResolve(const char* base, const char* reference, SvgArena* arena) {
    SvgUri* ref = svgUriParse(reference, arena);
    if (ref == nullptr) return nullptr;
    const bool relative =
        ref->length[kUriScheme] == 0 &&
        (ref->length[kUriAuthority] != 0 || ref->length[kUriPath] != 0 || ref->length[kUriQuery] != 0);
    // A base that cannot be parsed counts as no base, so the reference then comes back unresolved.
    SvgUri* from = relative && base != nullptr ? svgUriParse(base, arena) : nullptr;
    if (!relative || from == nullptr) {
        char* out = svgUriCompose(ref, arena);
        svgArenaFree(arena, ref);
        return out;
    }
    const bool ownAuthority = ref->length[kUriAuthority] != 0;
    const char* refPath = svgUriPart(ref, kUriPath);
    const std::size_t refLength = ref->length[kUriPath];
    const char* basePath = svgUriPart(from, kUriPath);
    const std::size_t baseLength = from->length[kUriPath];
    const SvgUri* authority = ownAuthority ? ref : from;
    const SvgUri* query = ownAuthority || refLength != 0 || ref->length[kUriQuery] != 0 ? ref : from;
    // The target's path before its dot segments go: the reference's own, the base's, or the
    // reference merged onto the base's directory.
    std::size_t dirLength = 0;
    bool slash = false;
    if (!ownAuthority && refLength == 0) {
        dirLength = baseLength;
    } else if (!ownAuthority && refPath[0] != '/') {
        for (std::size_t i = 0; i < baseLength; ++i)
            if (basePath[i] == '/') dirLength = i + 1;
        slash = baseLength == 0 && from->length[kUriAuthority] != 0;
    }
    // One byte is reserved for the inserted "/" whether or not it is used. Removing dot segments
    // only shortens the path, so this remains an upper bound.
    const std::size_t pathMax = dirLength + 1 + refLength;
    const std::size_t total = from->length[kUriScheme] + authority->length[kUriAuthority] + pathMax +
                              query->length[kUriQuery] + ref->length[kUriFragment];
    auto* out = static_cast<char*>(svgArenaAlloc(arena, static_cast<std::int64_t>(total) + 1));
    if (out != nullptr) {
        std::size_t at = 0;
        auto append = [&](const char* text, std::size_t length) {
            std::memcpy(out + at, text, length);
            at += length;
        };
        append(svgUriPart(from, kUriScheme), from->length[kUriScheme]);
        append(svgUriPart(authority, kUriAuthority), authority->length[kUriAuthority]);
        const std::size_t pathStart = at;
        append(basePath, dirLength);
        if (slash) append("/", 1);
        if (ownAuthority || refLength != 0) append(refPath, refLength);
        // Only the path is cleaned, before the query and fragment are added, so dots in those are
        // left alone.
        at = pathStart + removeDotSegments(out + pathStart, at - pathStart);
        append(svgUriPart(query, kUriQuery), query->length[kUriQuery]);
        append(svgUriPart(ref, kUriFragment), ref->length[kUriFragment]);
        out[at] = 0;
    }
    svgArenaFree(arena, from);
    svgArenaFree(arena, ref);
    return out;
}

char* svgHrefUri(SvgNode* element, SvgArena* arena) {
    if (element == nullptr) return nullptr;
    const SvgSlot* slot = svgNodeGetAttr(element, kSvgAttrXlinkHref);
    if (slot == nullptr || !svgNodeSlotIsPointer(element, slot) || *slot == 0) return nullptr;
    const char* href = svgIriText(reinterpret_cast<const SvgIriValue*>(*slot));
    if (href == nullptr) return nullptr;
    // The bases from the document inwards: collect the chain, then resolve outermost first.
    constexpr int kMaxBases = 64;
    const char* bases[kMaxBases];
    int count = 0;
    for (SvgNode* node = element; node != nullptr && node->kind < kSvgDocumentKind; node = node->parent) {
        const SvgSlot* base = svgNodeFindSlot(node, kSvgAttrXmlBase, false);
        if (base == nullptr || !svgNodeSlotIsPointer(node, base) || *base == 0) continue;
        const char* text = svgIriText(reinterpret_cast<const SvgIriValue*>(*base));
        // The array fills from the element outwards and borrows the attribute texts. Past 64
        // entries the outermost bases are ignored.
        if (text != nullptr && count < kMaxBases) bases[count++] = text;
    }
    char* current = nullptr;
    const char* documentBase = element->document != nullptr ? element->document->baseUri : nullptr;
    if (documentBase != nullptr) {
        const std::size_t n = std::strlen(documentBase);
        current = static_cast<char*>(svgArenaAlloc(arena, static_cast<std::int64_t>(n) + 1));
        if (current == nullptr) return nullptr;
        std::memcpy(current, documentBase, n + 1);
    }
    // Index -1 stands for the href itself, resolved last against the combined bases. Each result
    // replaces the one before, which is freed; a failure at any step ends in null.
    for (int i = count - 1; i >= -1; --i) {
        char* next = svgUriResolve(current, i >= 0 ? bases[i] : href, arena);
        svgArenaFree(arena, current);
        current = next;
        if (current == nullptr) return nullptr;
    }
    return current;
}

}  // namespace kel::svg
