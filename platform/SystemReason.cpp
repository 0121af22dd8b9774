/*
 * Turns an error number into a text for the user with a single switch that keeps no state. The
 * listed codes have fixed German texts, built as UTF-16 literals, so neither the locale nor its
 * encoding touches them. Anything else falls through to the C library, whose text does follow the
 * locale.
 */
#include "SystemReason.h"

#include <cerrno>
#include <cstring>

namespace mb {

QString systemReason(int error, bool reading)
{
    switch (error) {
    // The one code whose text depends on `reading`: opening a file to read fails this way when the
    // file is missing, while creating one fails this way when a folder on its path is missing.
    case ENOENT:
        return reading ? QStringLiteral("Die Datei existiert nicht") : QStringLiteral("Der Ordner existiert nicht");
    case ENOTDIR:
        return QStringLiteral("Ein Teil des Pfads ist kein Ordner");
    // EACCES comes from missing permissions and EPERM from an operation that is not permitted at
    // all; both get the same words.
    case EACCES:
    case EPERM:
        return QStringLiteral("Zugriff verweigert");
    case EISDIR:
        return QStringLiteral("Das Ziel ist ein Ordner");
    case ENOSPC:
        return QStringLiteral("Kein Platz mehr auf dem Datenträger");
    // Unlike ENOSPC, this can happen while the disk still has room, because the user's quota is
    // used up.
    case EDQUOT:
        return QStringLiteral("Das Speicherkontingent ist erschöpft");
    case EROFS:
        return QStringLiteral("Das Dateisystem ist schreibgeschützt");
    case EFBIG:
        return QStringLiteral("Die Datei wird zu groß");
    case ENAMETOOLONG:
        return QStringLiteral("Der Name ist zu lang");
    case EPIPE:
        return QStringLiteral("Der Leser hat die Pipe geschlossen");
    case ECONNREFUSED:
        return QStringLiteral("Niemand hört am Socket");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler");
    case ENOMEM:
        return QStringLiteral("Systemressourcen erschöpft.");
    case ELOOP:
        return QStringLiteral("Zu viele Ebenen symbolischer Verknüpfungen");
    case EINVAL:
        return QStringLiteral("Ungültiges Argument");
    case EEXIST:
        return QStringLiteral("Die Datei existiert bereits");
    case EBUSY:
        return QStringLiteral("Das Gerät oder die Ressource ist belegt");
    case ETXTBSY:
        return QStringLiteral("Die Datei ist ein laufendes Programm");
    case EMFILE:
        return QStringLiteral("Zu viele offene Dateien");
    case ENFILE:
        return QStringLiteral("Zu viele offene Dateien im System");
    // EWOULDBLOCK has the same value on Linux, so a case of its own would be a duplicate label and
    // not compile.
    case EAGAIN:
        return QStringLiteral("Die Ressource ist zur Zeit nicht verfügbar");
    case EINTR:
        return QStringLiteral("Unterbrochener Systemaufruf");
    case EBADF:
        return QStringLiteral("Ungültiger Dateideskriptor");
    case ENXIO:
        return QStringLiteral("Kein solches Gerät oder keine solche Adresse");
    case ENODEV:
        return QStringLiteral("Kein solches Gerät");
    case EXDEV:
        return QStringLiteral("Die Datei liegt auf einem anderen Dateisystem");
    case EMLINK:
        return QStringLiteral("Zu viele Verknüpfungen");
    case ENOTEMPTY:
        return QStringLiteral("Der Ordner ist nicht leer");
    case ESPIPE:
        return QStringLiteral("Unzulässige Positionierung");
    case EOVERFLOW:
        return QStringLiteral("Der Wert ist zu groß für den Datentyp");
    case ENOTSOCK:
        return QStringLiteral("Das Ziel ist kein Socket");
    case EPROTOTYPE:
        return QStringLiteral("Falscher Typ des Sockets");
    // ENOTSUP shares this value on Linux, so it is covered here too.
    case EOPNOTSUPP:
        return QStringLiteral("Die Operation wird nicht unterstützt");
    case ECONNRESET:
        return QStringLiteral("Die Gegenseite hat die Verbindung zurückgesetzt");
    case ETIMEDOUT:
        return QStringLiteral("Zeitüberschreitung");
    case ESTALE:
        return QStringLiteral("Veraltete Dateizugriffsnummer (NFS)");
    case ENOTCONN:
        return QStringLiteral("Der Socket ist nicht verbunden");
    case EHOSTUNREACH:
        return QStringLiteral("Der Rechner ist nicht erreichbar");
    default:
        // strerror may reuse its buffer on a later call, so the text is copied into the QString at
        // once. It is in the locale's encoding, hence fromLocal8Bit.
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace mb
