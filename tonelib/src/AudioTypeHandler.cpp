/*
 * Recognises the kind of a buffer by its leading bytes, or of a format by its tag, and makes the
 * matching audio object. The handlers keep no state; each pairs its checks with a constructor call
 * that goes through handOut, which turns exceptions into result codes and settles the references.
 * The checks do not look further into the content, so a recognised buffer can still fail when its
 * object is made.
 */
#include "AudioTypeHandler.h"

#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "CAudioObject.h"

namespace kel::tone {

using namespace kel::base;

namespace {

bool hasAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    // The length is tested first, so a short buffer is simply no match: "WAVE" at 8 needs 12
    // bytes.
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

std::uint16_t formatTag(std::span<const std::uint8_t> format) {
    // Little-endian, so 11 00 reads as 0x0011. A format under two bytes gives 0, a tag no handler
    // accepts.
    return format.size() < 2 ? 0 : static_cast<std::uint16_t>(format[0] | (format[1] << 8));
}

// Makes the object and hands out its IBaseAudio; a failed query takes the object with it.
template <typename Make>
HRESULT handOut(Make make, IBaseAudio** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    CAudioObject* object = nullptr;
    // Nothing thrown while the object is made reaches the caller of the interface. bad_alloc is
    // caught first because it is itself a std::exception.
    try {
        object = make();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
    // This reference holds the object through the query. After a successful query the release
    // leaves the caller's reference.
    object->NonDelegatingAddRef();
    const HRESULT hr = object->NonDelegatingQueryInterface(IBaseAudio::kIid, reinterpret_cast<void**>(out));
    object->NonDelegatingRelease();
    if (FAILED(hr)) *out = nullptr;
    return hr;
}

class AacHandler final : public AudioTypeHandler {
public:
    HRESULT isMyBuffer(std::span<const std::uint8_t> bytes) const override {
        // The ADTS sync word is twelve set bits: FF F1 matches, FF E0 does not.
        return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] >= 0xF0 ? S_OK : E_FAIL;
    }
    HRESULT isMyFormat(std::span<const std::uint8_t> format) const override {
        return formatTag(format) == 0x00FF ? S_OK : E_FAIL;
    }
    HRESULT createFromBuffer(std::span<const std::uint8_t> bytes, IBaseAudio** out) const override {
        return handOut([&] { return new CAudioAAC(bytes); }, out);
    }
    HRESULT createFromFormat(std::span<const std::uint8_t> format, IBaseAudio** out) const override {
        return handOut([&] { return CAudioAAC::fromFormat(format); }, out);
    }
};

class DwaHandler final : public AudioTypeHandler {
public:
    HRESULT isMyBuffer(std::span<const std::uint8_t> bytes) const override {
        // A RIFF file has its four-letter form type at 8, after "RIFF" and a 4-byte size; that
        // type alone separates Dwa from WAV.
        return hasAt(bytes, 0, "RIFF") && hasAt(bytes, 8, "DWAV") ? S_OK : E_FAIL;
    }
    HRESULT isMyFormat(std::span<const std::uint8_t>) const override { return E_NOTIMPL; }
    HRESULT createFromBuffer(std::span<const std::uint8_t> bytes, IBaseAudio** out) const override {
        return handOut([&] { return new CAudioDWA(bytes); }, out);
    }
    // Unlike handOut, this refusal leaves *out as it was.
    HRESULT createFromFormat(std::span<const std::uint8_t>, IBaseAudio**) const override { return E_NOTIMPL; }
};

class WaveHandler final : public AudioTypeHandler {
public:
    HRESULT isMyBuffer(std::span<const std::uint8_t> bytes) const override {
        return hasAt(bytes, 0, "RIFF") && hasAt(bytes, 8, "WAVE") ? S_OK : E_FAIL;
    }
    HRESULT isMyFormat(std::span<const std::uint8_t> format) const override {
        const std::uint16_t tag = formatTag(format);
        // PCM (1) and IMA ADPCM (0x11).
        return tag == 0x0001 || tag == 0x0011 ? S_OK : E_FAIL;
    }
    HRESULT createFromBuffer(std::span<const std::uint8_t> bytes, IBaseAudio** out) const override {
        // PCM WAVs become a CAudioADPCM too; the buffer check does not look at the tag.
        return handOut([&] { return new CAudioADPCM(bytes); }, out);
    }
    HRESULT createFromFormat(std::span<const std::uint8_t>, IBaseAudio**) const override { return E_NOTIMPL; }
};

class KelHandler final : public AudioTypeHandler {
public:
    HRESULT isMyBuffer(std::span<const std::uint8_t> bytes) const override {
        return hasAt(bytes, 0, "ludo") ? S_OK : E_FAIL;
    }
    HRESULT isMyFormat(std::span<const std::uint8_t>) const override { return E_FAIL; }
    HRESULT createFromBuffer(std::span<const std::uint8_t> bytes, IBaseAudio** out) const override {
        return handOut([&] { return new CAudioKEL(bytes); }, out);
    }
    HRESULT createFromFormat(std::span<const std::uint8_t>, IBaseAudio**) const override { return E_FAIL; }
};

}  // namespace

// New handlers on each call, owned by the caller. No buffer matches two of them: they differ in
// the first byte or, for the two RIFF kinds, in the form type.
std::vector<std::unique_ptr<AudioTypeHandler>> makeAudioTypeHandlers() {
    std::vector<std::unique_ptr<AudioTypeHandler>> handlers;
    handlers.push_back(std::make_unique<AacHandler>());
    handlers.push_back(std::make_unique<DwaHandler>());
    handlers.push_back(std::make_unique<WaveHandler>());
    handlers.push_back(std::make_unique<KelHandler>());
    return handlers;
}

}  // namespace kel::tone
