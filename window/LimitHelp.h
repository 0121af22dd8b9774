#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class QAction;
class TForm1;

namespace mb {

class DeepViews;
class Exploring;
class MinibrotSearch;

// Help with the iteration limit. After a screen render (either precision) the window counts the
// picture's points that reached the limit with no proof placing them inside: their steps ran out,
// and a higher limit may see them escape (the kernels' cycles and interior proofs and the deep
// engine's proofs tell the others apart; pointsAtLimitUnproven). Where they are many (manyAtLimit),
// the limit is one at which proofs are tried (firstInteriorProofStep) and can still be raised, the picture's tooltip
// says so in a line of its own
// ("1234 Punkte erreichen die Grenze: Grenze erhöhen?") and "Grenze erhöhen …" in "Ansicht" is
// enabled: it offers the limit the finder suggests for the picture (that of the lowest-period
// minibrot about its centre; where none is found, ten times the picture's limit, and never less
// than that) in the dialog of "Iterationsgrenze …", and a confirmed limit draws the view again.
class LimitHelp : public QObject {
public:
    LimitHelp(TForm1 *form, Exploring *exploring, DeepViews *deep, MinibrotSearch *search);

    QAction *GrenzeErhoehen1; // "Grenze erhöhen …" in "Ansicht", after "Iterationsgrenze …"
    void GrenzeErhoehen1Click(QObject *sender);

    // The points of the picture shown that reached the limit unproven, where they are many enough
    // to say so; none otherwise.
    std::optional<int64_t> pointsAtLimit() const { return m_points; }
    // The line the tooltip adds, empty where there is nothing to say.
    QString hint() const;

    // Many: at least 1 % of the picture's pixels, and at least a few (minimumPoints).
    static constexpr int64_t minimumPoints = 16;
    static bool manyAtLimit(int64_t points, int64_t pixels)
    {
        return points >= minimumPoints && points * 100 >= pixels;
    }

private:
    void screenRenderStarting();
    void screenRenderCompleted();
    // The highest limit the views now in place take.
    int64_t highestLimit() const;

    TForm1 *m_form;
    DeepViews *m_deep;
    MinibrotSearch *m_search;
    std::optional<int64_t> m_points;
    int64_t m_limit = 0; // the limit of the picture shown
};

} // namespace mb
