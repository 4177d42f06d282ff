#pragma once
// The control's time display: MM:SS.t drawn from the digit strip, centred on black.

#include <QFrame>
#include <QImage>

#include <cstdint>

namespace kel::widget {

class KelTimeDisplay : public QFrame {
public:
    // The width the seven glyphs take.
    static constexpr int kTextWidth = 110;
    // What the display can show: from 100 minutes on it holds at 99:59.9.
    static constexpr std::int64_t kLastTenth = 99 * 600 + 59 * 10 + 9;

    explicit KelTimeDisplay(QWidget* parent);

    // ms; repaints.
    void setPosition(std::int64_t ms);
    std::int64_t position() const { return m_position; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_strip;
    std::int64_t m_position = 0;
};

}  // namespace kel::widget
