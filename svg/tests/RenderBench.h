/*
 * Wires one engine to a pixel vector through messages: the constructor sets the language if one is
 * given, loads the document and then binds the frame, and render() draws into that vector, which
 * pixel() reads back. The engine is handed the address of the pixel data, and by interruptEvery()
 * that of the bench itself, so the vector must not be resized nor the bench moved while the engine
 * is in use. A failed load does not stop the constructor; tests check loaded() first.
 */
#pragma once
// A loaded document in an engine context with a frame of its own, for the property, paint and
// render-walk tests: elements found by id, their inherited properties, and frames rendered
// whole or in steps.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SvgNode.h"
#include "SvgProperties.h"
#include "SvgRenderer.h"
#include "SvgTestEngine.h"
#include "SvgWalk.h"

namespace kel::svg {

class RenderBench {
public:
    RenderBench(const std::string& document, int width = 64, int height = 48, const char* language = nullptr)
        : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height, 0) {
        if (language != nullptr) {
            SvgLanguageFontParam param{language, 0, 1, nullptr, 0, 0};
            svgSendMessage(m_engine.context(), SVG_MSG_SET_LANGUAGE_FONT, &param);
        }
        m_loaded = m_engine.load(document);
        // The size is in bytes: 64 by 48 gives 3072 pixels and 12288 bytes. Width and height must
        // fit 16 bits.
        SvgFrameBufferParam frame{m_pixels.data(),
                                  static_cast<std::uint16_t>(width),
                                  static_cast<std::uint16_t>(height),
                                  static_cast<std::uint32_t>(m_pixels.size() * 4),
                                  nullptr,
                                  nullptr};
        m_bound = svgSendMessage(m_engine.context(), SVG_MSG_SET_FRAME_BUFFER, &frame);
    }

    SvgStatus loaded() const { return m_loaded; }
    SvgContext* context() { return m_engine.context(); }
    SvgDocument* document() { return m_engine.document(); }
    SvgParseRequest& request() { return m_engine.request(); }

    // An unknown id is reported as a test failure and null is returned.
    SvgNode* byId(const char* id) {
        SvgNode* node = svgIdFind(document(), 0, id, std::strlen(id));
        EXPECT_NE(node, nullptr) << id;
        return node;
    }
    // The attribute slot of an element, found by the attribute's code.
    SvgSlot* slot(const char* id, std::uint8_t code) { return svgNodeFindSlot(byId(id), code, false); }

    // The properties in force on the element: those of its ancestors and its own.
    SvgStyle styleOf(const char* id, SvgMatrix* transform = nullptr) {
        SvgNode* node = byId(id);
        std::vector<SvgNode*> chain;
        // Collected from the element upwards and pushed in reverse below, so the outermost comes
        // first and an inner element's own properties win: rect, g, svg is pushed as svg, g, rect.
        for (SvgNode* n = node; n != nullptr && n->kind < kSvgDocumentKind; n = n->parent) chain.push_back(n);
        SvgStyleState state{};
        svgStyleReset(&state, context(), context()->renderer, context()->arena);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            EXPECT_EQ(svgPushProperties(&state, *it), 0u);
        // The style and the transform are read while the pushes are still in force, before
        // svgPopAll() undoes them.
        const SvgStyle style = state.current;
        if (transform != nullptr) *transform = context()->renderer->transform;
        svgPopAll(&state);
        return style;
    }

    // RENDER, then RENDER_CONTINUE while the walk is interrupted; the last answer.
    SvgStatus render(int* steps = nullptr) {
        SvgStatus status = svgSendMessage(context(), SVG_MSG_RENDER, nullptr);
        int n = 0;
        // The cap ends a walk that would stay interrupted forever; SVG_PENDING is then the answer.
        // `n` counts the continuations, so an uninterrupted render reports 0 steps.
        while (status == SVG_PENDING && n < 100000) {
            std::uint8_t finish = 0;
            status = svgSendMessage(context(), SVG_MSG_RENDER_CONTINUE, &finish);
            ++n;
        }
        if (steps != nullptr) *steps = n;
        return status;
    }
    // Polls answer 1 (interrupt) every k-th question.
    void interruptEvery(int k) {
        m_every = k;
        m_asked = 0;
        SvgHookPair poll{reinterpret_cast<void*>(&RenderBench::poll), this};
        svgSendMessage(context(), SVG_MSG_SET_RENDER_POLL, &poll);
    }
    const std::vector<std::uint32_t>& pixels() const { return m_pixels; }
    std::vector<std::uint32_t>& pixels() { return m_pixels; }
    // Drops the top byte, so comparisons see 24 bits of colour. The coordinates must lie inside
    // the frame: (5, 2) at width 64 is index 133.
    std::uint32_t pixel(int x, int y) const {
        return m_pixels[static_cast<std::size_t>(y) * m_width + x] & 0xFFFFFF;
    }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    static int poll(void* user) {
        auto* bench = static_cast<RenderBench*>(user);
        return bench->m_every > 0 && ++bench->m_asked % bench->m_every == 0 ? 1 : 0;
    }

    Engine m_engine{};
    int m_width, m_height;
    std::vector<std::uint32_t> m_pixels;
    SvgStatus m_loaded = 0;
    SvgStatus m_bound = 0;
    int m_every = 0;
    int m_asked = 0;
};

// `size` is pasted into the root tag and `body` between the tags, both unescaped.
inline std::string svgDocument(const std::string& body, const char* size = "width=\"64\" height=\"48\"") {
    return std::string(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ") +
           size + ">" + body + "</svg>";
}

}  // namespace kel::svg
