#pragma once
// The speech mixer: splices the packets of its "Insert" input into those of its "Original" input
// at a packet position, without decoding, and stamps its output by packet count. Both inputs and
// the output carry one media type, fixed by the first connection.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/DispatchImpl.h"
#include "dwafilters/DwaInterfaces.h"
#include "dwaformat/CodecObject.h"
#include "graph/BaseFilter.h"
#include "graph/MediaType.h"
#include "graph/Properties.h"

namespace kel::dwafilters {

class DwaMixer : public kel::com::Implements<kel::graph::BaseFilter, kel::com::DispatchImpl<IDwaMixer>,
                                             kel::graph::ISpecifyPropertyPages> {
public:
    static constexpr int kOriginal = 0;
    static constexpr int kInsert = 1;

    explicit DwaMixer(kel::com::IUnknown* outer = nullptr);
    ~DwaMixer() override;

    const kel::graph::FilterSetup* GetSetupData() override;
    int GetPinCount() override { return 3; }
    kel::graph::BasePin* GetPin(int index) override;
    // From stopped: a new run starts at output position 0 with nothing held.
    HRESULT Pause() override;

    // IDwaMixer
    HRESULT get_InsertPoint(ULONG* packets) override;
    HRESULT put_InsertPoint(ULONG packets) override;
    HRESULT get_ErrorEvents(VARIANT_BOOL* on) override;
    HRESULT put_ErrorEvents(VARIANT_BOOL on) override;
    HRESULT StopStream(ULONG streamNum) override;

    // ISpecifyPropertyPages
    HRESULT GetPages(kel::graph::CAUUID* pages) override;

    // What the pins hand over, with their index.
    HRESULT checkType(const kel::graph::MediaType& type);
    HRESULT proposeType(int position, kel::graph::MediaType* type);
    void connectionStarts();
    void connectionEnds();
    HRESULT decideBufferSize(kel::graph::IMemAllocator* allocator, kel::graph::ALLOCATOR_PROPERTIES* request);
    // Streaming threads of the inputs.
    HRESULT receive(kel::graph::IMediaSample* sample, int input);
    HRESULT endOfStream(int input);
    HRESULT beginFlush(int input);
    HRESULT endFlush(int input);

protected:
    const kel::com::DispatchTable& dispatchTable() const override;

private:
    class Input;
    class Output;
    // Packets as byte offsets into a buffer; the last offset is the end of the last packet.
    struct Packets {
        std::vector<uint8_t> bytes;
        std::vector<size_t> offsets;
        size_t count() const { return offsets.empty() ? 0 : offsets.size() - 1; }
        void clear() {
            bytes.clear();
            offsets.clear();
        }
    };

    void releaseCodec();
    void resetRun();
    kel::graph::REFERENCE_TIME frameDuration() const;
    // Sends packets [first, first + n) of `packets` in buffer-sized runs of whole packets.
    HRESULT deliver(const Packets& packets, size_t first, size_t n);
    void hold(const Packets& packets, size_t first, int input);
    HRESULT deliverHeld();
    HRESULT endOfStreamLocked(int input);
    HRESULT mixingError(const std::string* text, HRESULT result);

    std::unique_ptr<Input> m_inputs[2];
    std::unique_ptr<Output> m_output;

    kel::base::CriticalSection m_mixLock{kel::base::LockLevel::Receive, static_cast<BaseFilter*>(this)};
    std::atomic<uint32_t> m_insertPoint{0};
    std::atomic<bool> m_errorEvents{false};

    // Under the filter lock.
    kel::dwaformat::IPacketCodec* m_codec = nullptr;
    kel::dwaformat::CodecFormat m_format;
    kel::graph::MediaType m_type;
    bool m_hasType = false;
    int m_connections = 0;

    // Under the mixing lock.
    unsigned m_flushMask = 0;
    unsigned m_endMask = 0;
    uint32_t m_delivered = 0;
    bool m_error = false;
    Packets m_held;
    int m_heldInput = kOriginal;
    std::vector<uint8_t> m_carry[2];  // the start of a packet cut by a sample's end
    Packets m_split;
};

}  // namespace kel::dwafilters
