#pragma once
// Edits that keep only the characters of a number: each typed character that its filter refuses
// is dropped (they are key filters, not validators: text set by code or pasted is not checked).

#include <QLineEdit>

#include "pixeditui/NumberFilter.h"

namespace kel::pixedit {

class CNumberFilterEdit : public QLineEdit {
    Q_OBJECT
public:
    CNumberFilterEdit(NumberFilter filter, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    NumberFilter m_filter;
};

// 0-9 and backspace.
class CDigitEdit : public CNumberFilterEdit {
    Q_OBJECT
public:
    explicit CDigitEdit(QWidget* parent = nullptr) : CNumberFilterEdit(NumberFilter::Digits, parent) {}
};

// 0-9, minus and backspace.
class CSignedEdit : public CNumberFilterEdit {
    Q_OBJECT
public:
    explicit CSignedEdit(QWidget* parent = nullptr) : CNumberFilterEdit(NumberFilter::Signed, parent) {}
};

// 0-9, minus, backspace and one full stop.
class CDecimalEdit : public CNumberFilterEdit {
    Q_OBJECT
public:
    explicit CDecimalEdit(QWidget* parent = nullptr) : CNumberFilterEdit(NumberFilter::Decimal, parent) {}
};

// The colour picker's channel value: 0-9 only; backspace and the Delete key are dropped too.
class CChannelEdit : public CNumberFilterEdit {
    Q_OBJECT
public:
    explicit CChannelEdit(QWidget* parent = nullptr) : CNumberFilterEdit(NumberFilter::Channel, parent) {}
};

}  // namespace kel::pixedit
