#pragma once
// A layout over the suite's makers with a scripted reporter, for the tests of the makers
// and of the import of Kel files and workspaces.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelmodel/KelFile.h"

namespace kel::forge::test {

// Records every message; answers every question with `answer`.
class ScriptedReporter : public ModelReporter {
public:
    bool ask(std::uint32_t id, const std::string&) override {
        asked.push_back(id);
        return answer;
    }
    void notify(std::uint32_t id, const std::string&) override { notices.push_back(id); }
    void log(std::uint32_t id, const std::string& text) override {
        if (id != msg::kNoMakerForKind) logs.push_back(text);
    }
    bool answer = false;
    std::vector<std::uint32_t> asked;
    std::vector<std::uint32_t> notices;
    std::vector<std::string> logs;
};

inline Bytes word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A layout over a registry of the suite's makers, reporting to a script.
struct MakerLayout {
    explicit MakerLayout(const std::string& version = "0530") {
        registry.setReporter(&reporter);
        layout = std::make_unique<KelLayout>(settings, kWorkspaceVersion, registry, &reporter);
        KelFileProperties properties = layout->getFileProperties();
        properties.version = version;
        properties.day = "1";
        properties.month = "2";
        properties.year = "2026";
        layout->setFileProperties(properties);
    }

    std::uint32_t insert(int type, const Bytes& data) {
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
        record.type = type;
        record.data = data;
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        layout->insertResources(record, ids, out);
        EXPECT_EQ(ids.size(), 1u);
        return ids.empty() ? 0 : ids.front();
    }
    std::uint32_t put(int type, const Bytes& data, std::uint32_t start, std::uint32_t length) {
        const std::uint32_t id = insert(type, data);
        KelLayoutOutputs out;
        EXPECT_TRUE(layout->placeResource({LayoutFixture::at(id, start, length)}, out, KeepGroup::No, 0));
        return id;
    }
    template <typename T>
    T& data(std::uint32_t id) {
        return dynamic_cast<T&>(*layout->findPoolEntry(id).data);
    }

    // The generated file, read back with the events' times set.
    kel::model::KelFile generate() {
        Bytes bytes;
        layout->generateKelFile(bytes);
        kel::model::KelFile file;
        file.parse(bytes);
        kel::model::KelFile::computeEventTimes(file.tracks);
        return file;
    }

    void open(const Bytes& bytes) { layout->openKelFile(bytes, added, placed, used, unhandled); }
    // Reads the file properties and the pool of a workspace file into the layout.
    void openWorkspace(const Bytes& file) {
        KelWorkspace head;
        BytePtr pos = nullptr;
        BytePtr end = nullptr;
        KelWorkspaceFile::readHead(file, head, pos, end);
        layout->readWorkspace(pos, end, head.version, added, placed, used);
    }
    std::vector<const KelResourceInfo*> entriesOf(int type) const {
        std::vector<const KelResourceInfo*> out;
        for (const auto& [id, entry] : layout->getResourcePool())
            if (entry->type == type) out.push_back(entry.get());
        return out;
    }

    std::vector<std::uint32_t> added, placed;
    std::vector<KelTrackKey> used;
    std::map<int, std::uint32_t> unhandled;
    ScriptedReporter reporter;
    KelWorkspaceSettings settings;
    KelMakerRegistry registry{registerResourceMakers};
    std::unique_ptr<KelLayout> layout;
};

}  // namespace kel::forge::test
