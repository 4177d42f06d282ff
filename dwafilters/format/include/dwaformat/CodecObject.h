#pragma once
// The speech codec objects: plain abstract interfaces selected by their interface ids, made by
// createCodec. Reference counted; the release that reaches 0 destroys the object.

#include <cstddef>
#include <cstdint>
#include <string>

#include "dwaformat/CodecIds.h"

namespace kel::dwaformat {

// Filled by getFormats; the caller owns it.
struct CodecFormat {
    GUID codec{};
    GUID mode{};
    uint32_t bytesPerBlock = 0;
    uint32_t samplesPerBlock = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint32_t modeNumber = 0;  // kept by the codec filter
};

class ICodecObject {
public:
    static constexpr const GUID& kIid = kIidCodecObject;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    // The interface with one more reference, or null (the count is then unchanged).
    virtual void* queryInterface(const GUID& iid) = 0;

protected:
    ~ICodecObject() = default;
};

class ICodecError : public ICodecObject {
public:
    static constexpr const GUID& kIid = kIidCodecError;
    virtual bool hasError() = 0;
    virtual std::string getErrorText() = 0;

protected:
    ~ICodecError() = default;
};

class IFrameCodec : public ICodecObject {
public:
    static constexpr const GUID& kIid = kIidFrameCodec;
    virtual bool setMode(const GUID& mode, uint32_t modeNumber) = 0;
    virtual void getFormats(CodecFormat* pcm, CodecFormat* coded) = 0;
    virtual int getPayloadSize(int rateByte) = 0;
    virtual std::string getName() = 0;
    virtual int getVersion() = 0;
    virtual int getBitRate() = 0;
    // Encodes `count` 16-bit samples into packets, or decodes `count` packets into 16-bit samples.
    // Never reads past inputBytes or writes past outputBytes: only whole frames and packets that fit
    // both are converted. Returns frames encoded or samples decoded; `processed` gets the bytes
    // written (encode) or the input bytes consumed (decode).
    virtual int convert(void* output, size_t outputBytes, const void* input, size_t inputBytes, int count,
                        bool encode, size_t* processed) = 0;

protected:
    ~IFrameCodec() = default;
};

class IPacketCodec : public IFrameCodec {
public:
    static constexpr const GUID& kIid = kIidPacketCodec;
    // Whole packets in `data` (at most `maxPackets` when not 0); `leftover` gets the bytes after them.
    virtual int countPackets(const uint8_t* data, size_t length, size_t* leftover, int maxPackets) = 0;

protected:
    ~IPacketCodec() = default;
};

// A codec object for the codec GUID, as the interface `iid`, or null. The caller releases it.
void* createCodec(const GUID& codec, const GUID& iid);

// The typed form: createCodec<IFrameCodec>(kCodecMuLaw).
template <class Interface>
Interface* createCodec(const GUID& codec) {
    return static_cast<Interface*>(createCodec(codec, Interface::kIid));
}

template <class Interface>
Interface* queryInterface(ICodecObject* object) {
    return static_cast<Interface*>(object->queryInterface(Interface::kIid));
}

}  // namespace kel::dwaformat
