#include "FileDialog.h"

#include "Handler.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace mb {

namespace {
FileDialogPresenter g_presenter;
QString g_folder; // of the last name chosen; empty: the working folder
} // namespace

void setFileDialogPresenter(FileDialogPresenter presenter)
{
    g_presenter = std::move(presenter);
}

QString askFileName(QWidget *parent, const FileRequest &request)
{
    dialogOpening();
    if (g_presenter)
        return g_presenter(parent, request);
    QFileDialog dialog(parent, request.caption, g_folder.isEmpty() ? QDir::currentPath() : g_folder, request.filter);
    if (request.mode == FileRequest::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(request.suffix);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return {};
    g_folder = QFileInfo(files.front()).absolutePath();
    return files.front();
}

} // namespace mb
