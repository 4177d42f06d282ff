/*
 * Tests the sample pool behind a pin connection, the samples it lends out, and the output pin's
 * helpers for asking buffers of it. The order of calls matters throughout: properties are set
 * first, Commit opens the pool, GetBuffer lends samples, and dropping the last reference to a
 * sample returns it. Most pools here hold a single buffer, which makes waiting and reuse
 * predictable. The tests that wait use a second thread and read its result through an atomic.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "com/ComPtr.h"
#include "graph/BaseOutputPin.h"
#include "graph/Guids.h"
#include "graph/MemAllocator.h"

namespace kel::graph {
namespace {

using namespace kel::base;
using kel::com::ComPtr;

// The pool comes back with its properties set but not committed, so each test chooses when to open
// it. EXPECT is used because ASSERT cannot return from a function that yields a value.
ComPtr<IMemAllocator> makeAllocator(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(MemAllocator::create(allocator.put()), S_OK);
    ALLOCATOR_PROPERTIES request{count, size, align, prefix}, actual;
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    return allocator;
}

TEST(MemAllocator, RefusesBadPropertiesAndUncommittedUse) {
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(MemAllocator::create(allocator.put()), S_OK);
    // There is nothing to allocate until properties have been accepted.
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    ALLOCATOR_PROPERTIES actual;
    ALLOCATOR_PROPERTIES badAlign{1, 100, 3, 0};
    EXPECT_EQ(allocator->SetProperties(&badAlign, &actual), VFW_E_BADALIGN);
    ALLOCATOR_PROPERTIES good{2, 100, 16, 8};
    ASSERT_EQ(allocator->SetProperties(&good, &actual), S_OK);
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // Even the same properties are refused while the pool is committed.
    EXPECT_EQ(allocator->SetProperties(&good, &actual), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The alignment holds for the data pointer itself, although an 8-byte prefix was asked for
    // too.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u);
    EXPECT_EQ(sample->GetSize(), 100);
    EXPECT_EQ(sample->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    allocator->Decommit();
    // The sample is still out, so after Decommit the reason for the refusal changes from committed
    // to outstanding.
    EXPECT_EQ(allocator->SetProperties(&good, &actual), VFW_E_BUFFERS_OUTSTANDING);
}

TEST(MemAllocator, GetBufferWaitsUntilASampleReturns) {
    auto allocator = makeAllocator(1, 64);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(held.put(), nullptr, nullptr, 0), S_OK);
    ComPtr<IMediaSample> other;
    // The only buffer is held, so a call that may not wait reports a timeout instead of blocking.
    EXPECT_EQ(allocator->GetBuffer(other.put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    std::atomic<HRESULT> result{E_PENDING};
    std::thread waiter([&] {
        ComPtr<IMediaSample> sample;
        result = allocator->GetBuffer(sample.put(), nullptr, nullptr, 0);
    });
    // Holds whether or not the waiter has reached GetBuffer yet: the call cannot finish while the
    // only buffer is held.
    EXPECT_EQ(result.load(), E_PENDING);
    held.reset();
    waiter.join();
    EXPECT_EQ(result.load(), S_OK);
}

TEST(MemAllocator, DecommitWakesWaitersAndFailsAtOnce) {
    auto allocator = makeAllocator(1, 64);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(held.put(), nullptr, nullptr, 0), S_OK);
    std::atomic<HRESULT> result{E_PENDING};
    std::thread waiter([&] {
        ComPtr<IMediaSample> sample;
        result = allocator->GetBuffer(sample.put(), nullptr, nullptr, 0);
    });
    // If the waiter is already blocked it is woken, and if it arrives later it is refused; both
    // paths give the same result.
    allocator->Decommit();
    waiter.join();
    EXPECT_EQ(result.load(), VFW_E_NOT_COMMITTED);
    // The held sample stays usable and goes back without harm; a new commit works.
    BYTE* data = nullptr;
    held->GetPointer(&data);
    // Index 63 is the last byte of the 64-byte buffer, so the whole buffer is still there after
    // the decommit.
    data[63] = 1;
    // The pool has one buffer, so it must be back before GetBuffer below can succeed without
    // waiting.
    held.reset();
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->GetBuffer(held.put(), nullptr, nullptr, 0), S_OK);
}

TEST(MediaSample, TimesFlagsAndTypeStartClearOnEveryUse) {
    auto allocator = makeAllocator(1, 32);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME s = 10, e = 20;
    sample->SetTime(&s, nullptr);
    // A start without a stop is a state of its own, reported by a success code rather than an
    // error.
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    sample->SetTime(&s, &e);
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 20);
    sample->SetPreroll(1);
    sample->SetDiscontinuity(1);
    MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    sample->SetMediaType(&type);
    MediaType* copy = nullptr;
    ASSERT_EQ(sample->GetMediaType(&copy), S_OK);
    EXPECT_EQ(*copy, type);
    // GetMediaType allocates the copy, and the caller owns it.
    delete copy;
    // With a pool of one the next GetBuffer has to reuse this buffer, so anything left over from
    // the first use would show below.
    sample.reset();
    ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsPreroll(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->GetMediaType(&copy), S_FALSE);
    // The pointer still held the deleted copy's address, so this also shows that the call writes
    // null when there is no type.
    EXPECT_EQ(copy, nullptr);
}

// The input pin wishes for more, larger, aligned buffers with a prefix: the usual form grants
// each wish above the pin's minimum, the exact form sets the pin's own layout.
TEST(BaseOutputPin, RequestBuffersRaisesTheWishesAndTheExactFormIgnoresThem) {
    auto allocator = makeAllocator(1, 1);
    ALLOCATOR_PROPERTIES wishes{8, 4096, 16, 4};
    // Each value is the larger of wish and minimum: 8 over 2 for the count, 4096 over 100 for the
    // size.
    ASSERT_EQ(BaseOutputPin::RequestBuffers(allocator.get(), wishes, 2, 100), S_OK);
    ALLOCATOR_PROPERTIES set;
    ASSERT_EQ(allocator->GetProperties(&set), S_OK);
    EXPECT_EQ((std::array{set.cBuffers, set.cbBuffer, set.cbAlign, set.cbPrefix}),
              (std::array<LONG, 4>{8, 4096, 16, 4}));

    ASSERT_EQ(BaseOutputPin::RequestExactBuffers(allocator.get(), 2, 100, 3), S_OK);
    ASSERT_EQ(allocator->GetProperties(&set), S_OK);
    // The wishes set above leave no trace: alignment falls back to 1 and the prefix is the 3
    // passed in.
    EXPECT_EQ((std::array{set.cBuffers, set.cbBuffer, set.cbAlign, set.cbPrefix}),
              (std::array<LONG, 4>{2, 100, 1, 3}));

    EXPECT_EQ(BaseOutputPin::RequestExactBuffers(nullptr, 1, 1), E_POINTER);
    EXPECT_EQ(BaseOutputPin::RequestExactBuffers(allocator.get(), -1, 1), E_INVALIDARG);
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(BaseOutputPin::RequestExactBuffers(allocator.get(), 1, 1), VFW_E_ALREADY_COMMITTED);
    allocator->Decommit();
}

}  // namespace
}  // namespace kel::graph
