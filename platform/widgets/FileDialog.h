#pragma once

#include <QString>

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

// Replaceable so that headless tests can answer instead of a modal dialog. An empty function
// restores the real dialog.
using FileDialogPresenter = std::function<QString(QWidget *parent, const FileRequest &request)>;
void setFileDialogPresenter(FileDialogPresenter presenter);

} // namespace mb
