// Opens bytes through the document as a workspace (".kfp") and as a Kel file (".jiv"). Every
// failure must be one error box with the reader's text and leave an empty workspace; after any
// open the document must take a new resource and generate its Kel file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/TempFile.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/AppText.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"

namespace {

using namespace kel::forge;
using namespace kel::forge::doc;

class CountingUi : public QuietDocumentUi {
public:
    MessageResult messageBox(std::uint32_t id, const std::string&, MessageIcon icon,
                             MessageButtons) override {
        if (icon == MessageIcon::Error) errors.push_back(id);
        return MessageResult::No;
    }

    std::vector<std::uint32_t> errors;
};

void check(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr std::uint32_t kLongestGeneratedMs = 60 * 60 * 1000;

std::filesystem::path scratch(const char* extension) {
    return kel::base::TempFile::directory() /
           ("fuzz_document_open." + std::to_string(::getpid()) + extension);
}

void openAs(const std::uint8_t* data, std::size_t size, const char* extension, std::uint32_t failureId) {
    const std::filesystem::path path = scratch(extension);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    CountingUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    KelMixerDoc document(ui, SettingsProfile(scratch(".ini").string()), registry);
    if (!document.openDocument(path.string())) {
        check(ui.errors.size() == 1 && ui.errors.front() == failureId);
        check(document.getResourcePool().empty());
        check(document.pathName().empty());
    }
    ui.errors.clear();
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
    record.type = static_cast<int>(KelLayoutType::Text);
    record.data = {'o', 'k'};
    std::vector<std::uint32_t> ids;
    document.addResources(record, ids);
    check(ids.size() == 1);
    // What was read may not generate (a character set past the table, say): the commands show
    // that as an error, and it must not be worse than an exception. Content days long is
    // bridged by megabytes of filler events: right, and a second's work, but far past the
    // fuzzer's time for one input under the sanitizers; its length is read without generating.
    if (document.getContentLength() <= kLongestGeneratedMs) {
        try {
            Bytes kel;
            document.layout().generateKelFile(kel);
        } catch (const std::exception&) {
        }
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    openAs(data, size, ".kfp", txt::kErrorLoadingData);
    openAs(data, size, ".jiv", txt::kErrorOpeningFile);
    return 0;
}
