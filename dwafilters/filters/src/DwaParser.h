#pragma once
// The Dwa file parser: lays out the file behind its input's IAsyncReader when the input connects
// and then offers one output pin that delivers the packets, 50 to a sample, with seeking. Answers
// IDwaParser (the last parse failure), IAMMediaContent and IPersistMediaPropertyBag (the file's
// label, text and configuration word).

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/ComPtr.h"
#include "com/DispatchImpl.h"
#include "dwafilters/DwaInterfaces.h"
#include "graph/AsyncReader.h"
#include "graph/BaseFilter.h"

namespace kel::dwafilters {

class DwaParserInputPin;
class DwaParserOutputPin;
class DwaParserContent;

class DwaParser : public kel::com::Implements<kel::graph::BaseFilter, kel::com::DispatchImpl<IDwaParser>> {
public:
    explicit DwaParser(kel::com::IUnknown* outer = nullptr);
    ~DwaParser() override;

    HRESULT NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) override;
    int GetPinCount() override;
    kel::graph::BasePin* GetPin(int index) override;
    const kel::graph::FilterSetup* GetSetupData() override;

    // IDwaParser
    HRESULT get_Error(BSTR* text) override;

    // Input pin steps, under the filter lock.
    HRESULT connectInput(kel::graph::IPin* upstream);
    void disconnectInput();
    HRESULT commitReader(bool commit);

    // The connected reader, or null.
    kel::com::ComPtr<kel::graph::IAsyncReader> reader();
    DwaParserOutputPin* outputPin();

protected:
    const kel::com::DispatchTable& dispatchTable() const override;

private:
    void setError(std::string text);

    std::unique_ptr<DwaParserInputPin> m_input;
    std::unique_ptr<DwaParserOutputPin> m_output;
    // Pins of earlier connections: a caller may still hold them.
    std::vector<std::unique_ptr<DwaParserOutputPin>> m_removedPins;
    std::unique_ptr<DwaParserContent> m_content;

    std::mutex m_readerLock;
    kel::com::ComPtr<kel::graph::IAsyncReader> m_reader;
    kel::com::ComPtr<kel::graph::IMemAllocator> m_allocator;

    std::mutex m_errorLock;
    bool m_hasError = false;
    std::string m_error;
};

}  // namespace kel::dwafilters
