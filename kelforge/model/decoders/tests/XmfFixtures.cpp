/*
 * Builds XMF files by running a Python script over a JSON description of the tree. The description
 * is made from the inside out: file() stores a leaf's bytes and gives its path, xmfLeaf() and
 * xmfFolder() wrap nodes, xmfSpec() adds the version, and make() runs the script and reads the
 * result. Leaves are named by path, so make() must be called while the writer that stored them is
 * alive.
 */
#include "XmfFixtures.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "testsupport/Tools.h"

namespace kel::forge::test {

XmfWriter::XmfWriter() {
    std::string name = (std::filesystem::temp_directory_path() / "kel-xmf-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer and name holds the real
    // folder afterwards.
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_folder = name;
}

XmfWriter::~XmfWriter() {
    // With an error code remove_all doesn't throw, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

bool XmfWriter::available() {
    return !kel::testsupport::findProgram("python3").empty();
}

std::string XmfWriter::file(const XmfBytes& bytes) {
    const auto path = m_folder / ("leaf" + std::to_string(++m_files));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return "\"" + path.string() + "\"";
}

XmfBytes XmfWriter::make(const std::string& spec) {
    const auto specPath = m_folder / "spec.json";
    const auto outPath = m_folder / "out.xmf";
    // The temporary stream closes here, so the script sees the whole spec.
    std::ofstream(specPath) << spec;
    const auto result = kel::testsupport::runTool(
        {kel::testsupport::findProgram("python3"), KEL_MAKE_XMF, specPath.string(), outPath.string()});
    if (result.exitCode != 0) return {};
    std::ifstream in(outPath, std::ios::binary);
    return XmfBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string xmfLeaf(XmfWriter& writer, int format, const XmfBytes& contents, const std::string& names) {
    return "{\"format\": " + std::to_string(format) + ", \"file\": " + writer.file(contents) +
           ", \"names\": " + names + "}";
}

std::string xmfFolder(const std::vector<std::string>& children) {
    std::string out = "{\"children\": [";
    for (std::size_t i = 0; i < children.size(); ++i) out += (i ? ", " : "") + children[i];
    return out + "]}";
}

std::string xmfSpec(const std::string& root, const std::string& version) {
    return "{\"version\": \"" + version + "\", \"root\": " + root + "}";
}

}  // namespace kel::forge::test
