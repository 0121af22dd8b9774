#pragma once

#include <QString>

namespace mb {

// libpng's (and zlib's) English reason for a fault, as its error callback gets it, in German for
// the program's messages: "tEXt: CRC error" becomes "tEXt: Prüfsumme (CRC) falsch", the chunk name
// kept. A reason not known here becomes "Fehler in der PNG-Datei (…)" with the original inside.
QString germanPngReason(const char *english);

} // namespace mb
