#pragma once

class QCoreApplication;

namespace mb {

// Installs Qt's own German texts (file dialogs, context menus, message-box buttons, key names) on
// the application, whatever the locale, so that they speak the language of the program's texts.
// Qt's catalogue comes from its translations folder (Debian: qt6-translations-l10n); without it the
// program runs on with Qt's English texts. Returns whether the catalogue was loaded.
bool installQtGermanTexts(QCoreApplication &application);

} // namespace mb
