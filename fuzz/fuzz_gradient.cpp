// The gradient readers and the colouring text on arbitrary bytes. The first byte picks the reader:
// the program's own form or .ggr (by the first line), a Fractint map, or the colouring text of the
// view chunks. Each either refuses with its German message naming the file, or gives a gradient
// whose segments cover 0..1 in order and whose colours can be looked up everywhere; an accepted
// colouring text reads back the same after being written again.

#include "Colouring.h"
#include "FuzzSupport.h"
#include "Gradient.h"

#include <QByteArray>

#include <cmath>

namespace {

void checkGradient(const mb::Gradient &g, const QString &text)
{
    const auto &segments = g.segments();
    if (segments.empty())
        mbfuzz::fail("a gradient without segments", text);
    double end = 0;
    for (const mb::Segment &s : segments) {
        if (!(s.left == end && s.left <= s.mid && s.mid <= s.right))
            mbfuzz::fail("segments out of order", text);
        end = s.right;
    }
    if (end != 1)
        mbfuzz::fail("segments do not reach 1", text);
    for (int k = 0; k <= 64; ++k)
        (void)g.at(k / 64.0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString shown = QString::fromLatin1(bytes);
    const QString name = QStringLiteral("f.map");
    switch (data[0] % 3) {
    case 0:
    case 1:
        try {
            checkGradient(mb::parseGradient(bytes, name, data[0] % 3 == 1), shown);
        } catch (const mb::EGradientError &e) {
            if (!e.message().startsWith(QStringLiteral("Der Farbverlauf 'f.map' ")))
                mbfuzz::fail("a message that does not name the file", shown, e.message().toStdString());
        }
        break;
    case 2:
        try {
            const mb::ColourSettings s = mb::parseColouring(QString::fromUtf8(bytes), name);
            checkGradient(s.gradient, shown);
            const QString again = mb::formatColouring(s);
            if (!(mb::parseColouring(again, name) == s))
                mbfuzz::fail("the colouring text does not read back", shown, again.toStdString());
        } catch (const mb::EGradientError &) {
        }
        break;
    }
    return 0;
}
