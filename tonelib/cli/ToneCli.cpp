// tonelib-cli: the common audio library from the command line, through its factory.
//
//   tonelib-cli decode IN OUT.wav [--rate R] [--channels C] [--bits B]
//                        decodes IN (AAC, WAV, Dwa or Kel) to a PCM WAV file; without
//                        --rate, AAC keeps its own rate, Kel takes its mixer's and the
//                        others 8000 Hz; one channel and 16 bits unless asked otherwise.
//                        Of a Kel file only the wave audio is decoded.
//   tonelib-cli play IN  plays IN to its end
//   tonelib-cli --help   prints the usage
//
// Exit status 0 on success; 1 with the reason on the standard error otherwise; 2 for a
// wrong command line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/BuildStore.h"
#include "base/CriticalSection.h"
#include "base/FileDescriptor.h"
#include "base/FileReplacement.h"
#include "base/HResult.h"
#include "base/InputFile.h"
#include "base/TempFile.h"
#include "base/WaveHeader.h"
#include "com/Activation.h"
#include "com/Bstr.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "kelfilters/KelMixRate.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelFileSize.h"
#include "tone/ToneInterfaces.h"

namespace {

using namespace kel::base;
using namespace kel::tone;
using kel::com::ComPtr;

constexpr std::uint64_t kMaxInputBytes = std::uint64_t{1} << 30;

constexpr char kUsage[] =
    "usage: tonelib-cli decode IN OUT.wav [--rate R] [--channels C] [--bits B]\n"
    "       tonelib-cli play IN\n"
    "  decode  IN (AAC, WAV, Dwa or Kel; of a Kel file its wave audio) to a PCM WAV file:\n"
    "          --rate R      1000 to 192000 Hz; by default an AAC stream's own rate, a Kel\n"
    "                        file's wave mixer rate and 8000 Hz for the others\n"
    "          --channels C  1 (the default, mono) or 2\n"
    "          --bits B      8 or 16 (the default)\n"
    "  play    plays IN on the sound device to its end\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int badValue(const std::string& option, const std::string& value, const char* wanted) {
    std::fprintf(stderr, "tonelib-cli: %s takes %s, not '%s'\n", option.c_str(), wanted, value.c_str());
    return 2;
}

// A Kel file decodes through its wave mixer: without played wave packets it has nothing to
// decode. Unreadable content is left to the decode's own failure.
bool kelWithoutWaveAudio(std::span<const std::uint8_t> bytes) {
    try {
        kel::model::KelFile file;
        file.parse(bytes);
        return kel::filters::highestWavePacketRate(file) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

int fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "tonelib-cli: %s failed: %s\n", what, describeHResult(hr).c_str());
    if (const std::string fault = kel::com::lastRegistryFault(); hr == REGDB_E_READREGDB && !fault.empty())
        std::fprintf(stderr, "tonelib-cli: %s\n", fault.c_str());
    return 1;
}

std::optional<std::uint32_t> number(const std::string& text, std::uint32_t low, std::uint32_t high) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Waits for the end of playback or its error, reported on the library's callback thread.
class Listener final : public kel::com::ComObject<IPlayerCB> {
public:
    HRESULT OnPlaybackHasEnded() override {
        finish("");
        return S_OK;
    }
    HRESULT OnPlaybackError(BSTR* text) override {
        std::string reason = "playback error";
        try {
            if (text != nullptr && *text != nullptr)
                reason = kel::com::Bstr(kel::com::bstrView(*text)).toUtf8();
        } catch (...) {
        }
        finish(reason);
        return S_OK;
    }
    std::string wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done; });
        return m_error;
    }

private:
    void finish(const std::string& error) {
        std::lock_guard lock(m_mutex);
        if (m_done) return;
        m_done = true;
        m_error = error;
        m_changed.notify_all();
    }
    // Taken on the library's callback thread under its callback lock: a leaf.
    kel::base::LeafMutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_done = false;
    std::string m_error;
};

// Writes the PCM to the file as it arrives, on the decode's thread, a megabyte at a time.
// Each megabyte is started on its way to the disk while the decode goes on, so that the
// one flush before the rename finds little left to write.
class FileSink final : public kel::com::ComObject<IPcmSink> {
public:
    explicit FileSink(FileDescriptor& file) : m_file(file) { m_buffer.reserve(kBufferBytes); }
    HRESULT OnPcm(const I1* data, UI4 size) override {
        try {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            if (m_buffer.size() + size > kBufferBytes) flush();
            if (size >= kBufferBytes) {
                m_file.writeAll({bytes, size});
                writeBack(size);
            } else {
                m_buffer.insert(m_buffer.end(), bytes, bytes + size);
            }
            m_written += size;
            return S_OK;
        } catch (const std::exception& error) {
            m_error = error.what();
            return E_FAIL;
        }
    }
    // Writes what is still buffered.
    void flush() {
        m_file.writeAll(m_buffer);
        writeBack(m_buffer.size());
        m_buffer.clear();
    }
    std::uint64_t written() const { return m_written; }
    const std::string& error() const { return m_error; }

private:
    // Only a hint: a file system without it flushes everything at the end.
    void writeBack(std::size_t bytes) {
        const off_t end = ::lseek(m_file.get(), 0, SEEK_CUR);
        if (end >= 0 && bytes > 0)
            ::sync_file_range(m_file.get(), end - static_cast<off_t>(bytes), static_cast<off_t>(bytes),
                              SYNC_FILE_RANGE_WRITE);
    }

    static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
    FileDescriptor& m_file;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_written = 0;
    std::string m_error;
};

int play(IBaseAudio* audio) {
    ComPtr<IPlayer> player;
    if (FAILED(ComPtr<IBaseAudio>(audio).queryInterface(player)))
        return fail("asking for the player", E_NOINTERFACE);
    auto* created = new Listener();
    ComPtr<Listener> listener(created);
    if (HRESULT hr = player->SetCallback(listener.get()); FAILED(hr)) return fail("setting the callback", hr);
    if (HRESULT hr = player->Play(); FAILED(hr)) return fail("playing", hr);
    const std::string error = listener->wait();
    player->Stop();
    player->SetCallback(nullptr);
    if (!error.empty()) {
        std::fprintf(stderr, "tonelib-cli: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int decode(ICALFactory* factory, IBaseAudio* audio, const std::string& out, std::optional<std::uint32_t> rate,
           std::uint32_t channels, std::uint32_t bits) {
    _AudioType type{};
    audio->GetAudioType(&type);
    if (!rate) {
        rate = type == AUDIOTYPE_VORSYN ? 0u : 8000u;
        ComPtr<IAudioFormat> format;
        std::vector<std::uint8_t> block(20);
        I1* at = reinterpret_cast<I1*>(block.data());
        if (type == AUDIOTYPE_AAC && SUCCEEDED(ComPtr<IBaseAudio>(audio).queryInterface(format)) &&
            SUCCEEDED(format->GetFormat(&at, static_cast<UI4>(block.size())))) {
            rate = block[4] | (block[5] << 8) | (block[6] << 16) | (std::uint32_t(block[7]) << 24);
        }
    }
    WaveHeaderFormat wave;
    wave.formatTag = 1;
    wave.channels = static_cast<std::uint16_t>(channels);
    wave.bitsPerSample = static_cast<std::uint16_t>(bits);
    wave.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    wave.sampleRate = *rate;
    wave.bytesPerSecond = *rate * wave.blockAlign;
    std::vector<std::uint8_t> wanted(18, 0);
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) wanted[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, wave.formatTag, 2);
    put(2, wave.channels, 2);
    put(4, wave.sampleRate, 4);
    put(8, wave.bytesPerSecond, 4);
    put(12, wave.blockAlign, 2);
    put(14, wave.bitsPerSample, 2);
    ComPtr<IStreamingDecode> streaming;
    if (FAILED(ComPtr<IBaseAudio>(audio).queryInterface(streaming)))
        return fail("asking for the streaming decode", E_NOINTERFACE);
    // The PCM goes to the file as the decode delivers it; the header, written last, counts it.
    try {
        FileReplaceOptions options;
        options.prepare = [](int file) { ::fchmod(file, 0644); };
        options.removeOnSignal = true;
        StreamingReplacement replacement(out, options);
        FileDescriptor file(replacement.descriptor());
        struct Borrowed {
            FileDescriptor& file;
            ~Borrowed() { file.release(); }
        } borrowed{file};
        const std::size_t headerBytes = waveHeader(wave, 0).size();
        if (::lseek(file.get(), static_cast<off_t>(headerBytes), SEEK_SET) < 0)
            throw std::system_error(errno, std::generic_category(), "seek");
        auto* created = new FileSink(file);
        ComPtr<FileSink> sink(created);
        if (HRESULT hr = streaming->PerformDecodeToSink(reinterpret_cast<I1*>(wanted.data()), 18, sink.get());
            FAILED(hr)) {
            if (!sink->error().empty()) throw std::runtime_error(sink->error());
            return fail("decoding", hr);
        }
        sink->flush();
        const std::uint64_t length = sink->written();
        if (length > 0xFFFFFFFFu) return fail("decoding", E_FAIL);
        // A Kel decode completes the rate in the block it was given.
        wave.sampleRate = wanted[4] | (wanted[5] << 8) | (wanted[6] << 16) | (std::uint32_t(wanted[7]) << 24);
        wave.bytesPerSecond = wave.sampleRate * wave.blockAlign;
        // Data of odd size is followed by a pad byte.
        if (length & 1) file.writeAll(std::vector<std::uint8_t>(1, 0));
        if (::lseek(file.get(), 0, SEEK_SET) < 0)
            throw std::system_error(errno, std::generic_category(), "seek");
        file.writeAll(waveHeader(wave, length));
        replacement.commit();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tonelib-cli: cannot write '%s': %s\n", out.c_str(), error.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A copy of the input that a signal would leave behind is removed with it; so are those
    // that killed runs left.
    kel::base::TempFile::removeOnSignals();
    try {
        kel::base::TempFile::removeLeftovers();
    } catch (const std::exception&) {
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args)
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (args.size() < 2) return usage();
    const std::string command = args[0];
    std::optional<std::uint32_t> rate;
    std::uint32_t channels = 1;
    std::uint32_t bits = 16;
    if (command == "decode") {
        if (args.size() < 3) return usage();
        for (std::size_t i = 3; i < args.size(); i += 2) {
            const std::string& option = args[i];
            if (option != "--rate" && option != "--channels" && option != "--bits") {
                std::fprintf(stderr, "tonelib-cli: unknown option '%s'\n", option.c_str());
                return usage();
            }
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "tonelib-cli: %s needs a value\n", option.c_str());
                return usage();
            }
            const std::string& text = args[i + 1];
            if (option == "--rate") {
                if (!(rate = number(text, 1000, 192000))) return badValue(option, text, "1000 to 192000 Hz");
            } else if (option == "--channels") {
                const auto value = number(text, 1, 2);
                if (!value) return badValue(option, text, "1 or 2");
                channels = *value;
            } else {
                const auto value = number(text, 8, 16);
                if (!value || (*value != 8 && *value != 16)) return badValue(option, text, "8 or 16");
                bits = *value;
            }
        }
    } else if (command != "play" || args.size() != 2) {
        return usage();
    }
    std::vector<std::uint8_t> input;
    try {
        const kel::base::InputFile opened = kel::base::openInputFile(args[1], kMaxInputBytes);
        // Replacing the input would lose it: refused, also through links and hard links.
        struct stat output {};
        if (command == "decode" && ::stat(args[2].c_str(), &output) == 0 &&
            output.st_dev == opened.status.st_dev && output.st_ino == opened.status.st_ino) {
            std::fprintf(stderr, "tonelib-cli: '%s' is the input file; choose another output\n",
                         args[2].c_str());
            return 1;
        }
        if (command == "decode") kel::base::refuseSpecialOutput(args[2]);
        kel::model::checkKelFileSize(opened, args[1]);
        input = readInputFile(opened, args[1], kMaxInputBytes);
    } catch (const InputFileError& error) {
        std::fprintf(stderr, "tonelib-cli: %s\n", error.what());
        return 1;
    }
    kel::base::useBuildStore();
    CLSID clsid{};
    if (HRESULT hr = kel::com::CLSIDFromProgID(kFactoryProgId, &clsid); FAILED(hr))
        return fail("finding the audio library", hr);
    ComPtr<ICALFactory> factory;
    if (HRESULT hr = kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                                ICALFactory::kIid, factory.putVoid());
        FAILED(hr))
        return fail("creating the audio factory", hr);
    ComPtr<IBaseAudio> audio;
    if (input.size() > 0xFFFFFFFFu) return fail("reading the input", E_OUTOFMEMORY);
    if (HRESULT hr = factory->CreateAudioFromBuffer(reinterpret_cast<I1*>(input.data()),
                                                    static_cast<UI4>(input.size()), audio.put());
        FAILED(hr)) {
        if (const std::string fault = kel::model::kelFileFault(input); !fault.empty()) {
            std::fprintf(stderr, "tonelib-cli: %s: %s\n", args[1].c_str(), fault.c_str());
            return 1;
        }
        std::fprintf(stderr, "tonelib-cli: %s is not AAC, WAV, Dwa or Kel content\n", args[1].c_str());
        return 1;
    }
    // A Kel file that its decode refuses: what its parser says of it.
    const std::string fault = kel::model::kelFileFault(input);
    const auto explained = [&](int rc) {
        if (rc != 0 && !fault.empty())
            std::fprintf(stderr, "tonelib-cli: %s: %s\n", args[1].c_str(), fault.c_str());
        return rc;
    };
    if (command == "play") return explained(play(audio.get()));
    _AudioType type{};
    if (SUCCEEDED(audio->GetAudioType(&type)) && type == AUDIOTYPE_VORSYN && kelWithoutWaveAudio(input)) {
        std::fprintf(stderr,
                     "tonelib-cli: %s holds no wave audio to decode (of a Kel file only its wave audio is "
                     "decoded)\n",
                     args[1].c_str());
        return 1;
    }
    return explained(decode(factory.get(), audio.get(), args[2], rate, channels, bits));
}
