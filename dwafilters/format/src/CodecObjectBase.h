#pragma once
// Reference counting, interface selection and the error text shared by the codec objects.

#include <atomic>
#include <string>

#include "dwaformat/CodecObject.h"

namespace kel::dwaformat {

class CodecObjectBase : public IPacketCodec, public ICodecError {
public:
    uint32_t addRef() override;
    uint32_t release() override;
    void* queryInterface(const GUID& iid) override;
    bool hasError() override { return !m_error.empty(); }
    std::string getErrorText() override { return m_error; }

protected:
    explicit CodecObjectBase(bool packetCodec) : m_packetCodec(packetCodec) {}
    virtual ~CodecObjectBase() = default;
    void setError(std::string text) { m_error = std::move(text); }

private:
    std::atomic<uint32_t> m_count{0};
    bool m_packetCodec;
    std::string m_error;
};

}  // namespace kel::dwaformat
