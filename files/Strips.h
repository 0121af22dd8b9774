#pragma once

#include "ViewRecord.h"

#include <QString>

#include <vector>

namespace mb {

// One strip file read for joining: the name shown in messages and its view record.
struct StripFile {
    QString shown;
    ViewRecord record;
};

// A file read for joining must carry a band ("Die Datei 'A' ist kein Streifen ...") and the view
// and size of the first strip ("Der Streifen 'B' gehört nicht zum Bild von 'A' ..."); throws
// mb::Exception otherwise.
void checkIsStrip(const StripFile &strip);
void checkSamePicture(const StripFile &first, const StripFile &strip);

// Checks that the strips make one picture and puts them in row order: each carries a band; all are
// the view and size of the picture more than half of them belong to, or else of the first (else
// "Der Streifen 'B' gehört nicht zum Bild von 'A'", B the odd one out, wherever it is listed); and
// together they cover rows 0..H-1 without overlap ("Die Streifen 'A' und 'B' überlappen sich in
// Zeile N" or "in den Zeilen N bis M") or gap ("Es fehlt ein Streifen: Zeilen ...
// vor/zwischen/nach ..."). Throws mb::Exception with the first fault found; needs at least one
// strip.
void orderStrips(std::vector<StripFile> &strips);

// The sum of the strips' step totals. A strip without one ("Der Streifen 'A' hat keine
// Schrittzahl ...") or a sum past 2^63 - 1 ("Die Schrittzahlen der Streifen sind zusammen zu groß:
// mit 'A' über ...", A the strip it passes the limit with) throws mb::Exception.
int64_t stripsTotal(const std::vector<StripFile> &strips);
// The same for the strips of a deep view, whose totals may pass 2^63 - 1 each and together: summed
// in 128 bits, as decimal digits. A strip without a total throws as above.
QString deepStripsTotal(const std::vector<StripFile> &strips);
// The deep strips' undecided points together; none where a strip does not tell its own.
std::optional<int64_t> deepStripsUndecided(const std::vector<StripFile> &strips);

} // namespace mb
