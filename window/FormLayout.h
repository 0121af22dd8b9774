#pragma once

// The pieces the main window is laid out with: its fonts, placed controls and captions, and the
// watcher that reads the locale's formats again when the desktop changes them. FormLayout.cpp also
// holds the picture control's painting and the form's menus by title.

#include <QFont>
#include <QLabel>
#include <QObject>
#include <QString>

class TForm1;

namespace mb::form {

// The design font at `pixels`, or where it is missing the nearest installed one.
QFont windowFont(int pixels, const QString &family = QStringLiteral("MS Sans Serif"));

template <typename W> W *place(W *widget, int left, int top, int width, int height)
{
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A label that takes no focus.
QLabel *staticText(QWidget *parent, int left, int top, int width, int height, const QString &text);

// A label sizes itself to its text.
void setCaption(QLabel *label, const QString &text);

// Reads the locale's formats again whenever the desktop announces a change of them.
class LocaleWatcher : public QObject {
public:
    explicit LocaleWatcher(TForm1 *form);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TForm1 *m_form;
};

} // namespace mb::form
