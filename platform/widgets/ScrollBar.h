#pragma once

#include "ScrollBarModel.h"

#include <QScrollBar>

namespace mb {

// A horizontal scroll bar that follows ScrollBarModel's rules rather than QScrollBar's own: every
// user action becomes a model request, and the widget only shows the model's state.
class TScrollBar : public QScrollBar {
public:
    explicit TScrollBar(QWidget *parent);

    ScrollBarModel &model() { return m_model; }
    int32_t position() const { return m_model.position(); }
    void setPosition(int32_t position);
    void setMin(int32_t min);
    void setMax(int32_t max);
    void setLargeChange(int32_t step);
    void setModelEnabled(bool enabled);

    // Called once after every real change of the position (the OnChange event).
    std::function<void()> onChange;

protected:
    // Left lowers the position and Right raises it: the thumb moves the way the arrow points.
    void keyPressEvent(QKeyEvent *event) override;
    // With the keyboard focus, a focus frame is drawn around the thumb.
    void paintEvent(QPaintEvent *event) override;

private:
    void apply(int action);
    void sync();

    ScrollBarModel m_model;
    bool m_syncing = false;
};

} // namespace mb
