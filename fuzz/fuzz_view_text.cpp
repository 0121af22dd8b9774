// The one-line text form of a view: any text gives a view or a German message, and a view read
// is written back to the same text it reads as. Bit 0 of the first byte picks UTF-8 or Latin-1.

#include "Exceptions.h"
#include "FuzzSupport.h"
#include "ViewRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString text = mbfuzz::textFrom(data + 1, size - 1, data[0] & 1);
    mb::ViewRecord record;
    try {
        record = mb::parseViewText(text);
    } catch (const mb::Exception &e) {
        if (!e.message().startsWith(QStringLiteral("Der Text ")))
            mbfuzz::fail("a refusal in another form", text, e.message().toStdString());
        return 0;
    }
    const QString written = mb::formatViewText(record);
    mb::ViewRecord again;
    try {
        again = mb::parseViewText(written);
    } catch (const mb::Exception &e) {
        mbfuzz::fail("the written form is refused", written, e.message().toStdString());
    }
    if (!(again == record) || mb::formatViewText(again) != written)
        mbfuzz::fail("the view does not round-trip", text, written.toStdString());
    return 0;
}
