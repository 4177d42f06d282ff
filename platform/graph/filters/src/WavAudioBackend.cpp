#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "AudioBackend.h"
#include "base/FileDescriptor.h"

namespace kel::graph::filters {

using namespace kel::base;

namespace {

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t bytes, off_t at) {
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd, data, bytes, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

class WavBackend final : public AudioBackend {
public:
    WavBackend(std::filesystem::path folder, std::string stem, bool exact)
        : m_folder(std::move(folder)), m_stem(std::move(stem)), m_exact(exact) {}
    ~WavBackend() override { closeLocked(); }

    HRESULT open(const WaveFormatEx& format) override {
        std::lock_guard lock(m_lock);
        if (m_file.valid() && format.nSamplesPerSec == m_format.nSamplesPerSec &&
            format.nChannels == m_format.nChannels && format.wBitsPerSample == m_format.wBitsPerSample)
            return S_OK;
        closeLocked();
        FileDescriptor file;
        std::filesystem::path path;
        for (int attempt = 0; attempt < 100000 && !file.valid(); ++attempt) {
            const int number = m_next;
            std::string name = m_stem;
            if (number > 0) {
                name += '-';
                name += std::to_string(number);
            }
            path = m_folder / (name + ".wav");
            // An explicit output replaces its files; every other file is new.
            const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (m_exact ? O_TRUNC : O_EXCL);
            file = FileDescriptor(::open(path.c_str(), flags, 0644));
            if (!file.valid() && errno != EEXIST) return hresultFromErrno(errno);
            m_next = number + 1;
            if (m_exact && m_next == 1) m_next = 2;
        }
        if (!file.valid()) return E_FAIL;
        m_file = std::move(file);
        m_format = format;
        m_written = 0;
        m_files.push_back(path);
        return writeHeader() ? S_OK : E_FAIL;
    }

    HRESULT write(const std::uint8_t* data, std::size_t bytes, const std::atomic<bool>&) override {
        std::lock_guard lock(m_lock);
        if (!m_file.valid()) return E_UNEXPECTED;
        // Small blocks are gathered, so that a stream of short samples costs few writes.
        if (m_pending.size() + bytes > kGather && !flush()) return E_FAIL;
        if (bytes >= kGather) {
            if (!writeAll(m_file.get(), data, bytes, static_cast<off_t>(44 + m_written))) return E_FAIL;
            m_written += bytes;
        } else {
            m_pending.insert(m_pending.end(), data, data + bytes);
        }
        return S_OK;
    }

    void setPaused(bool) override {}
    // What is gathered goes to the file: the end of the stream finds the file complete.
    bool drained() override {
        std::lock_guard lock(m_lock);
        flush();
        return true;
    }
    void discard() override {}
    void close() override {
        std::lock_guard lock(m_lock);
        closeLocked();
    }
    std::vector<std::filesystem::path> files() const override {
        std::lock_guard lock(m_lock);
        return m_files;
    }

private:
    void closeLocked() {
        if (!m_file.valid()) return;
        flush();
        writeHeader();
        m_file = FileDescriptor();
    }

    static constexpr std::size_t kGather = 64 * 1024;

    bool flush() {
        if (m_pending.empty()) return true;
        const bool written =
            writeAll(m_file.get(), m_pending.data(), m_pending.size(), static_cast<off_t>(44 + m_written));
        // Bytes that could not be written are dropped; the header counts those written.
        if (written) m_written += m_pending.size();
        m_pending.clear();
        return written;
    }

    bool writeHeader() {
        std::uint8_t h[44];
        const std::uint64_t data = std::min<std::uint64_t>(m_written, 0xFFFFFFFFull - 36);
        std::memcpy(h, "RIFF", 4);
        put32(h + 4, static_cast<std::uint32_t>(36 + data));
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(h + 16, 16);
        put16(h + 20, 1);
        put16(h + 22, m_format.nChannels);
        put32(h + 24, m_format.nSamplesPerSec);
        put32(h + 28, m_format.nSamplesPerSec * m_format.nBlockAlign);
        put16(h + 32, m_format.nBlockAlign);
        put16(h + 34, m_format.wBitsPerSample);
        std::memcpy(h + 36, "data", 4);
        put32(h + 40, static_cast<std::uint32_t>(data));
        return writeAll(m_file.get(), h, sizeof h, 0);
    }

    std::filesystem::path m_folder;
    std::string m_stem;
    bool m_exact;
    // The renderer writes from the streaming thread and asks for the drain from another.
    mutable std::mutex m_lock;
    int m_next = 0;
    FileDescriptor m_file;
    WaveFormatEx m_format;
    std::uint64_t m_written = 0;          // sample bytes in the file
    std::vector<std::uint8_t> m_pending;  // sample bytes gathered for the next write
    std::vector<std::filesystem::path> m_files;
};

}  // namespace

std::unique_ptr<AudioBackend> createWavBackend(std::filesystem::path folder, std::string stem, bool exact) {
    return std::make_unique<WavBackend>(std::move(folder), std::move(stem), exact);
}

}  // namespace kel::graph::filters
