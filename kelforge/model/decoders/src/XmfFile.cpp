/*
 * Reads an XMF container: checks its header, walks the nested nodes and collects the MIDI songs
 * and DLS banks stored directly in it. The header gives the range of the node tree; Walker goes
 * through it depth first and notes with each item the folders around it. From those lists parse()
 * binds each bank to a folder that it shares with a song, and the cursor methods then step through
 * songs and through the banks bound to the current one. The items are views into m_data, so they
 * hold only until the next clear() or parse(). After parse() no song is current until firstNode()
 * is called.
 */
#include "kelforgedecoders/XmfFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kel::forge {

namespace {

using Bytes = std::span<const std::uint8_t>;

// A read position inside [0, end) of the data; every read fails rather than pass the end.
struct Reader {
    Bytes data;
    std::size_t pos = 0;
    std::size_t end = 0;

    // A variable-length quantity of at most 32 bits.
    std::optional<std::uint32_t> vlq() {
        // Seven bits come from each byte, high group first, and a set top bit means that more
        // follow: 0x81 0x00 gives (1 << 7) | 0 = 128. The 64-bit accumulator cannot overflow,
        // because the value is checked against 32 bits before the next shift.
        std::uint64_t value = 0;
        while (pos < end) {
            const std::uint8_t byte = data[pos++];
            value = (value << 7) | (byte & 0x7f);
            if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
            if (!(byte & 0x80)) return static_cast<std::uint32_t>(value);
        }
        // The data ended inside the quantity; pos has already moved, so callers give up on this
        // reader.
        return std::nullopt;
    }
    bool skip(std::uint64_t count) {
        // Compares with the bytes left rather than adding to pos, so a huge count cannot wrap
        // around. This relies on pos never being beyond end.
        if (count > end - pos) return false;
        pos += static_cast<std::size_t>(count);
        return true;
    }
};

// What the metadata of a node tells.
struct NodeMeta {
    int kind = 0;          // XmfItem::Kind, or 0 for neither
    std::string names[3];  // fields 4, 1 and 8
};

// Stands for the file itself in a folder list. Real folders are named by their byte position,
// which is below the data size and so cannot equal this value.
constexpr std::size_t kNoFolder = std::numeric_limits<std::size_t>::max();

// Collects items in file order during one walk. Once damaged is set the whole walk stops, but what
// was found up to then stays in midi and dls.
struct Walker {
    Bytes data;
    std::uint32_t nodeCounter = 0;
    XmfFile::UnnamedNodes unnamed = XmfFile::UnnamedNodes::ByKind;
    std::vector<std::size_t> folders;  // positions of the folders that hold the current node
    bool damaged = false;
    struct Found {
        XmfItem item;
        std::vector<std::size_t> folders;
    };
    std::vector<Found> midi;
    std::vector<Found> dls;

    // The text of a string field: the bytes up to a zero byte or the field's end.
    static std::string text(Bytes data, std::size_t from, std::size_t to) {
        const auto* begin = data.data() + from;
        const auto* stop = std::find(begin, data.data() + to, std::uint8_t{0});
        return std::string(begin, stop);
    }

    // Goes through the fields one after another; false means that a length did not fit, so the
    // start of the next field is unknown. A repeated field replaces what the earlier one gave.
    bool readMetadata(Reader r, NodeMeta& meta) {
        while (r.pos < r.end) {
            const auto idLength = r.vlq();
            if (!idLength) return false;
            std::optional<std::uint32_t> number;
            if (*idLength != 0) {
                // A field named by a text is none of the fields read here.
                if (!r.skip(*idLength)) return false;
            } else {
                number = r.vlq();
                if (!number) return false;
            }
            const auto versions = r.vlq();
            if (!versions) return false;
            // A field with versions is stepped over whole by its length, so it sets neither a name
            // nor the kind.
            if (*versions != 0) {
                const auto length = r.vlq();
                if (!length || !r.skip(*length)) return false;
                continue;
            }
            const auto length = r.vlq();
            if (!length || *length > r.end - r.pos) return false;
            // The contents get a reader of their own and r moves on at once. A field that is
            // malformed inside is then lost alone, without putting the following fields out of
            // step.
            Reader contents{data, r.pos, r.pos + *length};
            r.pos = contents.end;
            if (!number) continue;
            if (*number == 1 || *number == 4 || *number == 8) {
                const auto format = contents.vlq();
                if (format && *format == 0) {
                    // The slot sets the preference among names, not the order in the file: field 4
                    // goes before field 1, and field 1 before field 8.
                    const int slot = *number == 4 ? 0 : *number == 1 ? 1 : 2;
                    meta.names[slot] = text(data, contents.pos, contents.end);
                }
            } else if (*number == 3) {
                const auto standard = contents.vlq();
                if (!standard || *standard != 0) continue;
                const auto format = contents.vlq();
                if (!format) continue;
                // Formats 0 and 1 are songs, 2 to 5 are banks, and a higher number leaves the node
                // without a kind, so it is not collected.
                meta.kind = *format <= 1 ? XmfItem::Midi : *format <= 5 ? XmfItem::Dls : 0;
            }
        }
        return true;
    }

    // Reads the node at pos, which must end by end; false when the walk ends there.
    bool readNode(std::size_t start, std::size_t end, std::size_t& next) {
        // Folders and nodes that are not collected count too, starting from 1, so the number in a
        // made-up name is the node's place in the walk and not its place among the songs or banks.
        ++nodeCounter;
        const std::uint32_t number = nodeCounter;
        Reader r{data, start, end};
        const auto nodeLength = r.vlq();
        // Both the node length and the header length count from the node's first byte, including
        // the length field itself. A zero length is refused because the walk would not move
        // forward.
        if (!nodeLength || *nodeLength == 0 || *nodeLength > end - start) return false;
        const std::size_t nodeEnd = start + *nodeLength;
        r.end = nodeEnd;
        const auto itemCount = r.vlq();
        const auto headerLength = r.vlq();
        // The header must end inside the node and not before the fields already read; otherwise
        // the subtraction from r.end below would wrap around.
        if (!itemCount || !headerLength || *headerLength > *nodeLength || start + *headerLength < r.pos)
            return false;
        const std::size_t reference = start + *headerLength;
        r.end = reference;
        const auto metaLength = r.vlq();
        if (!metaLength || *metaLength > r.end - r.pos) return false;
        NodeMeta meta;
        if (!readMetadata(Reader{data, r.pos, r.pos + *metaLength}, meta)) return false;
        r.pos += *metaLength;
        const auto unpackersLength = r.vlq();
        if (!unpackersLength || !r.skip(*unpackersLength)) return false;

        Reader ref{data, reference, nodeEnd};
        const auto referenceType = ref.vlq();
        if (!referenceType) return false;
        // Set before the contents are looked at, so that a node that is passed over still lets the
        // walk go on with its neighbour.
        next = nodeEnd;
        if (*referenceType != 1) return true;  // contents elsewhere are not followed
        if (*itemCount != 0) {
            // Bounds the recursion between readNode() and walk(). The list already holds the entry
            // for the file itself, so kMaxDepth real folders may nest, and one more ends the walk
            // as damaged.
            if (folders.size() > XmfFile::kMaxDepth) return false;
            folders.push_back(start);
            walk(ref.pos, nodeEnd);
            folders.pop_back();
            return !damaged;
        }
        if (meta.kind == 0) return true;
        Found found;
        found.item.kind = static_cast<XmfItem::Kind>(meta.kind);
        for (const auto& name : meta.names)
            if (!name.empty()) {
                found.item.name = name;
                break;
            }
        if (found.item.name.empty())
            found.item.name = (unnamed == XmfFile::UnnamedNodes::Node ? "Node"
                               : meta.kind == XmfItem::Dls            ? "DLS #"
                                                                      : "Vorsyn #") +
                              std::to_string(number);
        // The item's data runs from just after the reference type to the end of the node, as a
        // view without a copy.
        found.item.contents = data.subspan(ref.pos, nodeEnd - ref.pos);
        found.folders = folders;
        (meta.kind == XmfItem::Midi ? midi : dls).push_back(std::move(found));
        return true;
    }

    // Reads the nodes side by side in [pos, end). A failure inside a folder sets damaged, which
    // ends the loops of the folders around it as well.
    void walk(std::size_t pos, std::size_t end) {
        while (pos < end && !damaged) {
            std::size_t next = end;
            if (!readNode(pos, end, next)) {
                damaged = true;
                return;
            }
            pos = next;
        }
    }
};

// Where the node tree lies, from the header; nothing when the header is not valid.
struct Header {
    std::size_t treeStart = 0;
    std::size_t treeEnd = 0;
};

// Checks the signature and version text and gives the offset of the first variable-length field: 8
// for a version starting with 1, 16 for one starting with 2.
std::optional<std::size_t> fieldsStart(Bytes bytes) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "XMF_", 4) != 0) return std::nullopt;
    if ((bytes[4] != '1' && bytes[4] != '2') || bytes[6] != '0' || bytes[7] != '0') return std::nullopt;
    const std::size_t start = bytes[4] == '1' ? 8 : 16;
    if (bytes.size() < start) return std::nullopt;
    return start;
}

std::optional<Header> readHeader(Bytes bytes) {
    const auto start = fieldsStart(bytes);
    if (!start) return std::nullopt;
    Reader r{bytes, *start, bytes.size()};
    if (!r.vlq()) return std::nullopt;  // the file length, not used
    const auto tableLength = r.vlq();
    if (!tableLength) return std::nullopt;
    // The table's length serves only to tell whether there is a table. Its entries are read one by
    // one to reach the tree positions behind it.
    if (*tableLength != 0) {
        const auto entries = r.vlq();
        if (!entries) return std::nullopt;
        for (std::uint32_t i = 0; i < *entries; ++i) {
            if (!r.skip(1) || !r.vlq()) return std::nullopt;
            const auto length = r.vlq();
            if (!length || !r.skip(*length)) return std::nullopt;
        }
    }
    const auto treeStart = r.vlq();
    const auto treeEnd = r.vlq();
    if (!treeStart || !treeEnd) return std::nullopt;
    Header header;
    // Both positions are cut to the data, end first, so that start <= end <= size. With 1000
    // bytes, a tree from 40 to 1200 becomes 40 to 1000, and a start beyond the end gives an empty
    // tree, not an error.
    header.treeEnd = std::min<std::size_t>(*treeEnd, bytes.size());
    header.treeStart = std::min<std::size_t>(*treeStart, header.treeEnd);
    return header;
}

}  // namespace

bool XmfFile::isXmf(std::span<const std::uint8_t> bytes) {
    return fieldsStart(bytes).has_value();
}

bool XmfFile::parse(std::span<const std::uint8_t> bytes) {
    clear();
    // The header is checked on the caller's bytes first, so data that is not XMF is refused
    // without being copied.
    if (!readHeader(bytes)) return false;
    return parse(kel::base::SharedBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}

bool XmfFile::parse(kel::base::SharedBytes bytes) {
    clear();
    const auto header = readHeader(bytes.span());
    if (!header) return false;
    // The data moves to its final owner before the walk, because the walker's views and the
    // offsets computed below refer to m_data.
    m_data = std::move(bytes);

    Walker walker;
    walker.data = m_data.span();
    walker.unnamed = m_unnamed;
    // The file itself is the outermost folder: nodes side by side at the top bind to each other.
    walker.folders.push_back(kNoFolder);
    walker.walk(header->treeStart, header->treeEnd);

    // A bank goes to every song of the deepest folder holding it that holds a song too.
    std::unordered_set<std::size_t> songFolders;
    // Each song marks all its folders, so with one song or more the file itself is marked too.
    for (const auto& song : walker.midi) songFolders.insert(song.folders.begin(), song.folders.end());
    std::unordered_map<std::size_t, std::size_t> bindingFolders;  // folder position -> m_folderBanks index
    for (std::size_t i = 0; i < walker.dls.size(); ++i) {
        // The folders are listed from the outside in, so the search from the back meets the
        // deepest one first. A bank in a folder without songs falls back to the folder around it,
        // in the end to the whole file.
        const auto& folders = walker.dls[i].folders;
        const auto binding = std::find_if(folders.rbegin(), folders.rend(),
                                          [&](std::size_t folder) { return songFolders.contains(folder); });
        // Happens only when the file has no songs, as every bank lies in the file's own entry.
        if (binding == folders.rend()) continue;
        const auto [at, added] = bindingFolders.try_emplace(*binding, m_folderBanks.size());
        if (added) m_folderBanks.emplace_back();
        m_folderBanks[at->second].push_back(i);
    }
    for (auto& song : walker.midi) {
        // Keeps m_songFolders parallel to m_midi: entry i lists the m_folderBanks groups that song
        // i can see.
        auto& folders = m_songFolders.emplace_back();
        for (const std::size_t folder : song.folders)
            if (const auto binding = bindingFolders.find(folder); binding != bindingFolders.end())
                folders.push_back(binding->second);
        m_midi.push_back(std::move(song.item));
    }
    for (auto& bank : walker.dls) m_dls.push_back(std::move(bank.item));
    for (auto* items : {&m_midi, &m_dls})
        for (auto& item : *items)
            item.block = m_data.slice(static_cast<std::size_t>(item.contents.data() - m_data.data()),
                                      item.contents.size());
    // One past the last song means that none is current, so getNodeData() gives no bytes until
    // firstNode().
    m_currentMidi = m_midi.size();
    return true;
}

// Gathers the banks of all folders around the current song. A bank was put in one group only, so
// none appears twice.
void XmfFile::bindCurrent() {
    m_bound.clear();
    m_currentDls = 0;
    if (m_currentMidi >= m_midi.size()) return;
    for (const std::size_t folder : m_songFolders[m_currentMidi])
        m_bound.insert(m_bound.end(), m_folderBanks[folder].begin(), m_folderBanks[folder].end());
    // The groups come in folder order; sorting the indices puts the banks back in file order.
    std::ranges::sort(m_bound);
}

bool XmfFile::firstNode() {
    if (m_midi.empty()) return false;
    m_currentMidi = 0;
    bindCurrent();
    return true;
}

bool XmfFile::nextMidiNode() {
    // Also false right after parse(), where the index stands one past the last song: the stepping
    // has to begin with firstNode(). On the last song the position stays as it is.
    if (m_currentMidi + 1 >= m_midi.size()) return false;
    ++m_currentMidi;
    bindCurrent();
    return true;
}

bool XmfFile::firstChild() {
    if (!currentBank()) return false;
    m_currentDls = 0;
    return true;
}

bool XmfFile::nextNode() {
    // Stops on the last bank, so a failed step leaves the current bank unchanged.
    if (m_currentDls + 1 >= countChildren()) return false;
    ++m_currentDls;
    return true;
}

// Null when no song is current or the song has no banks. The pointer goes into m_dls and does not
// outlive the next parse() or clear().
const XmfItem* XmfFile::currentBank() const {
    return m_currentDls < m_bound.size() ? &m_dls[m_bound[m_currentDls]] : nullptr;
}

void XmfFile::getNodeName(std::string& name) const {
    const XmfItem* bank = currentBank();
    name = bank ? bank->name : std::string();
}

void XmfFile::getNodeData(std::vector<std::uint8_t>& bytes) const {
    if (m_currentMidi < m_midi.size())
        bytes.assign(m_midi[m_currentMidi].contents.begin(), m_midi[m_currentMidi].contents.end());
    else
        bytes.clear();
}

void XmfFile::getCurrentData(std::vector<std::uint8_t>& bytes) const {
    const XmfItem* bank = currentBank();
    if (bank)
        bytes.assign(bank->contents.begin(), bank->contents.end());
    else
        bytes.clear();
}

// Drops the items before the data they view. The naming choice in m_unnamed is kept for the next
// parse.
void XmfFile::clear() {
    m_midi.clear();
    m_dls.clear();
    m_folderBanks.clear();
    m_songFolders.clear();
    m_bound.clear();
    m_data = {};
    m_currentMidi = 0;
    m_currentDls = 0;
}

}  // namespace kel::forge
