#pragma once

#include "ExtendedViews.h"

#include <QObject>

#include <functional>
#include <optional>

class QAction;
class TForm1;

namespace mb {

class DeepViews;
class Exploring;

// "Genauigkeit automatisch" in "Ansicht", before "Beliebige Genauigkeit" (ticked at start): a gesture whose view lies
// past the extended format's depth switches "Beliebige Genauigkeit" on by itself and goes there exactly. That is the
// wheel, a drag, a double click and the keys (+, −, Ctrl+arrows) on either picture; the buttons "Tiefer", "Weiter" and
// the pans never switch. A view lies past that depth where the texts the extended gestures write cannot hold it or its
// extended grid falls together (pastExtendedDepth, the rule the command line draws deep by). Unticked, such a gesture
// fails as it always has, with the hint where the view goes deeper.
class AutoPrecision : public QObject {
public:
    AutoPrecision(TForm1 *form, Exploring *exploring, DeepViews *deep);

    QAction *GenauigkeitAutomatisch1;
    bool automatic() const;

private:
    std::optional<BoundTexts> deeper(const ExtendedViews::Gesture &gesture, const ExtendedViews::Picture &picture);
    void keyViewComing(const std::function<BoundTexts(const ViewArithmetic &)> &view);

    TForm1 *m_form;
    DeepViews *m_deep;
};

} // namespace mb
