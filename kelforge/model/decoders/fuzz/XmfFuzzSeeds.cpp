// Writes the seeds of fuzz_xmf: files of both versions from make_xmf.py with songs and banks in
// nested folders, every name field, fields the reader skips and a reference it does not follow, into
// the folder given as the only argument.
#include <filesystem>
#include <optional>
#include <string>

#include "XmfFixtures.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/SeedFiles.h"

using namespace kel::forge::test;

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    if (!XmfWriter::available()) return 0;
    XmfWriter w;
    const XmfBytes song = {'M',  'T', 'h', 'd', 0,   0, 0, 6, 0, 0, 0,    1,    0,
                           0x60, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0};
    const XmfBytes bank =
        kel::testsupport::writeDlsBank(kel::testsupport::bankOf(kel::testsupport::sineWave(24, 1, 8)));
    const std::string a = xmfLeaf(w, 0, song, R"({"4": "a.mid"})");
    const std::string b = xmfLeaf(w, 1, song, R"({"1": "b"})");
    const std::string x = xmfLeaf(w, 2, bank, R"({"8": "x"})");
    const std::string y = xmfLeaf(w, 5, bank);
    const std::string odd = R"({"format": 0, "bytes": [1, 2], "file_type_field": true, "string_format": 1,
        "names": {"4": "n"}, "international": [[1, [0, 65, 0]]], "text_fields": [["id", [0, 66, 0]]],
        "unpackers": [3, 3]})";
    const std::string other = R"({"format": 3, "reference": 2, "bytes": [0, 0, 0, 9]})";
    const std::pair<std::string, std::string> seeds[] = {
        {"one-folder", xmfSpec(xmfFolder({a, b, x}), "2.00")},
        {"two-folders", xmfSpec(xmfFolder({xmfFolder({a, x}), xmfFolder({y, b})}), "1.00")},
        {"deep", xmfSpec(xmfFolder({xmfFolder({xmfFolder({xmfFolder({a, y})}), b}), x}), "2.00")},
        {"odd-fields",
         R"({"version": "2.00", "mdt": [[4, [1, 2]], [1, []]], "root": )" + xmfFolder({odd, other, a}) + "}"},
        {"single-leaf", xmfSpec(a, "1.00")},
    };
    for (const auto& [name, spec] : seeds) {
        const XmfBytes file = w.make(spec);
        if (file.empty() || !kel::testsupport::writeSeed(*folder, name, file)) return 1;
    }
    return 0;
}
