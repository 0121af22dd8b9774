#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace mb {

// What the window asks of a file dialog.
struct FileRequest {
    enum Mode { Open, Save };
    Mode mode = Open;
    QString caption; // the dialog's title, e.g. "Ansicht öffnen"
    QString filter;  // name filter, e.g. "PNG-Bilder (*.png)"
    QString suffix;  // appended to a saved name typed without one, e.g. "png"
};

// Asks the user for a file name through the file dialog: an existing file to open, or a name to
// save under. Empty when the user cancels. Remembers the folder of the last name chosen for the
// next dialog.
QString askFileName(QWidget *parent, const FileRequest &request);

// A check box the dialog shows below the names (none without `text`), with a note on what it does
// beside it; with `choices`, also a list to choose one from below it, labelled `choiceText`.
struct FileOption {
    QString text;
    QString note;
    bool checked = true;
    QString choiceText;
    QStringList choices;
    int chosen = 0; // the index of the choice made (and the one shown at first)
};
// The same with `option` in the dialog: its state when the name was chosen comes back in it.
QString askFileName(QWidget *parent, const FileRequest &request, FileOption &option);

// Replaceable so that headless tests can answer instead of a modal dialog. An empty function
// restores the real dialog.
using FileDialogPresenter = std::function<QString(QWidget *parent, const FileRequest &request)>;
void setFileDialogPresenter(FileDialogPresenter presenter);

// What the tests' presenter makes of a check box; none: it stays as it is.
using FileOptionPresenter = std::function<void(FileOption &option)>;
void setFileOptionPresenter(FileOptionPresenter presenter);

} // namespace mb
