// The gesture script runner.

#include "pixedit/GestureScript.h"

#include <charconv>
#include <vector>

#include "pixedit/EditorKeys.h"
#include "pixedit/PixeditView.h"

namespace kel::pixedit {

using raster::Point;

namespace {

// Splits at spaces, tabs and carriage returns, so a script with CRLF line ends reads like any
// other. The words are views into the line, not copies, and are valid only as long as the script's
// text is. Empty words are not stored, which lets step() read the first character of a word
// unchecked.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// The whole text has to be one decimal number: "12x", "+5", " 5", an empty word and a value too
// large for 64 bits all fail.
bool number(std::string_view text, std::int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Reads "x,y" as an image pixel and "@x,y" as a client position that goes through unchanged.
bool point(const CPixeditView& view, std::string_view text, Point& out) {
    const bool client = !text.empty() && text[0] == '@';
    if (client) text.remove_prefix(1);
    const std::size_t comma = text.find(',');
    std::int64_t x = 0, y = 0;
    if (comma == std::string_view::npos || !number(text.substr(0, comma), x) ||
        !number(text.substr(comma + 1), y))
        return false;
    // The limit makes the casts to 32 bits lossless and keeps the product with the zoom scale
    // small.
    if (x < -100000 || x > 100000 || y < -100000 || y > 100000) return false;
    if (client) {
        out = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    } else {
        const Point origin = view.ImageOrigin();
        const std::int32_t scale = 1 << view.m_nZoomShift;
        // Aims at the middle of the zoomed pixel rather than its corner. With a zoom shift of 3
        // and the origin at 0,0, "5,2" becomes 5 * 8 + 4 = 44 and 2 * 8 + 4 = 20.
        out = {origin.x + static_cast<std::int32_t>(x) * scale + scale / 2,
               origin.y + static_cast<std::int32_t>(y) * scale + scale / 2};
    }
    return true;
}

// The result indexes kButtonBits and is also the button number the view's handlers switch on; -1
// makes the line fail.
int button(std::string_view text) {
    return text == "L" ? 0 : text == "M" ? 1 : text == "R" ? 2 : -1;
}

constexpr std::uint32_t kButtonBits[] = {MK_LBUTTON, MK_MBUTTON, MK_RBUTTON};

}  // namespace

// Runs line by line and stops at the first that fails; what earlier lines did to the view stays
// done. Lines are counted from 1, blank ones and comments included.
bool GestureScript::Run(std::string_view script) {
    m_error.clear();
    int number = 0;
    while (!script.empty()) {
        ++number;
        const std::size_t end = script.find('\n');
        const std::string_view line = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
        if (!step(line)) {
            m_error =
                "line " + std::to_string(number) + ": " + (m_error.empty() ? std::string(line) : m_error);
            return false;
        }
        // Collected after each line, so a timer started by a press is already running when a
        // following wait begins.
        takeTimerRequests();
    }
    return true;
}

// Moves the view's timer requests into the script's own clock. Starts are applied before kills, so
// an id in both lists ends up stopped.
void GestureScript::takeTimerRequests() {
    for (const auto& [id, period] : m_view.m_timerRequests) {
        // A period of 0 would make the timer due again at the same moment, and the loop of a wait
        // would not end.
        m_periods[id] = period > 0 ? period : 1;
        m_timers[id] = m_now + m_periods[id];
    }
    m_view.m_timerRequests.clear();
    for (std::int32_t id : m_view.m_timerKills) m_timers.erase(id);
    m_view.m_timerKills.clear();
}

bool GestureScript::step(std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    // A blank or comment line counts as a success.
    if (w.empty() || w[0].front() == '#') return true;
    const std::string_view verb = w[0];
    // Modifiers after the fixed words.
    const auto modifiers = [&](std::size_t from, std::uint32_t& flags) {
        // Any other word fails the line, so a misspelt modifier is not passed over.
        for (std::size_t i = from; i < w.size(); ++i) {
            if (w[i] == "shift")
                flags |= MK_SHIFT;
            else if (w[i] == "ctrl")
                flags |= MK_CONTROL;
            else
                return false;
        }
        return true;
    };
    if (verb == "press" || verb == "release" || verb == "dblclk") {
        Point p;
        // With fewer than three words b is -1, and the test below stops before it reads w[2].
        const int b = w.size() >= 3 ? button(w[1]) : -1;
        std::uint32_t flags = 0;
        if (b < 0 || !point(m_view, w[2], p) || !modifiers(3, flags)) return false;
        if (verb == "release") {
            // The bit goes before the event on a release and is set before it on a press, so the
            // flags tell the buttons down after the change.
            m_held &= ~kButtonBits[b];
            m_view.OnButtonUp(b, flags | m_held, p);
        } else {
            m_held |= kButtonBits[b];
            if (verb == "press")
                m_view.OnButtonDown(b, flags | m_held, p);
            else
                m_view.OnDblClk(b, flags | m_held, p);
        }
        return true;
    }
    if (verb == "move") {
        Point p;
        std::uint32_t flags = 0;
        if (w.size() < 2 || !point(m_view, w[1], p) || !modifiers(2, flags)) return false;
        m_view.OnMouseMove(flags | m_held, p);
        return true;
    }
    if (verb == "key" && w.size() == 2) {
        if (w[1] == "esc") return m_view.OnCommand(kCmdCancel);
        if (w[1] == "enter" || w[1] == "space") return m_view.OnCommand(kCmdCommit);
        return false;
    }
    std::int64_t value = 0;
    if (w.size() != 2 && verb != "lose-capture") return false;
    if (verb == "lose-capture") {
        m_view.ReleaseCapture();
        return true;
    }
    if (!number(w[1], value)) return false;
    if (verb == "wait") {
        if (value < 0 || value > 3600000) return false;
        const std::int64_t until = m_now + value;
        // The timers fire in time order; a tick may start or stop timers.
        for (;;) {
            std::int32_t next = 0;
            // Starting one past the end lets a timer due exactly at the end still fire. With a
            // period of 40, a wait of 100 from time 0 fires at 40 and 80 and leaves the next tick
            // at 120.
            std::int64_t due = until + 1;
            for (const auto& [id, at] : m_timers)
                if (at < due) next = id, due = at;
            if (due > until) break;
            m_now = due;
            // Armed again before the handler runs: done afterwards, it would bring back a timer
            // the handler has just stopped.
            m_timers[next] = due + m_periods[next];
            m_view.OnTimer(next);
            takeTimerRequests();
        }
        m_now = until;
        return true;
    }
    if (verb == "tick") {
        // A tick for a timer that is not running does nothing, yet the line succeeds.
        if (m_timers.count(static_cast<std::int32_t>(value)))
            m_view.OnTimer(static_cast<std::int32_t>(value));
        return true;
    }
    if (verb == "tool") {
        // The answer is dropped, so a tool that refuses to be left does not fail the script.
        m_view.SwitchTool(static_cast<std::int32_t>(value));
        return true;
    }
    return false;
}

}  // namespace kel::pixedit
