#pragma once
// A parser of a byte stream: its input pin ("Input") pulls from an upstream IAsyncReader;
// at connection the parser reads the stream's layout into units (byte ranges with their
// first sample and sample count), and its output pin ("Output") delivers one unit per
// sample from a thread of its own, stamped from sample counts. The output pin answers
// IMediaSeeking in media time with the stream's duration; a seek flushes downstream and
// goes on from the unit holding the new start.

#include <memory>
#include <mutex>

#include "com/ComPtr.h"
#include "graph/AsyncReader.h"
#include "graph/BaseFilter.h"

namespace kel::graph::filters {

struct ParsedUnit {
    LONGLONG offset = 0;  // in the byte stream
    LONG length = 0;
    LONGLONG firstSample = 0;
    LONGLONG samples = 0;
};

class ParserFilter : public BaseFilter {
public:
    ParserFilter(const CLSID& clsid, std::u16string name);
    ~ParserFilter() override;

    int GetPinCount() override { return 2; }
    BasePin* GetPin(int index) override;
    IPin* input();
    IPin* output();

protected:
    // Required. The input's type check.
    virtual HRESULT checkInputType(const MediaType& type) = 0;
    // Reads the layout from the reader: the output type, sample rate and unit count. A
    // failure refuses the connection.
    virtual HRESULT parse(IAsyncReader* reader, MediaType* output, LONGLONG* rate, LONGLONG* units,
                          LONGLONG* totalSamples) = 0;
    // Unit i (0 <= i < units) and the unit holding a sample.
    virtual ParsedUnit unit(LONGLONG index) const = 0;
    virtual LONGLONG unitOfSample(LONGLONG sample) const = 0;
    // The largest unit in bytes.
    virtual LONG maxUnitBytes() const = 0;
    // Forgets the layout (the input disconnected).
    virtual void clear() = 0;

private:
    class Input;
    class Output;
    class Seeking;
    friend class Input;
    friend class Output;
    friend class Seeking;

    std::unique_ptr<Input> m_input;
    std::unique_ptr<Output> m_output;
    std::unique_ptr<Seeking> m_seeking;
};

}  // namespace kel::graph::filters
