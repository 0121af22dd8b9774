/*
 * Asks for a file name, either through a presenter set beforehand or through a modal QFileDialog,
 * and returns an empty string when none was chosen. Both overloads end in the one with a
 * FileOption, which serves as input and output: it describes the extra widgets and takes back
 * their state. The presenters and the last folder are globals shared by all callers.
 */
#include "FileDialog.h"

#include "Handler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

namespace mb {

namespace {
FileDialogPresenter g_presenter;
FileOptionPresenter g_optionPresenter;
QString g_folder; // of the last name chosen; empty: the working folder
} // namespace

void setFileDialogPresenter(FileDialogPresenter presenter)
{
    g_presenter = std::move(presenter);
}

void setFileOptionPresenter(FileOptionPresenter presenter)
{
    g_optionPresenter = std::move(presenter);
}

QString askFileName(QWidget *parent, const FileRequest &request)
{
    FileOption none;
    none.text.clear();
    return askFileName(parent, request, none);
}

QString askFileName(QWidget *parent, const FileRequest &request, FileOption &choice)
{
    // Runs before the presenter is consulted, so the registered watchers are told in headless runs
    // too.
    dialogOpening();
    if (g_presenter) {
        // The option presenter counts only together with the main one, and runs first, so `choice`
        // is already altered when the name is answered.
        if ((!choice.text.isEmpty() || !choice.choices.isEmpty()) && g_optionPresenter)
            g_optionPresenter(choice);
        return g_presenter(parent, request);
    }
    QFileDialog dialog(parent, request.caption, g_folder.isEmpty() ? QDir::currentPath() : g_folder, request.filter);
    if (request.mode == FileRequest::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(request.suffix);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    QCheckBox *option = nullptr;
    QComboBox *choices = nullptr;
    // A note alone does not lead here: it is shown only beside a check box or a list. The native
    // dialog has no Qt layout to extend, so the option must be set before layout() is asked for.
    if (!choice.text.isEmpty() || !choice.choices.isEmpty()) {
        // Qt's own dialog, whose layout takes a row more.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
            // rowCount() is the first row below Qt's own widgets; each part that is present takes
            // the next one.
            int row = grid->rowCount();
            if (!choice.text.isEmpty()) {
                option = new QCheckBox(choice.text, &dialog);
                option->setChecked(choice.checked);
                grid->addWidget(option, row++, 0, 1, grid->columnCount());
            }
            if (!choice.note.isEmpty()) {
                auto *note = new QLabel(choice.note, &dialog);
                note->setWordWrap(true);
                grid->addWidget(note, row++, 0, 1, grid->columnCount());
            }
            if (!choice.choices.isEmpty()) {
                auto *label = new QLabel(choice.choiceText, &dialog);
                choices = new QComboBox(&dialog);
                choices->addItems(choice.choices);
                choices->setCurrentIndex(choice.chosen);
                label->setBuddy(choices);
                grid->addWidget(label, row, 0);
                grid->addWidget(choices, row, 1, 1, grid->columnCount() - 1);
            }
        }
    }
    // Cancelling leaves both `choice` and the remembered folder as they were.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // The pointer stays null when the box was not asked for or the layout was no grid; `checked`
    // then keeps the caller's value.
    if (option)
        choice.checked = option->isChecked();
    if (choices)
        choice.chosen = choices->currentIndex();
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return {};
    // Only the real dialog gets here, so a presenter's answer never moves the starting folder.
    g_folder = QFileInfo(files.front()).absolutePath();
    return files.front();
}

} // namespace mb
