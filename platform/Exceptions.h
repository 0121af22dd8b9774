#pragma once

#include "Extended.h"

#include <QString>

#include <exception>
#include <string>

namespace mb {

// The program's faults. Each carries the exact text the user sees in the error box.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    // `shown`: the message with a long quoted text shortened, for the error box.
    Exception(QString message, QString shown) : Exception(std::move(message)) { m_shown = std::move(shown); }
    const QString &message() const noexcept { return m_message; }
    // What the error box shows: the message, where it quotes a long text, with the text shortened.
    const QString &shownMessage() const noexcept { return m_shown.isNull() ? m_message : m_shown; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    QString m_shown; // null: as the message
    std::string m_utf8;
};

// A text as an error box quotes it: whole up to 221 characters, longer ones as their first 200
// characters, "…" and their last 20, so a pasted megabyte neither hides the message nor holds
// the window while the box lays it out. A character outside the basic plane is never split.
QString shortenedText(const QString &text);

// A text that is no number under the conversion rules.
class EConvertError : public Exception {
public:
    using Exception::Exception;
    static EConvertError notAFloat(const QString &text);    // "'%s' ist kein gültiger Gleitkommawert"
    static EConvertError notAnInteger(const QString &text); // "'%s' ist kein gültiger Integerwert"
};

class EMathError : public Exception {
public:
    using Exception::Exception;
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError(QStringLiteral("Gleitkommadivision durch Null")) {}
};

class EOverflow : public EMathError {
public:
    EOverflow() : EMathError(QStringLiteral("Gleitkommaüberlauf")) {}
};

// The value itself, when it lies in the extended range; a result beyond it is the floating-point
// unit's overflow fault.
Extended overflowChecked(Extended value);

class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError(QStringLiteral("Ungültige Gleitkommaoperation")) {}
};

// The system could not provide a resource (a bitmap of the asked size).
class EOutOfResources : public Exception {
public:
    EOutOfResources() : Exception(QStringLiteral("Systemressourcen erschöpft.")) {}
    explicit EOutOfResources(QString systemText) : Exception(std::move(systemText)) {}
};

// A control property set out of its allowed range.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// The clipboard or the window surface could not be had.
class EClipboardException : public Exception {
public:
    EClipboardException() : Exception(QStringLiteral("Zwischenablage kann nicht geöffnet werden")) {}
};

class EOutOfWindowSurface : public Exception {
public:
    EOutOfWindowSurface() : Exception(QStringLiteral("Fehler beim Erstellen des Fenster-Gerätekontexts")) {}
};

// The text of the error box: the message, with "." appended when it is not empty and its
// last character has a code above that of ".".
QString errorBoxText(const QString &message);

// The error box's title, made from the program file's path: the name without its directory,
// cut before its first ".", every character after the first in lower case.
QString applicationTitle(const QString &programPath);

} // namespace mb
