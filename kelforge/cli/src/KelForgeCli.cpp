#include "kelforgecli/KelForgeCli.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "base/FileReplacement.h"
#include "kelforgecli/KelBuildRequest.h"
#include "kelforgemodel/KelLayout.h"
#include "kelforgemodel/KelWorkspaceFile.h"
#include "kelforgemodel/ModelError.h"
#include "kelforgemodel/ModelReporter.h"
#include "kelmodel/KelError.h"

namespace kel::forge::cli {

namespace {

constexpr const char* kUsage =
    "usage: kelforge-cli build OUT.jiv [--version ID] [--title T] [--copyright KIND TEXT]\n"
    "                          [--date D M Y] [--units Pixel|Percent] [--workspace OUT.kfp]\n"
    "                          [--wave-format speech|adpcm|aac] [--rate 8000|16000|32000]\n"
    "                          [--from LAYOUT.txt] ITEM...\n"
    "  ITEM: midi FILE [at MS]\n"
    "        wave FILE [at MS] [channel N]\n";

// Prints every message of the model, one line each; questions are answered No, which
// leaves the content as it was made.
class PrintingReporter : public ModelReporter {
public:
    explicit PrintingReporter(std::ostream& out) : m_out(out) {}
    bool ask(std::uint32_t id, const std::string& text) override {
        m_out << "question " << id << ": " << text << " -> No\n";
        return false;
    }
    void notify(std::uint32_t id, const std::string& text) override {
        m_out << "message " << id << ": " << text << "\n";
    }
    void log(std::uint32_t id, const std::string& text) override {
        m_out << "log " << id << ": " << text << "\n";
    }

private:
    std::ostream& m_out;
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
    record.flags = KelPlacementRecord::kDataSet | KelPlacementRecord::kTypeSet | KelPlacementRecord::kNameSet;
    record.type = item.layoutType;
    record.name = item.file.filename().string();
    record.data = readWholeFile(item.file);
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs changes;
    layout.insertResources(record, ids, changes);
    if (ids.empty()) throw KelModelError(msg::kCliNoResource, item.file.string());
    for (const std::uint32_t id : ids) {
        KelPlacementRecord place;
        place.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        if (item.channel >= 0) {
            place.flags |= KelPlacementRecord::kChannelSet;
            place.channel = item.channel;
        }
        place.id = id;
        place.start = item.at;
        place.length = layout.findPoolEntry(id).length;
        KelLayoutOutputs placed;
        if (!layout.placeResource({place}, placed, KeepGroup::No, 0))
            throw KelModelError(msg::kCliCannotPlace, item.file.string());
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
    if (!request.workspace.empty()) {
        KelWorkspace workspace;
        workspace.settings = settings;
        workspace.properties = layout.getFileProperties();
        layout.clearHistory();
        std::swap(workspace.pool, layout.getResourcePool());
        workspaceBytes = KelWorkspaceFile::write(workspace);
        std::swap(workspace.pool, layout.getResourcePool());
    }
    writeOut(request.output, kel);
    if (!request.workspace.empty()) writeOut(request.workspace, workspaceBytes);
    out << "wrote " << request.output.string() << " (" << kel.size() << " bytes)\n";
    return 0;
}

}  // namespace

int runKelForgeCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    if (args.size() < 2 || args[0] != "build") {
        err << kUsage;
        return 2;
    }
    try {
        return build(std::vector<std::string>(args.begin() + 1, args.end()), out);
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
