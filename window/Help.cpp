/*
 * Adds the help entries to the form's menu bar and shows one of two fixed German pages in a modal
 * message box. The constructor makes the entries and ties each to its click handler; a handler
 * gets its page from a static function and passes it to the shared box helper with the form as
 * parent. One page is a constant, the other has two version strings filled in. Nothing is kept
 * between clicks, so the entries can be used repeatedly and in any order.
 */
#include "Help.h"

#include "Handler.h"
#include "Unit1.h"
#include "Version.h"

#include <QMessageBox>

namespace mb {

namespace {

// Both pages are shown through here, so a change to the box applies to both. The text is read as
// rich text: a literal "<" or "&" in a page has to be written as an entity.
void showPage(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    // Set explicitly instead of leaving Qt to guess the format from the text, so the tags are
    // rendered however a page begins.
    box.setTextFormat(Qt::RichText);
    // Selectable text lets the user copy a command or the version out of the box; a link placed in
    // a page would react to the mouse.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // exec() runs its own event loop and returns once the box is closed, so the box can live on
    // the stack. The result is ignored because OK is the only button.
    box.exec();
}

} // namespace

// The form is the QObject parent and deletes this object with itself. Its menu bar must already
// exist, since the menu is requested here.
Help::Help(TForm1 *form) : QObject(form), m_form(form)
{
    // An existing menu with this title is reused, otherwise one is added at the end of the bar, so
    // the moment of construction decides its place.
    QMenu *hilfe = form->menu(QStringLiteral("Hilfe"));
    // The menu owns the actions it creates here; the two members only point to them and must not
    // delete them.
    Bedienung1 = hilfe->addAction(QStringLiteral("Bedienung"));
    Ueber1 = hilfe->addAction(QStringLiteral("Über Mandelbrot-Mengen"));
    connectHandler(Bedienung1, &QAction::triggered, this, &Help::Bedienung1Click);
    connectHandler(Ueber1, &QAction::triggered, this, &Help::Ueber1Click);
}

void Help::Bedienung1Click(QObject *)
{
    // The box title repeats the text of the menu entry, so the two are to be changed together.
    showPage(m_form, QStringLiteral("Bedienung"), usageText());
}

void Help::Ueber1Click(QObject *)
{
    showPage(m_form, QStringLiteral("Über Mandelbrot-Mengen"), aboutText());
}

// Uses no member, so the page can be read without a form or an open box.
QString Help::usageText()
{
    // The adjacent literals are joined with nothing between them, so a piece that ends between two
    // words carries the space itself. Menu titles, keys and numbers such as 58000 or
    // film-00000.png are plain text here, not taken from the code they describe: a change there
    // has to be repeated by hand.
    return QStringLiteral(
        "<h3>Bedienung</h3>"
        "<p><b>Start!</b> berechnet die Ansicht der vier Felder x min, x max, y max und y min mit der "
        "Iterationsgrenze und dem gewählten Farbschema. Das Bild füllt sich Zeile für Zeile, der "
        "Fenstertitel zeigt den erledigten Anteil.</p>"
        "<p><b>Maus</b> (sobald ein Bild gezeichnet ist):</p><ul>"
        "<li>Ziehen mit der linken Taste: ein Rahmen markiert die neue Ansicht, beim Loslassen wird "
        "sie berechnet.</li>"
        "<li>Mausrad: vorwärts tiefer hinein, rückwärts weiter hinaus, um den Punkt unter dem "
        "Zeiger.</li>"
        "<li>Doppelklick: die Ansicht wird auf den Punkt gerückt, ihre Größe bleibt.</li>"
        "<li>Der Tooltip zeigt die Koordinaten unter dem Zeiger.</li>"
        "<li>Die Maustasten Zurück und Vor gehen durch die bisherigen Ansichten.</li>"
        "<li>Rechtsklick, „Minibrot hier suchen“: das Minibrot kleinster Periode nahe dem Punkt wird "
        "gesucht, sein Kern bewiesen und die Ansicht, die es zeigt, berechnet (tief, wo nötig); "
        "„Halber Weg zum Minibrot“ zeigt die Ansicht auf halbem Weg dorthin (ihre Breite das "
        "geometrische Mittel), wo seine eingebettete Julia-Menge liegt; „Misiurewicz-Punkt hier "
        "suchen“ ebenso für einen Misiurewicz-Punkt. Die vorgeschlagene Iterationsgrenze wird "
        "angeboten und gilt erst nach Bestätigung; Esc hält die Suche an. Im Menü Ansicht ebenso um "
        "die Mitte des Bildes.</li></ul>"
        "<p><b>Tasten</b>:</p><ul>"
        "<li>Esc hält eine laufende Berechnung an: die fertigen Zeilen bleiben, der Rest zeigt das "
        "vorige Bild. Beim Ziehen bricht Esc den Rahmen ab.</li>"
        "<li>F5: Start!</li>"
        "<li>Alt+Links / Alt+Rechts: Zurück / Vor</li>"
        "<li>Strg+Pos1: Startansicht (nur die Felder, berechnet wird erst mit Start!)</li>"
        "<li>Strg+S: Bild speichern …, Strg+O: Ansicht öffnen …</li>"
        "<li>Strg+M: Minibrot hier suchen, am Mauszeiger</li>"
        "<li>+ / −: tiefer hinein / weiter hinaus um die Mitte, Strg+Pfeiltasten: die Ansicht "
        "verschieben, jeweils mit Start! (nicht, solange ein Feld oder der Rollbalken den Fokus "
        "hat)</li>"
        "<li>Eingabe drückt die Schaltfläche mit dem Fokus.</li></ul>"
        "<p><b>Große Ansicht</b> im Menü Ansicht: ein zweites Fenster zeigt dieselbe Ansicht in seiner "
        "Größe mit quadratischen Punkten (die Ansicht um ihre Mitte auf die Form des Fensters "
        "erweitert) und rechnet nach dem Vergrößern neu; F11 schaltet Vollbild ein und aus. Maus und "
        "Tasten wirken dort wie im Bild und schreiben die Felder; jede neue Ansicht zeigt sofort das "
        "alte Bild verschoben, bis die Berechnung es ersetzt. Ein Rechtsklick dort bietet "
        "„Kantenglättung“ (Aus, 2 × 2, 3 × 3, 4 × 4): jeder Punkt wird das Mittel so vieler "
        "Abtastpunkte, so dass feine Fäden nicht gesprenkelt aussehen.</p>"
        "<p>Große Bilder: die Exportgröße in die beiden Größenfelder tippen und „Poster speichern …“ "
        "im Menü Programm wählen; das Bild wird Zeile für Zeile in die Datei geschrieben. Mit "
        "„Seitenverhältnis beibehalten“ (vorgegeben) wird die Ansicht auf die Form der Größe "
        "erweitert, sonst gestreckt. „Kantenglättung“ im selben Dialog (auch beim Zoomfilm) rechnet "
        "jeden Punkt als Mittel aus 2 × 2 bis 4 × 4 Abtastpunkten.</p>"
        "<p>Zoomfilme: „Zoomfilm speichern …“ im Menü Programm fragt nach Datei, Länge in Sekunden "
        "und Bildern je Sekunde und berechnet den Film von der Startansicht zur Ansicht der Felder in "
        "der Exportgröße; ffmpeg schreibt ihn als Video (MP4, Breite und Höhe gerade), oder bei einem "
        "Namen auf .png als nummerierte PNG-Bilder (film-00000.png, …). Esc bricht ab, dann bleibt "
        "keine Datei.</p>"
        "<p><b>Beliebige Genauigkeit</b> im Menü Ansicht: Start! rechnet die vier Felder genau, mit "
        "so vielen Stellen, wie die Ansicht braucht, statt mit 80 Bit; so geht es weit tiefer als bis "
        "etwa 1e-15 Breite, je tiefer, desto langsamer. Tiefer, Weiter, die Pfeile und die Maus "
        "schreiben dann genaue Grenzen, der Tooltip zeigt auch die Vergrößerung, und „Poster speichern "
        "…“ rechnet ebenso genau. Zurück und Vor, gespeicherte Bilder und „Ansicht kopieren“ tragen den "
        "Schalter mit der Ansicht. Mehr als 58000 Schritte je Punkt erlaubt dort „Iterationsgrenze …“; "
        "der Rollbalken gibt die Grenze wieder vor, sobald er bewegt wird. Mit <b>Genauigkeit "
        "automatisch</b> (anfangs an) schalten Mausrad, Ziehen, Doppelklick und die Tasten den Schalter "
        "selbst ein, wo die Ansicht tiefer geht, als 80 Bit reichen; die Knöpfe Tiefer und Weiter nie.</p>"
        "<p>Erreichen viele Punkte die Grenze, ohne dass ein Beweis sie ins Innere legt, sagt es der "
        "Tooltip („… Punkte erreichen die Grenze: Grenze erhöhen?“), und <b>Grenze erhöhen …</b> im "
        "Menü Ansicht bietet eine höhere Grenze an; bestätigt, wird die Ansicht neu gerechnet.</p>"
        "<p><b>Befehlszeile</b>: Bilder jeder Größe berechnet <tt>mandelbrot-render</tt>; "
        "beschrieben in <tt>man mandelbrot-render</tt> und mit <tt>mandelbrot-render --help</tt>.</p>");
}

// Composed anew on each call, because the version strings are only put in at run time.
QString Help::aboutText()
{
    // The two-argument arg() replaces %1 and %2 in one pass, so a marker inside a version string
    // would not be expanded in turn. %2 comes from qVersion(), the Qt loaded at run time, which
    // can differ from the one compiled against.
    return QStringLiteral("<h3>Mandelbrot-Mengen %1</h3>"
                          "<p>Erkundet die Mandelbrot-Menge; die Werte in der Ebene werden mit 80 Bit "
                          "erweiterter Genauigkeit berechnet, mit „Beliebige Genauigkeit“ genau, mit so "
                          "vielen Stellen, wie die Ansicht braucht.</p>"
                          "<p>Lizenz: MIT</p>"
                          "<p>Verwendete Bibliotheken:</p><ul>"
                          "<li>Qt %2 (Fenster und Bilder)</li>"
                          "<li>libpng und zlib (PNG-Dateien)</li>"
                          "<li>CLI11 (die Befehlszeile von mandelbrot-render)</li>"
                          "<li>MPFR und GMP (tiefe Ansichten)</li></ul>")
        .arg(QString::fromLatin1(programVersion), QString::fromLatin1(qVersion()));
}

} // namespace mb
