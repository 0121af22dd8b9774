#include "AutoPrecision.h"

#include "DeepViews.h"
#include "Exceptions.h"
#include "Exploring.h"
#include "ExtendedDepth.h"

#include <QAction>
#include <QMenu>

namespace mb {

AutoPrecision::AutoPrecision(TForm1 *form, Exploring *exploring, DeepViews *deep)
    : QObject(form), m_form(form), m_deep(deep)
{
    QMenu *ansicht = form->menu(QStringLiteral("Ansicht"));
    GenauigkeitAutomatisch1 = new QAction(QStringLiteral("Genauigkeit automatisch"), ansicht);
    GenauigkeitAutomatisch1->setCheckable(true);
    GenauigkeitAutomatisch1->setChecked(true);
    // Right before "Beliebige Genauigkeit", which it switches: the entries from there to the
    // menu's end keep their places counted from the bottom.
    ansicht->insertAction(deep->BeliebigeGenauigkeit1, GenauigkeitAutomatisch1);
    form->extendedViews().deeper = [this](const ExtendedViews::Gesture &gesture,
                                          const ExtendedViews::Picture &picture) { return deeper(gesture, picture); };
    exploring->keyViewComing = [this](const std::function<BoundTexts(const ViewArithmetic &)> &view) {
        keyViewComing(view);
    };
}

bool AutoPrecision::automatic() const
{
    return GenauigkeitAutomatisch1->isChecked();
}

// The extended texts cannot hold the gesture's view: computed exactly on the same picture, and
// drawn deep from now on.
std::optional<BoundTexts> AutoPrecision::deeper(const ExtendedViews::Gesture &gesture,
                                                const ExtendedViews::Picture &picture)
{
    if (!automatic() && !m_deep->active())
        return std::nullopt;
    const BoundTexts texts = gesture(*m_deep->mathsOf(picture.texts, picture.width, picture.height));
    m_deep->setActive(true);
    return texts;
}

// A key's view as the deep arithmetic computes it: where the extended one cannot draw it, deep
// views take over before the key runs its button.
void AutoPrecision::keyViewComing(const std::function<BoundTexts(const ViewArithmetic &)> &view)
{
    if (!automatic() || m_deep->active())
        return;
    BoundTexts exact;
    try {
        exact = view(*m_deep);
    } catch (const Exception &) {
        return; // fields the exact reading refuses: the button says what is wrong
    }
    if (pastExtendedDepth(exact, unit1().numberFormat, m_form->Image1->width(), m_form->Image1->height()))
        m_deep->setActive(true);
}

} // namespace mb
