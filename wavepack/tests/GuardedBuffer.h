/*
 * Maps the pages the elements need and one more, takes all access away from that last page, and
 * sets the data pointer back from it by the size of the elements. The destructor unmaps
 * everything, so pointers and spans must not outlive the buffer.
 */
#pragma once
// Elements placed flush against an inaccessible page, so that reading one element past the end faults
// in every build, not only under a sanitizer.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <span>
#include <stdexcept>

template <class T>
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t count) : m_count(count) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // With 4096-byte pages, 1010 two-byte elements take one page and start 2076 bytes into it;
        // a count of 0 takes no data page.
        const std::size_t dataPages = (count * sizeof(T) + page - 1) / page;
        m_mappedSize = (dataPages + 1) * page;
        void* base = mmap(nullptr, m_mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
        m_base = static_cast<std::byte*>(base);
        mprotect(m_base + dataPages * page, page, PROT_NONE);
        m_data = reinterpret_cast<T*>(m_base + dataPages * page - count * sizeof(T));
    }
    ~GuardedBuffer() { munmap(m_base, m_mappedSize); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    T* data() { return m_data; }
    std::size_t size() const { return m_count; }
    std::span<T> span() { return {m_data, m_count}; }

private:
    std::size_t m_count;
    std::size_t m_mappedSize = 0;
    std::byte* m_base = nullptr;
    T* m_data = nullptr;
};
