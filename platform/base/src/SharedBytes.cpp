#include "base/SharedBytes.h"

#include <sys/mman.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "base/InputFile.h"

namespace kel::base {

namespace {

struct Mapping {
    void* address;
    std::size_t size;
    Mapping(void* a, std::size_t s) : address(a), size(s) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { ::munmap(address, size); }
};

}  // namespace

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    m_data = owner->data();
    m_size = owner->size();
    m_owner = std::move(owner);
}

SharedBytes SharedBytes::mapFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    const InputFile input = openInputFile(path, maxBytes);
    SharedBytes block;
    const auto size = static_cast<std::size_t>(input.status.st_size);
    if (size == 0) return block;
    // Private and read-only: the pages are the file's cached pages, never copied. They are
    // populated at once, as a workspace read goes on to touch them all.
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, input.file.get(), 0);
    if (address == MAP_FAILED)
        throw std::system_error(errno, std::generic_category(), "mmap " + path.string());
    auto owner = std::make_shared<const Mapping>(address, size);
    block.m_data = static_cast<const std::uint8_t*>(address);
    block.m_size = size;
    block.m_owner = std::move(owner);
    return block;
}

SharedBytes SharedBytes::slice(std::size_t offset, std::size_t count) const {
    if (offset > m_size || count > m_size - offset)
        throw std::out_of_range("SharedBytes::slice past the end");
    SharedBytes part;
    if (count == 0) return part;
    part.m_owner = m_owner;
    part.m_data = m_data + offset;
    part.m_size = count;
    return part;
}

bool SharedBytes::contains(std::span<const std::uint8_t> bytes) const {
    if (bytes.empty()) return true;
    // Compared as addresses: pointers into different objects have no order of their own.
    const std::less<const std::uint8_t*> before;
    return !before(bytes.data(), m_data) && !before(end(), bytes.data() + bytes.size());
}

}  // namespace kel::base
