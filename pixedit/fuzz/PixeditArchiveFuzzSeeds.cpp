// Writes the seeds of fuzz_pixedit_archive into the folder given as the only argument: a style
// header and an archive of every drawing class, one seed per class and one with all of them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pixeditmodel/Contents.h"
#include "pixeditmodel/DrawingClasses.h"
#include "pixeditmodel/PixArchive.h"
#include "testsupport/SeedFiles.h"

using namespace kel::pixedit;

namespace {

std::unique_ptr<CContents> sample(const RuntimeClass* c, int variant) {
    auto object = std::unique_ptr<CContents>(static_cast<CContents*>(c->create().release()));
    object->m_points = {{4, 5}, {20, 9}, {20, 9}, {30, 30}, {8, 40}};
    if (variant == 1) object->m_points.resize(2);
    object->m_bounds = {2, 3, 40, 44};
    return object;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    const std::vector<std::uint8_t> header = {0x03, 0x02, 0x01, 0x02, 0x03, 0x04, 0x19, 0x05};
    bool written = true;
    PixArchive all;
    for (const RuntimeClass* c : DrawingClasses().classes()) {
        PixArchive one;
        for (int variant = 0; variant < 2; ++variant) {
            one.WriteObject(sample(c, variant).get());
            all.WriteObject(sample(c, variant).get());
        }
        std::vector<std::uint8_t> bytes = header;
        bytes.insert(bytes.end(), one.bytes().begin(), one.bytes().end());
        written &= kel::testsupport::writeSeed(*folder, c->name, bytes);
    }
    std::vector<std::uint8_t> bytes = header;
    bytes.insert(bytes.end(), all.bytes().begin(), all.bytes().end());
    written &= kel::testsupport::writeSeed(*folder, "all", bytes);
    return written ? 0 : 1;
}
