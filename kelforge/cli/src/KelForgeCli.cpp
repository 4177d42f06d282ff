#include "kelforgecli/KelForgeCli.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "base/FileReplacement.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelLayout.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelforgecli/KelBuildRequest.h"
#include "kelforgecli/KelLayoutPrint.h"
#include "kelmodel/KelError.h"

namespace kel::forge::cli {

namespace {

constexpr const char* kUsage =
    "usage: kelforge-cli build OUT.jiv [--version ID] [--title T] [--copyright KIND TEXT]\n"
    "                          [--date D M Y] [--units Pixel|Percent] [--workspace OUT.kfp]\n"
    "                          [--wave-format speech|adpcm|aac] [--rate 8000|16000|32000]\n"
    "                          [--from LAYOUT.txt] ITEM...\n"
    "  ITEM: midi FILE [at MS] [length MS]\n"
    "        wave FILE [at MS] [channel N] [length MS]\n"
    "        text \"WORDS\" | wipe 1-3 | led COLOUR | vibrate 1-8 | loop 1-15|infinite\n"
    "             [at MS] [length MS]\n"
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
        m_out << "message " << id << ": " << text << "\n";
    }
    void log(std::uint32_t id, const std::string& text) override {
        m_out << "log " << id << ": " << text << "\n";
    }

private:
    std::ostream& m_out;
    Answer m_answer;
};

Bytes readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw KelModelError(msg::kCliCannotRead, file.string());
    const std::streamoff size = in.tellg();
    if (size < 0) throw KelModelError(msg::kCliCannotRead, file.string());
    Bytes bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        throw KelModelError(msg::kCliCannotRead, file.string());
    return bytes;
}

void printEntry(std::ostream& out, const KelLayout& layout, const KelResourceInfo& entry) {
    const char* type = KelLayout::typeName(entry.type);
    out << "placed " << entry.id << " " << (type ? type : "?") << " channel " << entry.channel << " start "
        << entry.start << " end " << entry.end << " lead " << entry.lead << " \"" << entry.name << "\"\n";
}

void insertAndPlace(KelLayout& layout, const KelBuildItem& item, std::ostream& out) {
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet | KelPlacementRecord::kTypeSet;
    record.type = item.layoutType;
    if (item.file.empty()) {
        record.data = item.value;
    } else {
        record.flags |= KelPlacementRecord::kNameSet;
        record.name = item.file.filename().string();
        record.data = readWholeFile(item.file);
    }
    const std::string what = item.file.empty() ? item.kind : item.file.string();
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs changes;
    layout.insertResources(record, ids, changes);
    if (ids.empty()) throw KelModelError(msg::kCliNoResource, what);
    // The pictures of a GIF follow one another from the item's time.
    std::uint32_t start = item.at;
    for (const std::uint32_t id : ids) {
        if (auto* picture = dynamic_cast<KelDataPicture*>(layout.findPoolEntry(id).data.get())) {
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
        place.length =
            item.length >= 0 ? static_cast<std::uint32_t>(item.length) : layout.findPoolEntry(id).length;
        if (item.layoutType == static_cast<std::int32_t>(KelLayoutType::Image)) start += place.length;
        KelLayoutOutputs placed;
        if (!layout.placeResource({place}, placed, KeepGroup::No, 0))
            throw KelModelError(msg::kCliCannotPlace, what);
        printEntry(out, layout, layout.findPoolEntry(id));
    }
}

void writeOut(const std::filesystem::path& file, const Bytes& bytes) {
    try {
        kel::base::FileReplaceOptions options;
        options.removeOnSignal = true;
        // An output file is an ordinary document: the mode the umask leaves, not a private one.
        options.prepare = [](int file) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            if (::fchmod(file, 0666 & ~mask) != 0)
                throw kel::base::FileReplaceError(kel::base::FileReplaceError::Step::Write, errno, {});
        };
        kel::base::replaceFile(file, bytes, options);
    } catch (const kel::base::FileReplaceError& error) {
        throw KelModelError(msg::kCliCannotWrite, file.string() + " (" + error.code().message() + ")");
    }
}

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
    const Bytes bytes = readWholeFile(file);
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
            if (value != "yes" && value != "no") throw KelModelError(msg::kCliBadChoice, value);
            answer = value == "yes" ? Answer::Yes : Answer::No;
        } else if (args[i] == "--workspace") {
            workspaceFile = value;
        } else if (args[i] == "-o") {
            output = value;
        } else {
            throw KelModelError(msg::kCliUnknownWord, args[i]);
        }
    }
    const Bytes bytes = readWholeFile(input);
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
    printLayout(out, layout);
    printUnhandledKinds(out, unhandled);

    Bytes kel;
    if (!output.empty()) layout.generateKelFile(kel);
    Bytes workspaceBytes;
    if (!workspaceFile.empty()) workspaceBytes = workspaceOf(layout, settings);
    if (!workspaceFile.empty()) {
        writeOut(workspaceFile, workspaceBytes);
        out << "wrote " << workspaceFile.string() << " (" << workspaceBytes.size() << " bytes)\n";
    }
    if (!output.empty()) {
        writeOut(output, kel);
        out << "wrote " << output.string() << " (" << kel.size() << " bytes)\n";
    }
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

int build(const std::vector<std::string>& args, std::ostream& out) {
    KelBuildRequest request;
    request.output = args.front();
    parseBuildWords(std::span(args).subspan(1), {}, WordSource::CommandLine, request);

    PrintingReporter reporter(out);
    KelMakerRegistry registry(registerResourceMakers);
    registry.setReporter(&reporter);
    KelWorkspaceSettings& settings = request.settings;
    KelLayout layout(settings, kWorkspaceVersion, registry, &reporter);
    layout.setFileProperties(request.properties);
    for (const KelBuildItem& item : request.items) insertAndPlace(layout, item, out);

    Bytes kel;
    layout.generateKelFile(kel);
    Bytes workspaceBytes;
    if (!request.workspace.empty()) workspaceBytes = workspaceOf(layout, settings);
    writeOut(request.output, kel);
    if (!request.workspace.empty()) writeOut(request.workspace, workspaceBytes);
    out << "wrote " << request.output.string() << " (" << kel.size() << " bytes)\n";
    return 0;
}

}  // namespace

int runKelForgeCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    using Command = int (*)(const std::vector<std::string>&, std::ostream&);
    const std::map<std::string, Command> commands = {
        {"build", build}, {"import", importKel}, {"print", printWorkspace}, {"export", exportKel}};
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
