#pragma once

#include <QObject>
#include <QString>

class QAction;
class TForm1;

namespace mb {

// The "Hilfe" menu: "Bedienung", a short page on how the window is used (mouse, wheel, keys,
// shortcuts, Esc, where the command line is described), and "Über Mandelbrot-Mengen" with the
// version, the licence and the libraries the program is built on. Both show a modal box.
class Help : public QObject {
public:
    explicit Help(TForm1 *form);

    QAction *Bedienung1, *Ueber1;
    void Bedienung1Click(QObject *sender);
    void Ueber1Click(QObject *sender);

    // The pages as the boxes show them (rich text).
    static QString usageText();
    static QString aboutText();

private:
    TForm1 *m_form;
};

} // namespace mb
