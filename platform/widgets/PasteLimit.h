#pragma once

#include <QString>
#include <QtGlobal>

#include <initializer_list>

class QLineEdit;

namespace mb {

// The most characters a field takes, whichever way a text reaches it: a paste or drop into the
// field, a view opened, dropped or pasted, the view history. A line field lays its whole text out
// again on every change, which for a few megabytes holds the window for seconds; a megabyte stays
// well under one second, and it holds any bound a deep view needs (1e-100000 written out in full
// is about 100 kB).
inline constexpr qsizetype pasteLimit = qsizetype(1) << 20;

// "Der eingefügte Text ist zu lang: …": the message of a refused paste.
QString pasteTooLongMessage(qsizetype characters);

// Throws EInvalidOperation with pasteTooLongMessage when one of `texts`, each meant for a field of
// its own, is longer than pasteLimit; a caller checks before it changes any field.
void checkFieldLengths(std::initializer_list<const QString *> texts);

// Watches the fields' paste paths (the paste keys, the context menu's paste entry, the middle
// button's selection paste, a drop): a paste that would make a field longer than pasteLimit is
// refused whole with the error box, and the field keeps its text. Nothing is ever cut short.
void limitPastes(std::initializer_list<QLineEdit *> fields);

} // namespace mb
