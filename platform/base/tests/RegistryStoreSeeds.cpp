// Writes the registry store fuzzer's seeds: stores as the suite's registrations and
// settings make them, one file each. Usage: seeds_registry_store <folder>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/RegistryTree.h"
#include "testsupport/SeedFiles.h"

namespace {

using kel::base::RegistryTree;
using Bytes = std::vector<std::uint8_t>;

// A COM server with its class, ProgIDs, type library and application id.
void addServer(RegistryTree& tree, const std::string& clsid, const std::string& progId,
               const std::string& library) {
    // Keys on the way to a value need no createKey first: setValue makes them. With progId
    // "Kel.Parser" the server ends up under CLSID, under "Kel.Parser" and under "Kel.Parser.1".
    const std::string key = "CLSID\\" + clsid;
    tree.setValue(key, "", std::string("Kel ") + progId);
    tree.setValue(key + "\\InprocServer32", "", library);
    tree.setValue(key + "\\InprocServer32", "ThreadingModel", std::string("Both"));
    tree.setValue(key + "\\ProgID", "", progId + ".1");
    tree.setValue(key + "\\VersionIndependentProgID", "", progId);
    // A key without values or subkeys, which only createKey can make, so the seeds also hold an
    // empty key record.
    tree.createKey(key + "\\Programmable");
    // Both servers name the same library id, the one that addServers registers under TypeLib; keep
    // the two texts equal.
    tree.setValue(key + "\\TypeLib", "", std::string("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E05}"));
    tree.setValue(progId, "", std::string("Kel ") + progId);
    tree.setValue(progId + "\\CLSID", "", clsid);
    tree.setValue(progId + "\\CurVer", "", progId + ".1");
    tree.setValue(progId + ".1\\CLSID", "", clsid);
}

void addServers(RegistryTree& tree) {
    addServer(tree, "{329A4541-808F-42DE-A5F6-DBF11304227D}", "Kel.Parser", "/opt/kel/lib/kelfilters.so");
    addServer(tree, "{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E01}", "Kel.Synth41", "/opt/kel/lib/tonalis41.so");
    tree.setValue("TypeLib\\{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E05}\\1.0", "", std::string("Kel Filters"));
    // Five keys deep. The key "0" between has no value of its own, only a subkey.
    tree.setValue("TypeLib\\{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E05}\\1.0\\0\\win32", "",
                  std::string("/opt/kel/lib/kelfilters.so"));
    tree.setValue("AppID\\kelfilters.so", "AppID", std::string("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E04}"));
}

// Filter registrations: merit, pin data and the check bytes of the media types.
void addFilters(RegistryTree& tree) {
    // In the "everything" store this lands under the CLSID key that addServers has already made,
    // so the two registrations share a parent there.
    const std::string filter =
        "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
        "{329A4541-808F-42DE-A5F6-DBF11304227D}";
    tree.setValue(filter, "FriendlyName", std::string("Kel Parser"));
    tree.setValue(filter, "CLSID", std::string("{329A4541-808F-42DE-A5F6-DBF11304227D}"));
    // With FriendlyName as a string and Merit as a number, this binary value gives one key values
    // of all three types.
    tree.setValue(filter, "FilterData", Bytes{2, 0, 0,    0,    0,    0,    0x60, 0, 1, 0, 0, 0, 0, 0,
                                              0, 0, 0x30, 0x70, 0x69, 0x33, 8,    0, 0, 0, 0, 0, 0, 0});
    tree.setValue(filter, "Merit", std::uint32_t{0x00600000});
    const std::string types = "Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}";
    tree.setValue(types + "\\{00000000-0000-0000-0000-000000000001}", "0", std::string("0,4,,6C75646F"));
    tree.setValue(types + "\\{00000000-0000-0000-0000-000000000001}", "Source Filter",
                  std::string("{E436EBB5-524F-11CE-9F53-0020AF0BA770}"));
    tree.setValue(types + "\\{00000000-0000-0000-0000-000000000002}", "0",
                  std::string("0,4,,52494646,8,4,,51434C50"));
    tree.setValue("Media Type\\Extensions\\.jiv", "Source Filter",
                  std::string("{E436EBB5-524F-11CE-9F53-0020AF0BA770}"));
}

// An application's settings and its shell file types.
void addSettings(RegistryTree& tree) {
    const std::string profile = "Software\\Kel\\kelforge\\Settings";
    tree.setValue(profile, "SimulatorWidth", std::uint32_t{176});
    tree.setValue(profile, "SimulatorHeight", std::uint32_t{208});
    tree.setValue(profile, "LoopPlayback", std::uint32_t{1});
    tree.setValue(profile, "SynthLibrary", std::string("orgel41.so"));
    tree.setValue(profile, "LastFolder", std::string("/home/author/Kel content/ring tones"));
    // The parentheses matter: this is 44 bytes of 0x11, while braces would make a vector of the
    // two bytes 44 and 0x11.
    tree.setValue(profile, "WindowPlacement", Bytes(44, 0x11));
    // An empty string under the empty name, then empty binary data below: records whose lengths
    // are zero.
    tree.setValue(profile, "", std::string());
    tree.setValue(profile, "Empty", Bytes{});
    // The file name holds two UTF-8 characters of three bytes each, so the seeds are not all
    // ASCII. The full stop ends the last hex escape.
    tree.setValue("Software\\Kel\\kelforge\\Recent File List", "File1",
                  std::string("/home/author/\xE7\x9D\x80\xE4\xBF\xA1.jiv"));
    tree.setValue("kelstage.jiv", "", std::string("Kel content"));
    tree.setValue("kelstage.jiv\\shell\\open\\command", "", std::string("kelstage -f \"%1\""));
    tree.setValue(".jiv", "", std::string("kelstage.jiv"));
}

// Keys nested some levels deep, for the parser's recursion.
void addNested(RegistryTree& tree) {
    // The value is set before the path grows, so Depth counts the keys above: level 2 writes Depth
    // 2 at Level\Level\Level, and the deepest key, 24 names down, has Depth 23.
    std::string key = "Level";
    for (int level = 0; level < 24; ++level) {
        tree.setValue(key, "Depth", std::uint32_t(level));
        key += "\\Level";
    }
}

}  // namespace

// Ends with 2 when there is no folder to write to, 1 when a seed could not be written and 0 when
// all were.
int main(int argc, char** argv) {
    const auto folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    RegistryTree servers, filters, settings, nested, everything;
    addServers(servers);
    addFilters(filters);
    addSettings(settings);
    addNested(nested);
    // A store as a whole installation leaves it.
    addServers(everything);
    addFilters(everything);
    addSettings(everything);
    // Pointers, so that no tree is copied; the null one stands for a store nothing was ever put
    // in.
    const std::pair<const char*, const RegistryTree*> stores[] = {
        {"empty", nullptr},      {"servers", &servers}, {"filters", &filters},
        {"settings", &settings}, {"nested", &nested},   {"everything", &everything},
    };
    for (const auto& [name, tree] : stores) {
        const Bytes bytes = tree ? tree->serialize() : RegistryTree().serialize();
        // A failed write ends the run at once, and the seeds written before it stay.
        if (!kel::testsupport::writeSeed(*folder, std::string(name) + ".store", bytes)) return 1;
    }
    return 0;
}
