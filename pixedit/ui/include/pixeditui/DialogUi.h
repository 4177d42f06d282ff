#pragma once
// What a dialog's logic (the dialog without its window) asks of its window, and the state of
// one edit control that the window shows and reads back.

#include <string>

namespace kel::pixedit {

class DialogUi {
public:
    virtual ~DialogUi() = default;
    // The application's beep and the timed warning box (ShowEditorWarning); returns when the
    // box has closed.
    virtual void warn(const std::string& text) = 0;
    // Gives the keyboard focus to the control with this id.
    virtual void focusControl(int id) = 0;
};

// An edit control: its text, whether the user changed it since the text was last set (setting
// the text clears the flag, as an edit control's own flag), and whether it is shown.
struct EditState {
    std::string text;
    bool modified = false;
    bool visible = true;

    void set(std::string value) {
        text = std::move(value);
        modified = false;
    }
    // The user's typing.
    void type(std::string value) {
        text = std::move(value);
        modified = true;
    }
};

}  // namespace kel::pixedit
