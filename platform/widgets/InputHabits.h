#pragma once

#include <functional>

class QWidget;

namespace mb {

// Return and Enter press the focused push button of `window`, as Space does; the buttons' own
// click handlers run.
void pressButtonsWithReturn(QWidget *window);

// The mouse's back and forward buttons, pressed anywhere over `window`, call `back` and
// `forward` inside the error-box wrapper.
void onBackForwardButtons(QWidget *window, std::function<void()> back, std::function<void()> forward);

} // namespace mb
