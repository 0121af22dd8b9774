#pragma once

#include <QObject>

class QAction;
class TForm1;

namespace mb {

// "Startansicht" in "Ansicht" (Strg+Pos1): the four bound fields back to the texts the window
// shows at start. Nothing else changes and nothing is drawn until "Start!".
class StartView : public QObject {
public:
    explicit StartView(TForm1 *form);

    QAction *Startansicht1;
    void Startansicht1Click(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TForm1 *m_form;
};

} // namespace mb
