#include "Support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "graphtest/Teardown.h"

extern char** environ;

namespace kel::graph::filters::test {

using namespace kel::base;

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kelgraphf-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

bool run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool haveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::int16_t> toSamples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

namespace {
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
}  // namespace

WavData readWav(const std::filesystem::path& path) {
    const auto bytes = readBytes(path);
    WavData wav;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::uint32_t size = le32(&bytes[pos + 4]);
        const std::size_t body = pos + 8;
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
            wav.tag = le16(&bytes[body]);
            wav.channels = le16(&bytes[body + 2]);
            wav.rate = le32(&bytes[body + 4]);
            wav.bits = le16(&bytes[body + 14]);
        } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - body);
            wav.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                            bytes.begin() + static_cast<std::ptrdiff_t>(body + n));
            break;
        }
        pos = body + size + (size & 1);
    }
    return wav;
}

void writeTestWav(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                  double seconds, std::uint16_t bits) {
    const std::size_t frames = static_cast<std::size_t>(rate * seconds);
    std::vector<std::uint8_t> data;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            const double t = double(i) / rate;
            const double v = 0.5 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * t) +
                             0.2 * std::sin(2 * M_PI * 97.0 * t) + noise(random);
            const int s = static_cast<int>(std::lround(v * 32767));
            if (bits == 16)
                put16(data, static_cast<std::uint16_t>(s));
            else
                data.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
        }
    }
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
    put32(file, static_cast<std::uint32_t>(36 + data.size()));
    for (char c : std::string("WAVEfmt ")) file.push_back(static_cast<std::uint8_t>(c));
    put32(file, 16);
    put16(file, 1);
    put16(file, channels);
    put32(file, rate);
    put32(file, rate * channels * bits / 8);
    put16(file, channels * bits / 8);
    put16(file, bits);
    for (char c : std::string("data")) file.push_back(static_cast<std::uint8_t>(c));
    put32(file, static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    writeBytes(path, file);
}

void Chain::add(IBaseFilter* filter) {
    filters.emplace_back(filter);
    filter->JoinFilterGraph(events.get(), nullptr);
}

HRESULT Chain::pause() {
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if (HRESULT hr = (*it)->Pause(); FAILED(hr)) return hr;
    return S_OK;
}

HRESULT Chain::run(REFERENCE_TIME start) {
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if (HRESULT hr = (*it)->Run(start); FAILED(hr)) return hr;
    return S_OK;
}

HRESULT Chain::stop() {
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if (HRESULT hr = (*it)->Stop(); FAILED(hr)) return hr;
    return S_OK;
}

bool Chain::runToCompletion(int timeoutMs) {
    if (FAILED(run())) return false;
    const bool done = events->waitFor(EC_COMPLETE, 1, timeoutMs);
    return done && events->count(EC_ERRORABORT) == 0;
}

Chain::~Chain() {
    stop();
    for (auto& filter : filters) {
        testkit::disconnectAll({filter.get()});
        filter->JoinFilterGraph(nullptr, nullptr);
    }
}

int maxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, std::size_t skip) {
    int worst = 0;
    for (std::size_t i = skip; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

}  // namespace kel::graph::filters::test
