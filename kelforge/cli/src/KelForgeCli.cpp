#include "kelforgecli/KelForgeCli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/FileDescriptor.h"
#include "base/FileReplacement.h"
#include "base/LargePages.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelLayout.h"
#include "kelforge/KelResourceMakerAudio.h"
#include "kelforge/KelSmfImporter.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelforgecli/KelBuildRequest.h"
#include "kelforgecli/KelLayoutPrint.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelReplacementSink.h"

namespace kel::forge::cli {

namespace {

constexpr const char* kUsage =
    "usage: kelforge-cli build OUT.jiv [--version ID] [--title T] [--copyright KIND TEXT]\n"
    "                          [--date D M Y] [--units Pixel|Percent] [--workspace OUT.kfp]\n"
    "                          [--wave-format speech|adpcm|aac] [--rate 8000|16000|32000]\n"
    "                          [--answer yes|no] [--from LAYOUT.txt] ITEM...\n"
    "  ITEM: midi FILE [at MS] [length MS]\n"
    "        wave FILE [at MS] [channel N]\n"
    "        text \"WORDS\" | led COLOUR | vibrate 1-8 | loop 1-15|infinite [at MS] [length MS]\n"
    "        wipe 1-3 [at MS]\n"
    "        picture FILE [at MS] [length MS] [align H V] [clear]\n"
    "        animation FILE [at MS] [align H V]\n"
    "  (options may also stand before OUT.jiv; --answer answers the model's questions, no by default)\n"
    "       kelforge-cli import IN.jiv [--answer yes|no] [--workspace OUT.kfp] [-o OUT.jiv]\n"
    "       kelforge-cli print IN.kfp\n"
    "       kelforge-cli export IN.kfp OUT.jiv\n";

enum class Answer { No, Yes };

// Prints every message of the model, one line each, and gives every question the same
// answer.
class PrintingReporter : public ModelReporter {
public:
    explicit PrintingReporter(std::ostream& out, Answer answer = Answer::No) : m_out(out), m_answer(answer) {}
    bool ask(std::uint32_t id, const std::string& text) override {
        m_out << "question " << id << ": " << text << " -> " << (m_answer == Answer::Yes ? "Yes" : "No")
              << "\n";
        return m_answer == Answer::Yes;
    }
    void notify(std::uint32_t id, const std::string& text) override {
        // The command line says itself which wave format a file needs; the application's
        // text names a dialog that it does not have.
        if (id == msg::kAacNotSupported) return;
        m_out << "message " << id << ": " << messageOnly(text) << "\n";
    }
    void log(std::uint32_t id, const std::string& text) override {
        // Counted per kind and printed once each after the import.
        if (id == msg::kNoMakerForKind) return;
        m_out << "log " << id << ": " << messageOnly(text) << "\n";
    }

private:
    // A text without the "Class::function> " that names where the model raised it.
    static std::string messageOnly(const std::string& text) {
        std::size_t i = 0;
        while (i < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == ':'))
            ++i;
        if (i > 0 && text.compare(i, 2, "> ") == 0) return text.substr(i + 2);
        return text;
    }

    std::ostream& m_out;
    Answer m_answer;
};

// A file's device and inode; for a name that does not exist yet, its folder's and the name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // empty for an existing file
    bool exists = false;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const std::filesystem::path& file) {
    FileIdentity id;
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0) {
        id.device = status.st_dev;
        id.inode = status.st_ino;
        id.exists = true;
        if (S_ISDIR(status.st_mode))
            throw KelModelError(msg::kCliCannotWrite, file.string() + " (it is a folder)");
        // A FIFO, device or socket is not replaced by the file written beside it.
        if (!S_ISREG(status.st_mode))
            throw KelModelError(msg::kCliCannotWrite,
                                file.string() + " (not a regular file: a FIFO, device or socket)");
        return id;
    }
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
    if (::stat(parent.c_str(), &status) == 0) {
        id.device = status.st_dev;
        id.inode = status.st_ino;
    }
    id.name = file.filename().string();
    return id;
}

// Refuses an output that is one of the inputs or another output (links followed), before
// anything is written.
void checkOutputs(const std::vector<std::filesystem::path>& outputs,
                  const std::vector<std::filesystem::path>& inputs) {
    std::vector<std::pair<FileIdentity, std::filesystem::path>> inputIds;
    for (const auto& input : inputs) {
        struct stat status {};
        if (::stat(input.c_str(), &status) == 0)
            inputIds.push_back({{status.st_dev, status.st_ino, {}, true}, input});
    }
    std::vector<std::pair<FileIdentity, std::filesystem::path>> seen;
    for (const auto& output : outputs) {
        const FileIdentity id = identityOf(output);
        for (const auto& [other, input] : inputIds)
            if (id == other)
                throw KelModelError(msg::kCliSameFile,
                                    "the output " + output.string() + " is the input " + input.string());
        for (const auto& [other, earlier] : seen)
            if (id == other)
                throw KelModelError(msg::kCliSameFile, "the outputs " + earlier.string() + " and " +
                                                           output.string() + " are the same file");
        seen.push_back({id, output});
    }
}

void printEntry(std::ostream& out, const KelResourceInfo& entry) {
    const char* type = KelLayout::typeName(entry.type);
    out << "placed " << entry.id << " " << (type ? type : "?") << " channel " << entry.channel << " start "
        << entry.start << " end " << entry.end << " lead " << entry.lead << " \"" << entry.name << "\"\n";
}

std::string quoted(const std::string& text) {
    std::ostringstream out;
    out << std::quoted(text);
    return out.str();
}

// The item as the command line named it: `wave "x.wav"`, `text "Hi"`, `led 4`.
std::string itemName(const KelBuildItem& item) {
    if (!item.file.empty()) return item.kind + " " + quoted(item.file.string());
    return item.kind + " " + quoted(item.word);
}

bool isRiff(const Bytes& data) {
    return data.size() >= 12 && std::equal(data.begin(), data.begin() + 4, "RIFF");
}

// Why the makers made nothing of a wave file: the version or the wave format it needs.
[[noreturn]] void refuseWave(const KelBuildItem& item, const KelPlacementRecord& record,
                             const KelWorkspaceSettings& settings, const KelFileProperties& properties,
                             const KelModelError& otherwise) {
    const std::string name = itemName(item);
    if (isRiff(record.data) && settings.waveFormat == 2)
        throw KelModelError(msg::kCliWaveFormat,
                            name +
                                ": a WAV or Dwa file cannot be a wave of --wave-format aac (AAC waves come "
                                "from AAC files); use --wave-format speech or adpcm");
    if (!isRiff(record.data)) {
        KelWorkspaceSettings latest = settings;
        latest.majorVersion = 5;
        latest.minorVersion = 30;
        if (KelResourceMakerAudio::isAacAcceptable(record, latest)) {
            int major = 0, minor = 0;
            KelLayout::versionNumbers(properties.version, major, minor);
            if (major < 5 || (major == 5 && minor < 20))
                throw KelModelError(msg::kCliAacVersion, name +
                                                             ": AAC audio needs version 0520 or later; "
                                                             "the version given is " +
                                                             properties.version);
            if (settings.waveFormat != 2)
                throw KelModelError(msg::kCliWaveFormat, name + ": AAC audio needs --wave-format aac");
        }
    }
    throw otherwise;
}

// The ms per tick at each timing event of a song, by time.
std::map<std::uint32_t, double> tickLengths(const KelDataVorsyn& song) {
    std::map<std::uint32_t, double> ticks{{0, 10.0}};
    for (const auto& track : song.tracks)
        for (const auto& event : track)
            if (event->getType() == kel::model::KelEvent::kTypeTiming) {
                const auto& timing = static_cast<const kel::model::KelEventTiming&>(*event);
                if (timing.getTempo() > 0 && timing.getTimebase() > 0)
                    ticks[event->getTime()] = 60000.0 / timing.getTempo() / timing.getTimebase();
            }
    return ticks;
}

// Cuts a song at length ms: what starts later is dropped and the notes still held then are
// released there.
void cutSong(KelDataVorsyn& song, std::uint32_t length) {
    const std::map<std::uint32_t, double> ticks = tickLengths(song);
    for (auto& track : song.tracks) {
        std::erase_if(track, [&](const auto& event) { return event->getTime() >= length; });
        for (auto& event : track) {
            if (event->getType() != kel::model::KelEvent::kTypeNote) continue;
            auto& note = static_cast<kel::model::KelEventNote&>(*event);
            const double tick = std::prev(ticks.upper_bound(note.getTime()))->second;
            const auto left = static_cast<int>((length - note.getTime()) / tick);
            // A gate that reaches the cut ends there (255 would tie the note to one now dropped).
            if (note.getGate() >= left) note.setGate(std::clamp(left, 1, 254));
        }
    }
    song.normalizeCuePoints();
}

// Gives an entry the length the item asked for, as its maker allows: a text is cleared at its
// end, a song is cut; a wave and a wipe have no length to set.
void applyLength(const KelBuildItem& item, KelResourceInfo& entry) {
    if (item.length < 0) return;
    const auto length = static_cast<std::uint32_t>(item.length);
    if (entry.type == static_cast<int>(KelLayoutType::Wipe))
        throw KelModelError(msg::kCliNoLength, itemName(item) + ": a wipe takes no time, it has no length");
    if (entry.type == static_cast<int>(KelLayoutType::Wave))
        throw KelModelError(msg::kCliNoLength, itemName(item) + ": a wave's length is its sound's (" +
                                                   std::to_string(entry.length) + " ms), it cannot be set");
    if (auto* text = dynamic_cast<KelDataText*>(entry.data.get())) text->clearAtEnd = true;
    if (auto* song = dynamic_cast<KelDataVorsyn*>(entry.data.get())) {
        if (length > entry.length)
            throw KelModelError(msg::kCliLongerThanSong, itemName(item) + ": length " +
                                                             std::to_string(length) +
                                                             " is longer than the song; the range is " +
                                                             std::to_string(KelLayout::kMinLength) + "-" +
                                                             std::to_string(entry.length));
        if (length < entry.length) cutSong(*song, length);
    }
}

// Hands the pages of a file's bytes back to the system while they stay allocated; a small file's
// few pages are left to the heap, as the call (a flush of the processor's page tables) costs more
// than they spare.
void releaseFileBytes(Bytes& data) {
    constexpr std::size_t kReleaseFrom = std::size_t{256} << 10;
    if (data.size() >= kReleaseFrom) kel::base::releasePages(data.data(), data.size());
}

struct PlacedItem {
    std::uint32_t id;
    const KelBuildItem* item;
    int askedType;
    std::uint32_t askedStart;  // the item's start, or where the previous song of its file ended
};

void insertAndPlace(KelLayout& layout, const KelBuildItem& item, const KelWorkspaceSettings& settings,
                    std::vector<PlacedItem>& placedItems) {
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet | KelPlacementRecord::kTypeSet;
    record.type = item.layoutType;
    if (item.file.empty()) {
        record.data = item.value;
    } else {
        record.flags |= KelPlacementRecord::kNameSet;
        record.name = item.file.filename().string();
        record.data =
            readUserFile(item.file, item.layoutType == static_cast<int>(KelLayoutType::Midi) ? kMaxMidiBytes
                                                                                             : kMaxWaveBytes);
        // A song's events are made after its file is read whole: the file's pages go back first.
        record.dataRead = [&record] { releaseFileBytes(record.data); };
    }
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs changes;
    const bool audible = item.layoutType == static_cast<int>(KelLayoutType::Wave) ||
                         item.layoutType == static_cast<int>(KelLayoutType::Midi);
    try {
        layout.insertResources(record, ids, changes);
    } catch (const KelModelError& error) {
        // No maker took the file: say what a wave needs where that is the reason.
        if (error.messageId() != msg::kNoContent || !audible) throw;
        refuseWave(item, record, settings, layout.getFileProperties(), error);
    }
    if (ids.empty()) {
        if (audible)
            refuseWave(item, record, settings, layout.getFileProperties(),
                       KelModelError(msg::kCliNoResource, itemName(item)));
        throw KelModelError(msg::kCliNoResource, itemName(item));
    }
    // The file is not read again. Its pages go back to the system now: freed alone they would stay
    // resident (the heap keeps what is freed) through the writing of the output.
    releaseFileBytes(record.data);
    Bytes().swap(record.data);
    // The songs of an XMF file and the pictures of a GIF follow one another from the item's time.
    std::uint32_t start = item.at;
    for (const std::uint32_t id : ids) {
        KelResourceInfo& entry = layout.findPoolEntry(id);
        applyLength(item, entry);
        if (auto* picture = dynamic_cast<KelDataPicture*>(entry.data.get())) {
            if (item.hAlign != 0) {
                picture->hAlign = item.hAlign;
                picture->hOffset = item.hPosition;
            }
            if (item.vAlign != 0) {
                picture->vAlign = item.vAlign;
                picture->vOffset = item.vPosition;
            }
            picture->clearAtEnd = item.clearAtEnd;
        }
        KelPlacementRecord place;
        place.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        if (item.channel >= 0) {
            place.flags |= KelPlacementRecord::kChannelSet;
            place.channel = item.channel;
        }
        place.id = id;
        place.start = start;
        place.length = item.length >= 0 ? static_cast<std::uint32_t>(item.length) : entry.length;
        KelLayoutOutputs placed;
        if (!layout.placeResource({place}, placed, KeepGroup::No, 0))
            throw KelModelError(msg::kCliCannotPlace, itemName(item));
        placedItems.push_back({id, &item, item.layoutType, start});
        // A GIF's pictures each take their length from where the previous one was asked for.
        start = item.layoutType == static_cast<int>(KelLayoutType::Image) ? start + place.length
                                                                          : layout.findPoolEntry(id).end;
    }
}

// An animation: the file becomes an animation entry, a typed request makes its frames, and they
// are placed as a group from the item's time, each at that time + its start.
void insertAnimation(KelLayout& layout, KelMakerRegistry& registry, const KelBuildItem& item,
                     const KelWorkspaceSettings& settings, std::vector<PlacedItem>& placedItems) {
    const std::string name = itemName(item);
    if (item.length >= 0)
        throw KelModelError(
            msg::kCliNoLength,
            name + ": an animation's frames take their times from the animation, it has no length");
    if (item.channel >= 0) throw KelModelError(msg::kCliUnknownWord, "channel (an animation has no channel)");
    if (item.clearAtEnd) throw KelModelError(msg::kCliUnknownWord, "clear (an animation is not cleared)");
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet | KelPlacementRecord::kNameSet;
    record.name = item.file.filename().string();
    record.data = readUserFile(item.file, kMaxAnimationBytes);
    // A file the animation maker does not take could go to another maker (a picture, a sound):
    // refused here, so that an animation item makes an animation or nothing.
    std::vector<KelResourceMaker*> makers;
    registry.makersForLayoutType(static_cast<int>(KelLayoutType::Animation), makers);
    if (makers.empty() || !makers.front()->accepts(record, settings))
        throw KelModelError(msg::kCliNoResource,
                            name + " (not a morph animation, or the version takes no animations)");
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs changes;
    layout.insertResources(record, ids, changes);
    if (ids.size() != 1) throw KelModelError(msg::kCliNoResource, name);
    const std::uint32_t animationId = ids.front();

    KelPlacementRecord frames;
    frames.flags = KelPlacementRecord::kDataSet | KelPlacementRecord::kTypeSet;
    frames.type = static_cast<std::int32_t>(KelLayoutType::Animation);
    frames.data = {static_cast<std::uint8_t>(animationId), static_cast<std::uint8_t>(animationId >> 8),
                   static_cast<std::uint8_t>(animationId >> 16),
                   static_cast<std::uint8_t>(animationId >> 24)};
    ids.clear();
    layout.insertResources(frames, ids, changes);
    if (ids.empty()) {
        const auto& animation =
            dynamic_cast<const KelDataAnimation&>(*layout.findPoolEntry(animationId).data);
        if (animation.frameTimes.empty())
            throw KelModelError(msg::kCliNoResource, name + " (it has no frames)");
        throw KelModelError(msg::kCliCannotPlace, name +
                                                      " (its frames are closer together than a frame stands; "
                                                      "--answer yes spreads them out)");
    }
    std::vector<KelPlacementRecord> places;
    for (const std::uint32_t id : ids) {
        KelResourceInfo& entry = layout.findPoolEntry(id);
        auto& frame = dynamic_cast<KelDataAnimationFrame&>(*entry.data);
        if (item.hAlign != 0) {
            frame.hAlign = item.hAlign;
            frame.hOffset = item.hPosition;
        }
        if (item.vAlign != 0) {
            frame.vAlign = item.vAlign;
            frame.vOffset = item.vPosition;
        }
        if (std::uint64_t{item.at} + entry.start + entry.length >= KelResourceInfo::kUnset)
            throw KelModelError(msg::kCliCannotPlace, name);
        KelPlacementRecord place;
        place.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        place.id = id;
        place.start = item.at + entry.start;
        place.length = entry.length;
        places.push_back(place);
    }
    KelLayoutOutputs placed;
    if (!layout.placeResource(places, placed, KeepGroup::Yes, 0))
        throw KelModelError(msg::kCliCannotPlace, name);
    for (const KelPlacementRecord& place : places)
        placedItems.push_back(
            {place.id, &item, static_cast<int>(KelLayoutType::AnimationFrame), place.start});
}

// Says where the placement rules moved an item or which type its maker gave it.
void noticeChanges(std::ostream& out, const KelLayout& layout, const PlacedItem& placed) {
    const KelResourceInfo& entry = *layout.getResourcePool().at(placed.id);
    const KelBuildItem& item = *placed.item;
    std::string text;
    if (entry.type != placed.askedType) {
        const char* type = KelLayout::typeName(entry.type);
        text = itemName(item) + " was made a " + (type ? type : "?") + " entry (its maker took the file)";
        out << "message " << msg::kCliMoved << ": " << text << "\n";
    }
    if (entry.start != placed.askedStart || (item.channel >= 0 && entry.channel != item.channel)) {
        text = itemName(item) + " was asked for at " + std::to_string(placed.askedStart);
        if (item.channel >= 0) text += " on channel " + std::to_string(item.channel);
        text += " and went to " + std::to_string(entry.start);
        if (item.channel >= 0) text += " on channel " + std::to_string(entry.channel);
        text += " (the timing rules moved it)";
        out << "message " << msg::kCliMoved << ": " << text << "\n";
    }
}

KelModelError cannotWrite(const std::filesystem::path& file, const std::system_error& error) {
    return KelModelError(msg::kCliCannotWrite, file.string() + " (" + error.code().message() + ")");
}

// The files as a whole or not at all: each is written to a temporary file beside its target and
// flushed, and only when all are complete are they renamed over their targets.
void writeOutputs(const std::vector<std::pair<std::filesystem::path, const Bytes*>>& files) {
    if (files.empty()) return;
    kel::base::FileReplaceOptions options;
    options.removeOnSignal = true;
    // An output file is an ordinary document, not a private one.
    options.documentMode = true;
    std::vector<std::unique_ptr<kel::base::StreamingReplacement>> pending;
    std::size_t current = 0;
    try {
        for (; current < files.size(); ++current) {
            const auto& [target, bytes] = files[current];
            pending.push_back(std::make_unique<kel::base::StreamingReplacement>(target, options));
            const kel::base::FileDescriptor file(::dup(pending.back()->descriptor()));
            if (!file.valid()) throw std::system_error(errno, std::generic_category());
            file.writeAll(*bytes);
            // Of several files each is flushed before any is renamed, so that one that cannot be
            // flushed leaves every target as it was; a single file is flushed by its commit.
            if (files.size() > 1 && ::fsync(file.get()) != 0)
                throw std::system_error(errno, std::generic_category());
        }
        // Renamed as one step: a signal or another build of the same files waits for the last.
        const kel::base::CommitGroup group(files.front().first);
        for (current = 0; current < files.size(); ++current) pending[current]->commit();
    } catch (const std::system_error& error) {
        throw cannotWrite(files[current].first, error);
    }
}

void writeOut(const std::filesystem::path& file, const Bytes& bytes) {
    writeOutputs({{file, &bytes}});
}

// A Kel file written straight into the file that replaces its target as the layout hands its
// bytes over (kel::model::KelReplacementSink), a failure told as kelforge-cli tells one.
class ReplacementSink : public kel::model::KelReplacementSink {
public:
    explicit ReplacementSink(const std::filesystem::path& target)
        : KelReplacementSink(target, outputOptions(),
                             [target](const std::system_error& error) { throw cannotWrite(target, error); }) {
    }

    void commit() {
        create();
        // Renamed as one step: a signal or another build of the same file waits for it.
        try {
            const kel::base::CommitGroup group(target());
            KelReplacementSink::commit();
        } catch (const std::system_error& error) {
            throw cannotWrite(target(), error);
        }
    }

private:
    static kel::base::FileReplaceOptions outputOptions() {
        kel::base::FileReplaceOptions options;
        options.removeOnSignal = true;
        // An output file is an ordinary document, not a private one.
        options.documentMode = true;
        return options;
    }
};

// The workspace file of a layout: its settings, file properties and pool.
Bytes workspaceOf(KelLayout& layout, const KelWorkspaceSettings& settings) {
    KelWorkspace workspace;
    workspace.settings = settings;
    workspace.properties = layout.getFileProperties();
    // The history names entries by their data objects: it goes before the pool leaves.
    layout.clearHistory();
    std::swap(workspace.pool, layout.getResourcePool());
    Bytes bytes;
    try {
        bytes = KelWorkspaceFile::write(workspace);
    } catch (...) {
        std::swap(workspace.pool, layout.getResourcePool());
        throw;
    }
    std::swap(workspace.pool, layout.getResourcePool());
    return bytes;
}

// A layout read from a workspace file, with its settings.
struct OpenWorkspace {
    KelWorkspace head;
    std::unique_ptr<KelLayout> layout;
};

void readWorkspaceFile(const std::filesystem::path& file, KelMakerRegistry& registry, ModelReporter& reporter,
                       OpenWorkspace& open) {
    const Bytes bytes = readUserFile(file, kMaxWorkspaceBytes);
    BytePtr pos = nullptr;
    BytePtr end = nullptr;
    KelWorkspaceFile::readHead(bytes, open.head, pos, end);
    open.layout = std::make_unique<KelLayout>(open.head.settings, kWorkspaceVersion, registry, &reporter);
    std::vector<std::uint32_t> added, placed;
    std::vector<KelTrackKey> used;
    open.layout->readWorkspace(pos, end, open.head.version, added, placed, used);
    open.layout->clearHistory();
}

int importKel(const std::vector<std::string>& args, std::ostream& out) {
    const std::filesystem::path input = args.front();
    std::filesystem::path workspaceFile;
    std::filesystem::path output;
    Answer answer = Answer::Yes;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) throw KelModelError(msg::kCliMissingValue, args[i]);
        const std::string& value = args[i + 1];
        if (args[i] == "--answer") {
            if (value != "yes" && value != "no")
                throw KelModelError(msg::kCliBadChoice, value + " (the choices are yes, no)");
            answer = value == "yes" ? Answer::Yes : Answer::No;
        } else if (args[i] == "--workspace") {
            workspaceFile = value;
        } else if (args[i] == "-o") {
            output = value;
        } else {
            throw KelModelError(msg::kCliUnknownWord, args[i]);
        }
    }
    std::vector<std::filesystem::path> outputs;
    if (!workspaceFile.empty()) outputs.push_back(workspaceFile);
    if (!output.empty()) outputs.push_back(output);
    checkOutputs(outputs, {input});
    const Bytes bytes = readUserFile(input, kMaxKelBytes);
    PrintingReporter reporter(out, answer);
    KelMakerRegistry registry(registerResourceMakers);
    registry.setReporter(&reporter);
    KelWorkspaceSettings settings;
    KelLayout layout(settings, kWorkspaceVersion, registry, &reporter);
    std::vector<std::uint32_t> added, placed;
    std::vector<KelTrackKey> used;
    std::map<int, std::uint32_t> unhandled;
    layout.openKelFile(bytes, added, placed, used, unhandled);
    layout.clearHistory();
    for (const auto& [kind, count] : unhandled)
        out << "log " << msg::kNoMakerForKind << ": "
            << formatModelText(msg::kNoMakerForKind, std::to_string(kind) + " (" + eventKindName(kind) +
                                                         ", " + std::to_string(count) + " events)")
            << "\n";
    printLayout(out, layout);
    printUnhandledKinds(out, unhandled);

    Bytes kel;
    // Without a workspace to write after it, the file takes the songs' events.
    if (!output.empty() && workspaceFile.empty())
        layout.generateLastKelFile(kel);
    else if (!output.empty())
        layout.generateKelFile(kel);
    Bytes workspaceBytes;
    if (!workspaceFile.empty()) workspaceBytes = workspaceOf(layout, settings);
    std::vector<std::pair<std::filesystem::path, const Bytes*>> files;
    if (!workspaceFile.empty()) files.push_back({workspaceFile, &workspaceBytes});
    if (!output.empty()) files.push_back({output, &kel});
    writeOutputs(files);
    for (const auto& [file, written] : files)
        out << "wrote " << file.string() << " (" << written->size() << " bytes)\n";
    return 0;
}

int printWorkspace(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 1) throw KelModelError(msg::kCliUnknownWord, args.back());
    PrintingReporter reporter(out, Answer::Yes);
    KelMakerRegistry registry(registerResourceMakers);
    registry.setReporter(&reporter);
    OpenWorkspace open;
    readWorkspaceFile(args.front(), registry, reporter, open);
    printLayout(out, *open.layout);
    return 0;
}

int exportKel(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 2)
        throw KelModelError(args.size() < 2 ? msg::kCliMissingValue : msg::kCliUnknownWord, args.back());
    checkOutputs({args[1]}, {args[0]});
    PrintingReporter reporter(out, Answer::Yes);
    KelMakerRegistry registry(registerResourceMakers);
    registry.setReporter(&reporter);
    OpenWorkspace open;
    readWorkspaceFile(args.front(), registry, reporter, open);
    Bytes kel;
    open.layout->generateKelFile(kel);
    writeOut(args[1], kel);
    out << "wrote " << args[1] << " (" << kel.size() << " bytes)\n";
    return 0;
}

bool g_songsWhole = false;
bool g_lastSongStreamed = false;

// A build of one MIDI song at 0 alone, written without a workspace, whose events a KelSmfStream
// makes: the file is written from the song's bytes as its tracks are laid out, neither its
// messages nor its events held whole. False, with nothing done, for any other build (the layout
// makes it).
bool buildStreamedSong(const KelBuildRequest& request, std::ostream& out) {
    if (g_songsWhole || !request.workspace.empty() || request.items.size() != 1) return false;
    const KelBuildItem& item = request.items.front();
    if (item.layoutType != static_cast<int>(KelLayoutType::Midi) || item.file.empty() || item.at != 0 ||
        item.length >= 0 || item.channel >= 0)
        return false;
    // The layout takes the version and wave format of the file's properties into its settings.
    PrintingReporter reporter(out, request.answerYes ? Answer::Yes : Answer::No);
    KelMakerRegistry registry(registerResourceMakers);
    registry.setReporter(&reporter);
    KelWorkspaceSettings settings = request.settings;
    KelLayout layout(settings, kWorkspaceVersion, registry, &reporter);
    layout.setFileProperties(request.properties);
    if (settings.majorVersion != 3 || settings.minorVersion != 0 || settings.waveFormat == 2) return false;
    // A file that cannot be read is told where the layout reads it, after what it checks first.
    Bytes midi;
    try {
        midi = readUserFile(item.file, kMaxMidiBytes);
    } catch (const std::exception&) {
        return false;
    }
    const KelSmfStream song(midi, settings.majorVersion);
    if (!song.streamable()) return false;

    KelResourceInfo entry;
    entry.id = registry.nextResourceId();
    entry.type = static_cast<int>(KelLayoutType::Midi);
    entry.channel = 0;
    entry.start = 0;
    entry.length = song.lengthMs();
    entry.end = entry.length;
    entry.lead = 0;
    entry.name = item.file.filename().string();
    printEntry(out, entry);

    kel::model::KelFile file;
    layout.buildKelFile(file);
    ReplacementSink sink(request.output);
    file.getData(sink, song);
    sink.commit();
    g_lastSongStreamed = true;
    out << "wrote " << request.output.string() << " (" << sink.size() << " bytes)\n";
    return true;
}

int build(const std::vector<std::string>& args, std::ostream& out) {
    KelBuildRequest request;
    // Options may stand before OUT.jiv as well as after it.
    std::vector<std::string> words = args;
    const std::size_t at = buildOutputIndex(words);
    if (at >= words.size()) throw KelModelError(msg::kCliMissingValue, "OUT.jiv");
    request.output = words[at];
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(at));
    parseBuildWords(words, {}, WordSource::CommandLine, request);

    std::vector<std::filesystem::path> inputs = request.descriptions;
    for (const KelBuildItem& item : request.items)
        if (!item.file.empty()) inputs.push_back(item.file);
    std::vector<std::filesystem::path> outputs{request.output};
    if (!request.workspace.empty()) outputs.push_back(request.workspace);
    checkOutputs(outputs, inputs);
    g_lastSongStreamed = false;
    if (buildStreamedSong(request, out)) return 0;

    PrintingReporter reporter(out, request.answerYes ? Answer::Yes : Answer::No);
    KelMakerRegistry registry(registerResourceMakers);
    registry.setReporter(&reporter);
    KelWorkspaceSettings& settings = request.settings;
    KelLayout layout(settings, kWorkspaceVersion, registry, &reporter);
    layout.setFileProperties(request.properties);
    std::vector<PlacedItem> placed;
    for (const KelBuildItem& item : request.items) {
        if (item.layoutType == static_cast<int>(KelLayoutType::Animation))
            insertAnimation(layout, registry, item, settings, placed);
        else
            insertAndPlace(layout, item, settings, placed);
    }
    // A song placed later re-times what was placed before it: the places are printed as they end.
    for (const PlacedItem& item : placed) {
        printEntry(out, layout.findPoolEntry(item.id));
        noticeChanges(out, layout, item);
    }

    // Without a workspace to write after it, the file takes the songs' events and goes to its
    // file as it is laid out.
    if (request.workspace.empty()) {
        ReplacementSink sink(request.output);
        layout.generateLastKelFile(sink);
        sink.commit();
        out << "wrote " << request.output.string() << " (" << sink.size() << " bytes)\n";
        return 0;
    }
    Bytes kel;
    layout.generateKelFile(kel);
    const Bytes workspaceBytes = workspaceOf(layout, settings);
    writeOutputs({{request.output, &kel}, {request.workspace, &workspaceBytes}});
    out << "wrote " << request.output.string() << " (" << kel.size() << " bytes)\n";
    return 0;
}

}  // namespace

void makeSongsWholeForTesting(bool whole) {
    g_songsWhole = whole;
}

bool lastSongStreamedForTesting() {
    return g_lastSongStreamed;
}

int runKelForgeCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    using Command = int (*)(const std::vector<std::string>&, std::ostream&);
    const std::map<std::string, Command> commands = {
        {"build", build}, {"import", importKel}, {"print", printWorkspace}, {"export", exportKel}};
    // --help anywhere is answered with the usage on standard output, and nothing is done.
    if (std::ranges::find(args, "--help") != args.end()) {
        out << kUsage;
        return 0;
    }
    const auto command = args.empty() ? commands.end() : commands.find(args[0]);
    if (args.size() < 2 || command == commands.end()) {
        err << kUsage;
        return 2;
    }
    try {
        return command->second(std::vector<std::string>(args.begin() + 1, args.end()), out);
    } catch (const KelModelError& error) {
        err << "ERROR: " << error.messageId() << " " << error.what() << "\n";
    } catch (const kel::model::KelRuntimeError& error) {
        err << "ERROR: " << error.messageId() << " " << error.what() << "\n";
    } catch (const kel::model::KelLogicError& error) {
        err << "ERROR: " << error.messageId() << " " << error.what() << "\n";
    } catch (const std::exception& error) {
        err << "ERROR: 0 " << error.what() << "\n";
    }
    return 1;
}

}  // namespace kel::forge::cli
