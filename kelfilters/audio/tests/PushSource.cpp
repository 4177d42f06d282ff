/*
 * Implements a source filter whose own thread delivers whatever a test queues, in the order
 * queued. The push calls, endOfStream() and newSegment() append items under m_mutex and wake the
 * thread; run() takes one at a time and delivers it with the lock released. Results other than
 * S_OK collect for failures(). The thread starts with the object and does not look at the filter's
 * state, so an item is tried as soon as its turn comes.
 */
#include "PushSource.h"

#include <cstring>

#include "base/Guid.h"
#include "graph/MediaSample.h"

namespace kel::filters::test {

using namespace kel::base;
using namespace kel::graph;

namespace {
constexpr GUID CLSID_PushSource = makeGuid("{3C1E5A7B-29D4-4F0B-9E61-7A2C4D8B1F35}");
}

// The kind decides which fields count: End uses none, Segment just start, and Sample all the
// others. A null type means the sample carries no format change.
struct PushSource::Item {
    enum Kind { Sample, End, Segment } kind = Sample;
    std::vector<std::uint8_t> bytes;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool discontinuity = false;
    std::unique_ptr<MediaType> type;
};

class PushSource::Output : public BaseOutputPin {
public:
    Output(PushSource& source, const MediaType& type) : BaseOutputPin(source, u"Out"), m_offered(type) {
        setCanReconnectWhenActive(true);
    }
    HRESULT CheckMediaType(const MediaType& type) override {
        std::lock_guard lock(m_mutex);
        return type == m_offered ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        // There is a single type, at position 0. The answer past it is a success code, so a caller
        // has to compare with S_OK.
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        std::lock_guard lock(m_mutex);
        *type = m_offered;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
        ALLOCATOR_PROPERTIES request, actual;
        request.cBuffers = 2;
        // Each buffer holds 524,288 bytes. A pushed payload must fit in one, since run() copies it
        // whole into a single sample.
        request.cbBuffer = 0x80000;
        request.cbAlign = 1;
        request.cbPrefix = 0;
        return allocator->SetProperties(&request, &actual);
    }
    void setType(const MediaType& type) {
        std::lock_guard lock(m_mutex);
        m_offered = type;
    }

private:
    std::mutex m_mutex;
    MediaType m_offered;
};

PushSource* PushSource::create(const MediaType& type) {
    auto* source = new PushSource(type);
    source->NonDelegatingAddRef();
    return source;
}

PushSource::PushSource(const MediaType& type)
    : BaseFilter(CLSID_PushSource, u"Push Source"), m_output(std::make_unique<Output>(*this, type)) {
    // Started in the body, when the output pin and the other members already exist for the thread
    // to use.
    m_thread = std::thread([this] { run(); });
}

PushSource::~PushSource() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so the thread cannot miss it between testing its condition and going
        // to sleep. Items still queued are dropped, but join() waits for a delivery in progress.
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

BasePin* PushSource::GetPin(int index) {
    return index == 0 ? m_output.get() : nullptr;
}

IPin* PushSource::output() {
    return m_output.get();
}

void PushSource::setType(const MediaType& type) {
    // Changes what the pin offers and accepts from now on; it attaches nothing to samples, which
    // is what the type argument of push() does.
    m_output->setType(type);
}

void PushSource::push(std::vector<std::uint8_t> bytes, REFERENCE_TIME start, REFERENCE_TIME stop,
                      bool discontinuity, const MediaType* type) {
    auto item = std::make_shared<Item>();
    // The type is copied, so the caller's object need not outlive the call.
    if (type != nullptr) item->type = std::make_unique<MediaType>(*type);
    item->bytes = std::move(bytes);
    item->start = start;
    item->stop = stop;
    item->discontinuity = discontinuity;
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(item));
    m_changed.notify_all();
}

void PushSource::pushControl(int kind, int value, REFERENCE_TIME start) {
    // Two 32-bit integers, kind at offset 0 and value at offset 4. The sample starts and stops at
    // the same time, so it has no duration.
    std::vector<std::uint8_t> bytes(8);
    const std::int32_t k = kind, v = value;
    std::memcpy(bytes.data(), &k, 4);
    std::memcpy(bytes.data() + 4, &v, 4);
    push(std::move(bytes), start, start, false);
}

void PushSource::endOfStream() {
    auto item = std::make_shared<Item>();
    item->kind = Item::End;
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(item));
    m_changed.notify_all();
}

void PushSource::newSegment(REFERENCE_TIME start) {
    auto item = std::make_shared<Item>();
    item->kind = Item::Segment;
    item->start = start;
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(item));
    m_changed.notify_all();
}

void PushSource::drain() {
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough, because run() removes an item before delivering it. There is
    // no time limit, so this blocks for as long as a delivery does.
    m_changed.wait(lock, [&] { return m_queue.empty() && !m_busy; });
}

void PushSource::discard() {
    std::unique_lock lock(m_mutex);
    // Drops what has not started, then waits for the item in progress, which is not cancelled.
    m_queue.clear();
    m_changed.wait(lock, [&] { return !m_busy; });
}

std::vector<HRESULT> PushSource::failures() {
    std::lock_guard lock(m_mutex);
    return m_failures;
}

void PushSource::run() {
    for (;;) {
        std::shared_ptr<Item> item;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_quit || !m_queue.empty(); });
            if (m_quit) return;
            item = m_queue.front();
            m_queue.pop_front();
            // Set under the same lock as the removal, so drain() cannot find the queue empty and
            // the thread idle while an item is in hand.
            m_busy = true;
        }
        HRESULT hr = S_OK;
        if (item->kind == Item::End) {
            hr = m_output->DeliverEndOfStream();
        } else if (item->kind == Item::Segment) {
            hr = m_output->DeliverNewSegment(item->start, kMaxTime, 1.0);
        } else {
            IMediaSample* sample = nullptr;
            hr = m_output->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (SUCCEEDED(hr)) {
                BYTE* buffer = nullptr;
                sample->GetPointer(&buffer);
                // An empty vector may return a null pointer, which memcpy does not allow even for
                // zero bytes.
                if (!item->bytes.empty()) std::memcpy(buffer, item->bytes.data(), item->bytes.size());
                // The buffer is usually larger than the payload, so the receiver needs the real
                // length.
                sample->SetActualDataLength(static_cast<LONG>(item->bytes.size()));
                sample->SetTime(&item->start, &item->stop);
                sample->SetDiscontinuity(item->discontinuity ? 1 : 0);
                if (item->type) sample->SetMediaType(item->type.get());
                hr = m_output->Deliver(sample);
                sample->Release();
            }
        }
        std::lock_guard lock(m_mutex);
        // S_FALSE is recorded too, though it is a success code. The thread carries on with the
        // next item after a failure.
        if (hr != S_OK) m_failures.push_back(hr);
        m_busy = false;
        m_changed.notify_all();
    }
}

}  // namespace kel::filters::test
