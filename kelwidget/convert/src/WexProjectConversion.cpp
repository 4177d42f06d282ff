// Wex projects compiled and made through the project converter plug-in. The plug-in is loaded from
// the suite's library folder only (DynamicLibrary checks who owns it and its folders), for one call,
// and whatever it hands back is returned to it on every exit.

#include <memory>

#include "base/DynamicLibrary.h"
#include "kelconvert/KelContentConverter.h"
#include "kelconvert/WexContent.h"

namespace kel::widget {

namespace {

using ConvertEntry = int(const std::uint8_t*, std::uint32_t, std::uint8_t**, std::uint32_t*);
using ReleaseEntry = void(std::uint8_t*);

// The plug-in's buffer, handed back to it when the call is done.
class PluginBuffer {
public:
    explicit PluginBuffer(ReleaseEntry* release) : m_release(release) {}
    ~PluginBuffer() {
        if (data != nullptr) m_release(data);
    }
    PluginBuffer(const PluginBuffer&) = delete;
    PluginBuffer& operator=(const PluginBuffer&) = delete;

    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;

private:
    ReleaseEntry* m_release;
};

bool before520(std::int32_t major, std::int32_t minor) {
    return major < 5 || (major == 5 && minor < 20);
}

}  // namespace

std::filesystem::path wexProjectLibrary() {
    return kel::base::DynamicLibrary::libraryDirectory() / kWexProjectLibraryName;
}

void convertWexProject(const std::filesystem::path& library, std::span<const std::uint8_t> source,
                       std::vector<std::uint8_t>& target, bool toWex, std::int32_t major,
                       std::int32_t minor) {
    const std::unique_ptr<kel::base::DynamicLibrary> plugin = kel::base::DynamicLibrary::load(library);
    if (!plugin) throw WexContentError(kWexProjectLoadText);
    auto* convert = plugin->entry<ConvertEntry>(toWex ? "WPJBtoWEXB" : "WEXBtoWPJB");
    auto* release = plugin->entry<ReleaseEntry>("Release");
    if (convert == nullptr || release == nullptr) throw WexContentError(kWexProjectEntryText);
    if (source.size() > kMaxConverterInputBytes) throw WexContentError(kWexProjectFailedText);

    PluginBuffer output(release);
    const int result =
        convert(source.data(), static_cast<std::uint32_t>(source.size()), &output.data, &output.length);
    if (toWex && before520(major, minor) && output.length > kWexMaxCompiledBefore520)
        throw WexContentError(kWexObjectBufferText);
    // An answer above the converter's input limit is not taken: nothing that large is a handset
    // animation, and the plug-in may not hold what it claims.
    if (result != 0 || output.data == nullptr || output.length < 1 || output.length > kMaxConverterInputBytes)
        throw WexContentError(kWexProjectFailedText);
    target.assign(output.data, output.data + output.length);
}

void convertWexProject(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& target, bool toWex,
                       std::int32_t major, std::int32_t minor) {
    convertWexProject(wexProjectLibrary(), source, target, toWex, major, minor);
}

}  // namespace kel::widget
