#pragma once

#include "ViewRecord.h"

#include <QObject>

#include <optional>

class QAction;
class TForm1;

namespace mb {

class ColourMenu;

// Views as files: the picture on the screen saved as a PNG with its view ("Bild speichern …" in
// "Programm"), and views taken from such a PNG ("Ansicht öffnen …", a file dropped on the window)
// or the clipboard's text form ("Ansicht kopieren", "Ansicht einfügen" in "Ansicht") into the
// controls. Opening or pasting a view fills the controls; only Start renders. The file formats are
// those of the files library; this only moves views between it and the controls.
class ViewFiles : public QObject {
public:
    explicit ViewFiles(TForm1 *form);

    QAction *BildSpeichern1, *AnsichtOeffnen1, *AnsichtKopieren1, *AnsichtEinfuegen1;
    void BildSpeichern1Click(QObject *sender);
    void AnsichtOeffnen1Click(QObject *sender);
    void AnsichtKopieren1Click(QObject *sender);
    void AnsichtEinfuegen1Click(QObject *sender);
    void viewFileDropped(const QString &path);

    // The colouring that views carry: saved with the picture, taken from an opened view.
    void setColouring(ColourMenu *colouring);

    // The view of the picture on the screen, as its screen render read it; none before the first
    // complete screen render.
    const std::optional<ViewRecord> &shownView() const { return m_shown; }

private:
    void screenRenderStarting();
    void screenRenderCompleted();
    void openView(const ViewRecord &record);
    void updateViewActions();

    TForm1 *m_form;
    ColourMenu *m_colouring = nullptr;
    std::optional<ViewRecord> m_reading; // what the screen render under way read
    std::optional<ViewRecord> m_shown;   // the view of the picture on the screen
};

} // namespace mb
