#pragma once
// The parser's input: takes MEDIATYPE_Stream / MEDIASUBTYPE_KelFile from an asynchronous
// reader and loads the whole file when the connection completes. It pulls nothing while
// streaming.

#include "graph/BaseInputPin.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::filters {

class CKELFileParser;

class CKELFileParserInputPin : public kel::graph::BaseInputPin {
public:
    explicit CKELFileParserInputPin(CKELFileParser& parser);

    HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT CheckConnect(kel::graph::IPin* pin) override;
    HRESULT CompleteConnect(kel::graph::IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(kel::graph::IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    CKELFileParser& m_parser;
};

}  // namespace kel::filters
