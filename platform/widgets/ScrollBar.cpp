/*
 * Lets m_model decide the position and uses QScrollBar as its face. User actions arrive through
 * actionTriggered in apply(), which passes them to the model and hands Qt the resulting position.
 * Changes from code go through the setters, which alter the model and then call sync() to copy its
 * state into the widget. The m_syncing flag and the blocked signals keep that copying from coming
 * back as a user action.
 */
#include "ScrollBar.h"

#include "Handler.h"

#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <QStylePainter>

namespace mb {

TScrollBar::TScrollBar(QWidget *parent) : QScrollBar(Qt::Horizontal, parent)
{
    // The widget is synced first, so that an onChange handler finds it already showing the model's
    // state.
    m_model.onChange = [this] {
        sync();
        if (onChange)
            onChange();
    };
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { apply(action); });
    setTracking(true);
    sync();
}

void TScrollBar::setPosition(int32_t position)
{
    m_model.setPosition(position);
    sync();
}

void TScrollBar::setMin(int32_t min)
{
    m_model.setMin(min);
    sync();
}

void TScrollBar::setMax(int32_t max)
{
    m_model.setMax(max);
    sync();
}

void TScrollBar::setLargeChange(int32_t step)
{
    m_model.setLargeChange(step);
    sync();
}

void TScrollBar::setModelEnabled(bool enabled)
{
    m_model.setEnabled(enabled);
    sync();
}

// QAbstractSlider announces an action before it applies it; the model decides the outcome and the
// slider position is set to it, so Qt then applies exactly the model's position.
void TScrollBar::apply(int action)
{
    if (m_syncing)
        return;
    guarded([&] {
        using R = ScrollBarModel::Request;
        switch (action) {
        case SliderSingleStepAdd:
            m_model.request(R::LineForward);
            break;
        case SliderSingleStepSub:
            m_model.request(R::LineBack);
            break;
        case SliderPageStepAdd:
            m_model.request(R::PageForward);
            break;
        case SliderPageStepSub:
            m_model.request(R::PageBack);
            break;
        case SliderToMinimum:
            m_model.request(R::ToStart);
            break;
        case SliderToMaximum:
            m_model.request(R::ToEnd);
            break;
        case SliderMove:
            m_model.track(sliderPosition());
            break;
        default:
            break;
        }
    });
    // This stands outside guarded(), so the thumb goes to the model's position even when a handler
    // threw.
    setSliderPosition(m_model.position());
}

void TScrollBar::sync()
{
    m_syncing = true;
    const bool blocked = blockSignals(true);
    // The range comes before the value because setValue() clamps to the range in force: going from
    // 0..10 to 0..100 with position 50, setting the value first would stop at 10.
    setRange(m_model.min(), m_model.max());
    setSingleStep(m_model.smallChange());
    setPageStep(m_model.largeChange());
    setValue(m_model.position());
    setSliderPosition(m_model.position());
    blockSignals(blocked);
    setEnabled(m_model.enabled());
    m_syncing = false;
}

void TScrollBar::keyPressEvent(QKeyEvent *event)
{
    // QScrollBar inverts its key controls, so that on its own a horizontal bar's Left would move
    // the thumb right.
    const bool left = event->key() == Qt::Key_Left, right = event->key() == Qt::Key_Right;
    if (orientation() == Qt::Horizontal && (left || right) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // In a left-to-right layout Right gives true != false, a step forward; in a mirrored one
        // it gives true != true, a step back, since the minimum then lies on the right.
        const bool forward = right != isRightToLeft();
        triggerAction(forward ? SliderSingleStepAdd : SliderSingleStepSub);
        event->accept();
        return;
    }
    QScrollBar::keyPressEvent(event);
}

void TScrollBar::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so that the focus frame lands on top of the thumb.
    QScrollBar::paintEvent(event);
    if (!hasFocus())
        return;
    QStyleOptionSlider slider;
    initStyleOption(&slider);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // Shown whichever way the focus came, not only after a key press (Fusion's default).
    focus.state |= QStyle::State_KeyboardFocusChange;
    focus.rect = style()->subControlRect(QStyle::CC_ScrollBar, &slider, QStyle::SC_ScrollBarSlider, this);
    focus.rect.adjust(1, 1, -1, -1);
    focus.backgroundColor = palette().color(QPalette::Button);
    QStylePainter painter(this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
}

} // namespace mb
