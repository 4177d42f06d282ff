#pragma once
// An engine context for the parser tests: its arena grows from a host heap that is capped
// and counted, and documents are fed to it in chunks of a chosen size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgDump.h"
#include "SvgEngineStart.h"

namespace kel::svg {

// An engine context over an arena whose host heap is capped and counted.
class Engine {
public:
    explicit Engine(std::size_t heapCap = std::size_t{1} << 30) : m_cap(heapCap) {
        m_arena = svgArenaInit(m_block.data(), static_cast<std::uint32_t>(m_block.size() * 8));
        svgArenaSetHooks(m_arena, this, 1 << 16, grow, release);
        m_context = svgContextCreate(320, 240, 90, nullptr, m_arena, nullptr);
    }
    ~Engine() {
        svgContextDestroy(m_context);
        EXPECT_TRUE(svgArenaCheck(m_arena));
        svgArenaRelease(m_arena);
        EXPECT_EQ(m_blocks, 0);
    }

    // PARSE_BEGIN, PARSE_DATA per chunk (0: all at once), PARSE_END: the first failure.
    SvgStatus load(const std::string& bytes, std::size_t chunk = 0) {
        m_request = SvgParseRequest{};
        m_request.uri = "test.svg";
        SvgStatus status = svgSendMessage(m_context, SVG_MSG_PARSE_BEGIN, &m_request);
        for (std::size_t at = 0; status == SVG_OK && at < bytes.size();) {
            std::size_t n = chunk == 0 ? bytes.size() : std::min(chunk, bytes.size() - at);
            m_request.data = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
            m_request.length = static_cast<std::uint32_t>(n);
            status = svgSendMessage(m_context, SVG_MSG_PARSE_DATA, &m_request);
            at += n;
        }
        const SvgStatus end = svgSendMessage(m_context, SVG_MSG_PARSE_END, &m_request);
        return status != SVG_OK ? status : end;
    }

    std::string dump() { return svgDumpDocument(m_context->document); }
    SvgContext* context() { return m_context; }
    SvgDocument* document() { return m_context->document; }
    SvgParseRequest& request() { return m_request; }
    std::size_t blocks() const { return m_blocks; }

private:
    static void* grow(void* user, std::size_t bytes) {
        auto* engine = static_cast<Engine*>(user);
        if (engine->m_used + bytes > engine->m_cap) return nullptr;
        auto* block = static_cast<std::size_t*>(std::malloc(bytes + 16));
        block[0] = bytes;
        engine->m_used += bytes;
        ++engine->m_blocks;
        return block + 2;
    }
    static void release(void* user, void* p) {
        auto* engine = static_cast<Engine*>(user);
        auto* block = static_cast<std::size_t*>(p) - 2;
        engine->m_used -= block[0];
        --engine->m_blocks;
        std::free(block);
    }

    std::vector<std::uint64_t> m_block = std::vector<std::uint64_t>(1 << 14);
    std::size_t m_cap;
    std::size_t m_used = 0;
    std::size_t m_blocks = 0;
    SvgArena* m_arena = nullptr;
    SvgContext* m_context = nullptr;
    SvgParseRequest m_request{};
};

}  // namespace kel::svg
