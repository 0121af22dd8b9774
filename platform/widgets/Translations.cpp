#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace mb {

bool installQtGermanTexts(QCoreApplication &application)
{
    // The translator lives as long as the application; one is enough however often this is called.
    if (application.findChild<QTranslator *>(QStringLiteral("mb-qt-german")))
        return true;
    auto *translator = new QTranslator(&application);
    translator->setObjectName(QStringLiteral("mb-qt-german"));
    if (!translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace mb
