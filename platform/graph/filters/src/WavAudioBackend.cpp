#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "AudioBackend.h"
#include "FileIo.h"
#include "WaveHeader.h"
#include "base/FileDescriptor.h"

namespace kel::graph::filters {

using namespace kel::base;

namespace {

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
        if (const HRESULT hr = closeLocked(); FAILED(hr)) return hr;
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
            if (!file.valid() && errno != EEXIST) return fail(hresultFromErrno(errno));
            m_next = number + 1;
            if (m_exact && m_next == 1) m_next = 2;
        }
        if (!file.valid()) return fail(E_FAIL);
        m_file = std::move(file);
        m_format = format;
        m_written = 0;
        m_finished = false;
        m_files.push_back(path);
        return fail(writeHeader());
    }

    HRESULT write(const std::uint8_t* data, std::size_t bytes, const std::atomic<bool>&) override {
        std::lock_guard lock(m_lock);
        if (FAILED(m_error)) return m_error;
        if (!m_file.valid()) return E_UNEXPECTED;
        if (m_written + m_pending.size() + bytes > kMaxPcmWaveDataBytes) return fail(E_FILE_TOO_LARGE);
        // Small blocks are gathered, so that a stream of short samples costs few writes.
        if (m_pending.size() + bytes > kGather)
            if (const HRESULT hr = flush(); FAILED(hr)) return hr;
        if (bytes >= kGather) {
            if (const HRESULT hr = writeAllAt(m_file.get(), data, bytes, static_cast<off_t>(44 + m_written));
                FAILED(hr))
                return fail(hr);
            m_written += bytes;
        } else {
            m_pending.insert(m_pending.end(), data, data + bytes);
        }
        m_finished = false;
        return S_OK;
    }

    void setPaused(bool) override {}
    // What is gathered goes to the file: the end of the stream finds the file complete.
    bool drained() override {
        std::lock_guard lock(m_lock);
        if (m_file.valid()) flush();
        return true;
    }
    void discard() override {}
    HRESULT finish() override {
        std::lock_guard lock(m_lock);
        if (SUCCEEDED(m_error) && m_file.valid() && !m_finished) {
            if (SUCCEEDED(flush())) fail(writeHeader());
            m_finished = true;
        }
        return m_error;
    }
    HRESULT close() override {
        std::lock_guard lock(m_lock);
        return closeLocked();
    }
    std::vector<std::filesystem::path> files() const override {
        std::lock_guard lock(m_lock);
        return m_files;
    }

private:
    // The file as far as it was written, with a header that counts those bytes.
    HRESULT closeLocked() {
        if (!m_file.valid()) return S_OK;
        if (!m_finished && SUCCEEDED(flush())) fail(writeHeader());
        try {
            m_file.close();
        } catch (const std::system_error& error) {
            fail(hresultFromErrno(error.code().value()));
        }
        m_file = FileDescriptor();
        return m_error;
    }

    static constexpr std::size_t kGather = 64 * 1024;

    // Keeps the first failure: the stream's files are incomplete from then on.
    HRESULT fail(HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(m_error)) m_error = hr;
        return hr;
    }

    HRESULT flush() {
        if (FAILED(m_error)) return m_error;
        if (m_pending.empty()) return S_OK;
        const HRESULT hr =
            writeAllAt(m_file.get(), m_pending.data(), m_pending.size(), static_cast<off_t>(44 + m_written));
        // Bytes that could not be written are dropped; the header counts those written.
        if (SUCCEEDED(hr)) m_written += m_pending.size();
        m_pending.clear();
        return fail(hr);
    }

    // The header counts the pad byte after odd data, so the pad byte is written with it.
    HRESULT writeHeader() {
        if (m_written % 2 != 0) {
            const std::uint8_t pad = 0;
            if (const HRESULT hr = writeAllAt(m_file.get(), &pad, 1, kPcmWaveHeaderBytes + m_written);
                FAILED(hr))
                return hr;
        }
        const auto header = pcmWaveHeader(m_format, m_written);
        return writeAllAt(m_file.get(), header.data(), header.size(), 0);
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
    HRESULT m_error = S_OK;
    bool m_finished = false;  // the header counts every byte written
};

}  // namespace

std::unique_ptr<AudioBackend> createWavBackend(std::filesystem::path folder, std::string stem, bool exact) {
    return std::make_unique<WavBackend>(std::move(folder), std::move(stem), exact);
}

}  // namespace kel::graph::filters
