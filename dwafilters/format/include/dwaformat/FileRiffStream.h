#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "dwaformat/RiffStream.h"

namespace kel::dwaformat {

// A stream over a file, opened for reading and writing (created when `create`).
class FileRiffStream final : public RiffStream {
public:
    static std::unique_ptr<FileRiffStream> open(const std::filesystem::path& path, bool create);
    ~FileRiffStream() override;
    void seek(uint32_t position) override;
    void read(void* buffer, uint32_t count) override;
    void write(const void* buffer, uint32_t count) override;
    void truncate(uint32_t newSize) override;

private:
    explicit FileRiffStream(int fd) : m_fd(fd) {}
    int m_fd;
    uint32_t m_position = 0;
};

}  // namespace kel::dwaformat
