#pragma once
// The dialogs' data exchange: a value is written to its control when the dialog opens and
// read back, and checked, on OK. A value that does not pass is refused with the toolkit's
// message, and the control gets the focus back so that the person can mend it.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

namespace kel::forge::dialogs {

inline constexpr std::uint32_t kNotAnInteger = 61712;
inline constexpr std::uint32_t kIntegerRange = 61714;
// Their texts: "Please enter an integer." and "Please enter an integer between low and high."
QString notAnIntegerText();
QString integerRangeText(int low, int high);

// Shows a refusal: the message's id and text. The dialogs' own is a warning box; tests
// record it instead.
using Refusal = std::function<void(QWidget* parent, std::uint32_t id, const QString& text)>;
// The refusal every dialog uses; set by tests.
Refusal& refusal();

// The whole number in text (blanks around it allowed, a sign allowed), or nullopt.
std::optional<int> parseInteger(const QString& text);

// The whole number of edit within [low, high]; otherwise the refusal is shown, edit gets the
// focus with its text selected, and nullopt is returned.
std::optional<int> exchangeInteger(QLineEdit& edit, int low, int high);

}  // namespace kel::forge::dialogs
