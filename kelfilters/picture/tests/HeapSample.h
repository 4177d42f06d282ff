/*
 * Gives tests a media sample that shows what was done to it. Code under test takes the write
 * pointer, fills bytes and sets a length, and the test then reads both back through bytes() and
 * actualLength(). The fill value and the starting length together tell a sample that was left
 * alone from one that was written. Times, flags and the media type are not kept: their setters
 * report E_NOTIMPL and the flag queries answer S_FALSE.
 */
#pragma once
// A media sample over a heap buffer of exactly its size, so that the address sanitizer catches
// a write past its end. Lives on the stack; its reference count is not kept.

#include <cstdint>
#include <memory>
#include <span>

#include "graph/Interfaces.h"

namespace keltest {

class HeapSample final : public kel::graph::IMediaSample {
public:
    // Bytes of a fresh buffer are 0xCD, so that untouched bytes show.
    explicit HeapSample(std::size_t size) : m_buffer(new std::uint8_t[size]), m_size(size) {
        for (std::size_t index = 0; index < size; ++index) m_buffer[index] = 0xCD;
    }

    std::span<const std::uint8_t> bytes() const { return {m_buffer.get(), m_size}; }
    kel::graph::LONG actualLength() const { return m_actual; }

    kel::graph::HRESULT QueryInterface(const kel::graph::IID&, void**) override {
        return kel::base::E_NOINTERFACE;
    }
    kel::graph::ULONG AddRef() override { return 1; }
    // Frees nothing, whatever the caller's balance of references; the buffer goes when the object
    // leaves its scope.
    kel::graph::ULONG Release() override { return 1; }
    kel::graph::HRESULT GetPointer(kel::graph::BYTE** buffer) override {
        *buffer = m_buffer.get();
        return kel::base::S_OK;
    }
    kel::graph::LONG GetSize() override { return static_cast<kel::graph::LONG>(m_size); }
    kel::graph::HRESULT GetTime(kel::graph::REFERENCE_TIME*, kel::graph::REFERENCE_TIME*) override {
        return kel::base::E_NOTIMPL;
    }
    kel::graph::HRESULT SetTime(const kel::graph::REFERENCE_TIME*,
                                const kel::graph::REFERENCE_TIME*) override {
        return kel::base::E_NOTIMPL;
    }
    kel::graph::HRESULT IsSyncPoint() override { return kel::base::S_FALSE; }
    kel::graph::HRESULT SetSyncPoint(kel::graph::BOOL) override { return kel::base::E_NOTIMPL; }
    kel::graph::HRESULT IsPreroll() override { return kel::base::S_FALSE; }
    kel::graph::HRESULT SetPreroll(kel::graph::BOOL) override { return kel::base::E_NOTIMPL; }
    kel::graph::LONG GetActualDataLength() override { return m_actual; }
    kel::graph::HRESULT SetActualDataLength(kel::graph::LONG length) override {
        // A length equal to the size is allowed: for 48 bytes, 48 is stored and 49 refused. A
        // refusal leaves m_actual as it was.
        if (length < 0 || std::size_t(length) > m_size) return kel::graph::VFW_E_BUFFER_OVERFLOW;
        m_actual = length;
        return kel::base::S_OK;
    }
    // In DirectShow a null type with S_FALSE says that the format has not changed since the
    // previous sample.
    kel::graph::HRESULT GetMediaType(kel::graph::MediaType** type) override {
        *type = nullptr;
        return kel::base::S_FALSE;
    }
    kel::graph::HRESULT SetMediaType(const kel::graph::MediaType*) override { return kel::base::E_NOTIMPL; }
    kel::graph::HRESULT IsDiscontinuity() override { return kel::base::S_FALSE; }
    kel::graph::HRESULT SetDiscontinuity(kel::graph::BOOL) override { return kel::base::E_NOTIMPL; }

private:
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_size;
    // -1 means that no length was set. SetActualDataLength refuses negative values, so -1 cannot
    // return once a length is stored.
    kel::graph::LONG m_actual = -1;
};

}  // namespace keltest
