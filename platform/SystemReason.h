#pragma once

#include <QString>

namespace mb {

// The system's reason for a failed file operation, in German whatever the locale ("Der Ordner
// existiert nicht", ...); `reading` words a missing name as a missing file rather than a missing
// folder. A rare error the table does not hold is the C library's text.
QString systemReason(int error, bool reading = false);

} // namespace mb
