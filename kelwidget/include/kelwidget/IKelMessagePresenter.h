#pragma once
// Where the player control's messages to the user go: the control window's message box,
// else the host's.

#include <cstdint>
#include <string>

namespace kel::widget {

class IKelMessagePresenter {
public:
    virtual ~IKelMessagePresenter() = default;
    // id: the text's string-table id; text and caption UTF-8, the caption may be empty.
    virtual void showMessage(std::uint32_t id, const std::string& text, const std::string& caption) = 0;
};

}  // namespace kel::widget
