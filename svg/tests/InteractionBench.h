/*
 * Sends pointer and key messages to a rendered document's context and records the events that come
 * back through its event hook. The constructor registers the hook with the bench itself as user
 * pointer, so the bench has to stay at its address while events can arrive. A test sends a
 * message, the hook appends to the log, and the test then takes the log and compares it.
 */
#pragma once
// A RenderBench whose document's handler elements report to a log: which handler element saw
// which event, in order. Handler elements are named by their id.

#include <string>
#include <vector>

#include "RenderBench.h"
#include "SvgContext.h"
#include "SvgListeners.h"

namespace kel::svg {

struct LoggedEvent {
    std::string handler;
    std::uint16_t type;
    // Memberwise equality lets a test compare a whole log with an expected list.
    bool operator==(const LoggedEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LoggedEvent& e) {
    // The type is printed in hex, and the stream is set back to decimal for whatever follows.
    return out << e.handler << ":" << std::hex << e.type << std::dec;
}

class InteractionBench : public RenderBench {
public:
    explicit InteractionBench(const std::string& document, int width = 64, int height = 48)
        : RenderBench(document, width, height) {
        SvgHookPair hook{reinterpret_cast<void*>(&InteractionBench::onEvent), this};
        svgSendMessage(context(), SVG_MSG_SET_EVENT_HOOK, &hook);
    }

    SvgStatus send(std::uint32_t code, void* param) { return svgSendMessage(context(), code, param); }
    // Coordinates are narrowed to 16 bits. The returned parameter block carries what the call
    // filled in, such as the target.
    SvgPointerParam pointer(std::uint32_t code, int x, int y, SvgStatus* status = nullptr) {
        SvgPointerParam p{};
        p.x = static_cast<std::int16_t>(x);
        p.y = static_cast<std::int16_t>(y);
        const SvgStatus s = send(code, &p);
        if (status != nullptr) *status = s;
        EXPECT_EQ(s, SVG_OK);
        return p;
    }
    // The element under the pixel, or null.
    SvgNode* query(int x, int y) { return pointer(SVG_MSG_POINTER_QUERY, x, y).target; }
    std::uint8_t key(std::uint32_t code, std::uint16_t key) {
        SvgKeyParam p{key, 0};
        EXPECT_EQ(send(code, &p), SVG_OK);
        return p.handled;
    }
    // Swapping empties the log, so each call returns only the events since the previous one.
    std::vector<LoggedEvent> take() {
        std::vector<LoggedEvent> out;
        out.swap(m_log);
        return out;
    }
    // Gives "?" for null, for a node outside the document tree and for a node that no identifier
    // leads to.
    std::string idOf(SvgNode* node) {
        for (SvgNode* n = document()->node.firstChild; n != nullptr; n = svgNodeNext(n, &document()->node)) {
            if (n != node) continue;
            // The id table holds every identifier with the node that took it.
            for (std::uint32_t i = 0;; ++i) {
                const char* text = svgIdText(document(), SvgId{0, i});
                if (text == nullptr) break;
                if (svgIdFind(document(), 0, text, std::strlen(text)) == node) return text;
            }
        }
        return "?";
    }

private:
    static void onEvent(void* user, std::uintptr_t, SvgEvent* event, SvgNode* handler) {
        auto* bench = static_cast<InteractionBench*>(user);
        // The id is looked up while the event is being delivered, so the log keeps no node
        // pointers.
        bench->m_log.push_back({bench->idOf(handler), event->type});
    }
    std::vector<LoggedEvent> m_log;
};

}  // namespace kel::svg
