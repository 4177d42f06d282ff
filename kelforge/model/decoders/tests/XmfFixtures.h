#pragma once
// XMF files for the tests, fuzz seeds and benchmarks, written by make_xmf.py from a JSON
// description of the tree (see the script). Leaf contents go to files in a folder of the writer's
// own, named in the description by file().

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kel::forge::test {

using XmfBytes = std::vector<std::uint8_t>;

class XmfWriter {
public:
    XmfWriter();
    ~XmfWriter();
    XmfWriter(const XmfWriter&) = delete;
    XmfWriter& operator=(const XmfWriter&) = delete;

    // False when python3 is not there.
    static bool available();
    // A JSON string naming a new file holding these bytes.
    std::string file(const XmfBytes& bytes);
    // The file described by the JSON spec; empty when the script fails.
    XmfBytes make(const std::string& spec);

private:
    std::filesystem::path m_folder;
    int m_files = 0;
};

// JSON for a leaf of this resource format over contents, with its name fields ({"4":"..."}).
std::string xmfLeaf(XmfWriter& writer, int format, const XmfBytes& contents, const std::string& names = "{}");
// JSON for a folder of these children.
std::string xmfFolder(const std::vector<std::string>& children);
// JSON for a whole file of this version over a root node.
std::string xmfSpec(const std::string& root, const std::string& version = "2.00");

}  // namespace kel::forge::test
