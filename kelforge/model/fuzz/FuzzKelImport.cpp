// Arbitrary bytes as a Kel file imported into a layout, the questions answered from the
// input's last byte, then the layout generated into a Kel file again. Every refusal must
// be an error with its message id.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "kelforge/KelLayout.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelmodel/KelError.h"

using namespace kel::forge;

namespace {

// Question i is answered by bit i % 8 of the answer byte.
class BitReporter : public ModelReporter {
public:
    explicit BitReporter(std::uint8_t bits) : m_bits(bits) {}
    bool ask(std::uint32_t, const std::string&) override { return (m_bits >> (m_asked++ % 8)) & 1; }
    void notify(std::uint32_t, const std::string&) override {}
    void log(std::uint32_t, const std::string&) override {}

private:
    std::uint8_t m_bits;
    unsigned m_asked = 0;
};

template <typename Step>
bool refusedWithId(Step step) {
    try {
        step();
        return false;
    } catch (const KelModelError& e) {
        if (e.messageId() == 0) __builtin_trap();
    } catch (const kel::model::KelError& e) {
        if (e.messageId() == 0) __builtin_trap();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    BitReporter reporter(size > 0 ? data[size - 1] : 0);
    KelMakerRegistry registry(registerResourceMakers);
    registry.setReporter(&reporter);
    KelWorkspaceSettings settings;
    KelLayout layout(settings, kWorkspaceVersion, registry, &reporter);
    std::vector<std::uint32_t> added, placed;
    std::vector<KelTrackKey> used;
    std::map<int, std::uint32_t> unhandled;
    if (refusedWithId([&] { layout.openKelFile(bytes, added, placed, used, unhandled); })) return 0;
    Bytes generated;
    refusedWithId([&] { layout.generateKelFile(generated); });
    return 0;
}
