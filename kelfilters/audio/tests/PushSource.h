#pragma once
// A test source with one output pin that delivers, on a thread of its own and in order,
// what the test queues: samples with given bytes, times and flags, ends of stream and new
// segments. A mixer input keeps each sample until its worker has taken it, so queued
// delivery lets a test go on while the source waits.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "graph/BaseFilter.h"
#include "graph/BaseOutputPin.h"

namespace kel::filters::test {

using kel::graph::HRESULT;
using kel::graph::MediaType;
using kel::graph::REFERENCE_TIME;

class PushSource : public kel::graph::BaseFilter {
public:
    // With one reference for the caller.
    static PushSource* create(const MediaType& type);
    explicit PushSource(const MediaType& type);
    ~PushSource() override;

    int GetPinCount() override { return 1; }
    kel::graph::BasePin* GetPin(int index) override;
    kel::graph::IPin* output();
    // The type offered from now on (for a reconnection).
    void setType(const MediaType& type);

    // type: a media type the sample carries (a change of format on the way).
    void push(std::vector<std::uint8_t> bytes, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity,
              const MediaType* type = nullptr);
    // An int32 kind and an int32 value, as the parser's control samples are.
    void pushControl(int kind, int value, REFERENCE_TIME start);
    void endOfStream();
    void newSegment(REFERENCE_TIME start);
    // Waits until everything queued has been delivered and returned.
    void drain();
    // Drops what is still queued and waits for the delivery in progress to return.
    void discard();
    // Delivery results other than S_OK, in order.
    std::vector<HRESULT> failures();

private:
    class Output;
    struct Item;
    void run();

    std::unique_ptr<Output> m_output;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Item>> m_queue;
    bool m_busy = false;
    bool m_quit = false;
    std::vector<HRESULT> m_failures;
    std::thread m_thread;
};

}  // namespace kel::filters::test
