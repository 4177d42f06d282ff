// The factory's walk over arbitrary buffers and formats, the objects' format blocks and
// IFile reads, and the Kel mixer-rate scan. Nothing here touches a media graph.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "CAudioFactory.h"
#include "CAudioObject.h"
#include "com/ComPtr.h"

using namespace kel::base;
using namespace kel::tone;
using kel::com::ComPtr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    auto* made = new CAudioFactory();
    made->NonDelegatingAddRef();
    ComPtr<ICALFactory> factory;
    made->NonDelegatingQueryInterface(ICALFactory::kIid, factory.putVoid());
    made->NonDelegatingRelease();

    // An exact copy: a read past the buffer is the sanitizer's to see.
    std::vector<I1> bytes(data, data + size);
    ComPtr<IBaseAudio> audio;
    if (SUCCEEDED(factory->CreateAudioFromBuffer(bytes.data(), static_cast<UI4>(size), audio.put()))) {
        ComPtr<IAudioFormat> format;
        if (SUCCEEDED(audio.queryInterface(format))) {
            UI4 formatSize = 0;
            format->GetFormatSize(&formatSize);
            std::vector<I1> block(formatSize);
            I1* at = block.data();
            format->GetFormat(&at, formatSize);
        }
        ComPtr<IFile> file;
        if (SUCCEEDED(audio.queryInterface(file)) && size >= 2) {
            std::vector<I1> out(256);
            I1* at = out.data();
            UI4 read = 0;
            file->SetPosition(static_cast<UI8>(data[0]) * 97);
            file->Read(&at, data[1], &read);
            file->Read(&at, 256, &read);
        }
    }
    if (size >= 18) {
        ComPtr<IBaseAudio> fromFormat;
        factory->CreateAudioFromFormat(bytes.data(), 18, fromFormat.put());
    }
    kelMixerRate(std::span<const std::uint8_t>(data, size));
    aacFormatBlock(std::span<const std::uint8_t>(data, size));
    return 0;
}
