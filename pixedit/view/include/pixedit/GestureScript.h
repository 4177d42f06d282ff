#pragma once
// Gesture scripts: a view driven by lines of input, one step a line, as tests and the headless
// end-to-end runs replay them. Steps:
//   press B P [shift] [ctrl]    a button (L, M or R) goes down at P
//   move P [shift] [ctrl]       the pointer moves (the held buttons in its flags)
//   release B P [shift] [ctrl]  the button comes up
//   dblclk B P [shift] [ctrl]   the second press of a double click
//   key esc|enter|space         cancel or commit
//   wait MS                     the fake clock moves on; running timers fire when they are due
//   tick ID                     the timer fires once now, when it runs
//   tool ID                     a tool switch (refused or not)
//   lose-capture                the view loses the mouse capture
// P is an image pixel "x,y" (the client point at its centre) or a client point "@x,y". Blank
// lines and lines from '#' are skipped.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kel::pixedit {

class CPixeditView;

class GestureScript {
public:
    explicit GestureScript(CPixeditView& view) : m_view(view) {}
    // Runs the lines; the first bad line stops it with the line number and reason in error().
    bool Run(std::string_view script);
    const std::string& error() const { return m_error; }
    // The fake clock in ms, and the timers running (id -> next due time).
    std::int64_t m_now = 0;
    std::map<std::int32_t, std::int64_t> m_timers;
    std::map<std::int32_t, std::int32_t> m_periods;

private:
    bool step(std::string_view line);
    void takeTimerRequests();

    CPixeditView& m_view;
    std::uint32_t m_held = 0;
    std::string m_error;
};

}  // namespace kel::pixedit
