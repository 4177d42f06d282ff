#pragma once
// The simulator tests' one peer bus, with the main frame's window on it, a document fixture
// whose simulator reports there, and the reading of the stand-in player's record. The bus's
// private folders lie below a path that holds a blank.

#include <poll.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "DocTestSupport.h"
#include "kelforgedoc/KelSimulator.h"
#include "peer/PeerMessages.h"

namespace kel::forge::doc::test {

namespace fs = std::filesystem;
using namespace kel::peer;

inline constexpr std::uint32_t kRelay = 0x7000;

// The bus of this program, the main frame's window on it and the stand-in's folder.
struct Link {
    kel::testsupport::ScratchDir scratch{"simlink"};
    fs::path runFolder = scratch.path() / "run dir";
    fs::path playerFolder = scratch.path() / "player";  // the stand-in, where the program has one
    std::optional<kel::testsupport::ScopedEnv> runtime;
    std::unique_ptr<PeerBus> bus;
    WindowHandle mainWindow = 0;
    KelMixerDoc* document = nullptr;  // the active document
    std::vector<std::uint32_t> posted;
    int foreignMessages = 0;

    Link() {
        fs::create_directories(runFolder);
        fs::permissions(runFolder, fs::perms::owner_all);
        runtime.emplace("XDG_RUNTIME_DIR", runFolder.string());
        bus = std::make_unique<PeerBus>();
        mainWindow = bus->registerWindow([this](const Message& message) {
            if (document == nullptr || !document->simulator().fromPlayer(message)) ++foreignMessages;
            return onPlayerMessage(document, message, [this](std::uint32_t id) { posted.push_back(id); });
        });
#ifdef KEL_STANDIN_PLAYER
        fs::create_directories(playerFolder);
        fs::copy_file(KEL_STANDIN_PLAYER, playerFolder / "kelstage");
        fs::permissions(playerFolder / "kelstage", fs::perms::owner_all);
#endif
    }
    ~Link() {
        bus.reset();
    }

    // Dispatches the bus and runs the posted commands until done() holds; false after ten
    // seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd wait{bus->descriptor(), POLLIN, 0};
            ::poll(&wait, 1, 20);
            bus->dispatch();
            const auto commands = std::exchange(posted, {});
            for (const auto id : commands)
                if (document != nullptr) document->routeCommand(id);
        }
        return true;
    }
};

inline Link* g_link = nullptr;

inline Link& link() {
    if (g_link == nullptr) g_link = new Link();
    return *g_link;
}

// The bus goes at the end of the program, and with it the players still listening.
class LinkEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete g_link;
        g_link = nullptr;
    }
};
[[maybe_unused]] inline ::testing::Environment* const kLinkEnvironment =
    ::testing::AddGlobalTestEnvironment(new LinkEnvironment);

// What the stand-in wrote: its argument vectors and the lines of the messages it received.
struct Record {
    std::vector<std::vector<std::string>> launches;
    std::vector<std::string> messages;
    std::vector<WindowHandle> windows;

    static Record read(const fs::path& path) {
        Record r;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("args ", 0) == 0) {
                r.launches.emplace_back();
                for (int n = std::stoi(line.substr(5)); n > 0 && std::getline(in, line); --n)
                    r.launches.back().push_back(line);
            } else if (line.rfind("window ", 0) == 0) {
                r.windows.push_back(static_cast<WindowHandle>(std::stoul(line.substr(7))));
            } else {
                r.messages.push_back(line.substr(0, line.find(" from ")));
            }
        }
        return r;
    }
    bool has(const std::string& message) const {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
};

inline std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string kelBytes(KelMixerDoc& doc) {
    Bytes bytes;
    doc.layout().generateKelFile(bytes);
    return std::string(bytes.begin(), bytes.end());
}

struct SimulatorFixture : DocFixture {
    explicit SimulatorFixture(const fs::path& playerFolder = link().playerFolder)
        : recordEnv("KEL_STANDIN_RECORD", (config.path() / "record.txt").string()) {
        link().document = doc.get();
        link().posted.clear();
        doc->simulator().setPeer(link().bus.get(), link().mainWindow);
        doc->simulator().setPlayerFolders({playerFolder});
    }
    ~SimulatorFixture() {
        doc.reset();
        link().document = nullptr;
    }
    Record record() const { return Record::read(config.path() / "record.txt"); }
    bool waitFor(const std::function<bool(const Record&)>& done) {
        return link().pumpUntil([&] { return done(record()); });
    }
    std::vector<std::uint32_t> boxIds() const {
        std::vector<std::uint32_t> out;
        for (const auto& box : ui.boxes) out.push_back(box.id);
        return out;
    }

    kel::testsupport::ScopedEnv recordEnv;
    // The simulator's file and the player it starts live in the bus's runtime folder, not in the
    // document fixture's own temporary folder: the player meets the bus there.
    kel::testsupport::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", link().runFolder.string()};
};

}  // namespace kel::forge::doc::test
