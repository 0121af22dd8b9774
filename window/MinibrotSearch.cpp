#include "MinibrotSearch.h"

#include "DeepEngine.h"
#include "DeepView.h"
#include "DeepViews.h"
#include "Exceptions.h"
#include "Exploring.h"
#include "Find.h"
#include "Handler.h"
#include "LiveRun.h"
#include "Polling.h"
#include "Unit1.h"
#include "ZoomFilm.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QShortcut>

#include <algorithm>
#include <chrono>
#include <variant>

namespace mb {

namespace {

constexpr int contextRadiusPixels = 16;

using Outcome = std::variant<std::monostate, find::Minibrot, find::Misiurewicz>;

// The search on its own thread, the window's thread showing its share in the caption until it
// ends; Esc raises `stop`. An exception of the search comes out here.
Outcome runSearch(LiveRun *liveRun, const find::Search &search, MinibrotSearch::Goal goal, bool &stopped)
{
    struct Hold {
        LiveRun *liveRun;
        ~Hold() { liveRun->release(); }
    };
    const RenderOptions options = liveRun->hold();
    Hold hold{liveRun};
    find::Progress progress;
    std::atomic<bool> *stop = const_cast<std::atomic<bool> *>(options.stop);
    Outcome outcome;
    runWhilePolling(
        [&] {
            struct Release {
                ~Release() { find::releaseThreadCaches(); }
            } release;
            if (goal == MinibrotSearch::Goal::Misiurewicz) {
                if (std::optional<find::Misiurewicz> m = find::findMisiurewicz(search, stop, &progress))
                    outcome = *m;
            } else if (std::optional<find::Minibrot> m = find::findMinibrot(search, stop, &progress)) {
                outcome = *m;
            }
        },
        [&] {
            try {
                const int64_t all = std::max<int64_t>(progress.all.load(), 1), done = progress.done.load();
                options.progress(int(std::clamp<int64_t>(done * 1000 / all, 0, 999)), 1000);
            } catch (...) {
                stop->store(true); // the search ends before the exception leaves its frame
                throw;
            }
        });
    stopped = stop->load();
    return outcome;
}

// The search about the centre of `b`, a view of the form picture's extent, within `radiusPixels`
// of the form's picture (none: half b's shorter side).
find::Search searchFor(const TForm1 *form, const deepview::Bounds &b, std::optional<int> radiusPixels)
{
    const int width = form->Image1->width();
    find::Search s;
    s.re = (b.xmin + b.xmax) / 2;
    s.im = (b.ymin + b.ymax) / 2;
    const mpq_class w = abs(b.xmax - b.xmin), h = abs(b.ymax - b.ymin);
    if (radiusPixels)
        s.radius = w / width * *radiusPixels;
    else
        s.radius = std::min(w, h) / 2;
    return s;
}

} // namespace

MinibrotSearch::MinibrotSearch(TForm1 *form, Exploring *exploring, DeepViews *deep, LiveRun *liveRun)
    : QObject(form), m_form(form), m_exploring(exploring), m_deep(deep), m_liveRun(liveRun)
{
    // After "Startansicht", before "Beliebige Genauigkeit": the menu's last entries stay where they
    // are counted from the bottom.
    QMenu *ansicht = form->menu(QStringLiteral("Ansicht"));
    MinibrotSuchen1 = new QAction(QStringLiteral("Minibrot hier suchen"), ansicht);
    HalberWeg1 = new QAction(QStringLiteral("Halber Weg zum Minibrot"), ansicht);
    MisiurewiczSuchen1 = new QAction(QStringLiteral("Misiurewicz-Punkt hier suchen"), ansicht);
    for (QAction *a : {MinibrotSuchen1, HalberWeg1, MisiurewiczSuchen1})
        ansicht->insertAction(deep->BeliebigeGenauigkeit1, a);
    connectHandler(MinibrotSuchen1, &QAction::triggered, this, &MinibrotSearch::MinibrotSuchen1Click);
    connectHandler(HalberWeg1, &QAction::triggered, this, &MinibrotSearch::HalberWeg1Click);
    connectHandler(MisiurewiczSuchen1, &QAction::triggered, this, &MinibrotSearch::MisiurewiczSuchen1Click);
    MinibrotHierSuchen1 = new QAction(QStringLiteral("Minibrot hier suchen"), this);
    HalberWegHier1 = new QAction(QStringLiteral("Halber Weg zum Minibrot"), this);
    MisiurewiczHierSuchen1 = new QAction(QStringLiteral("Misiurewicz-Punkt hier suchen"), this);
    connectHandler(MinibrotHierSuchen1, &QAction::triggered, this, &MinibrotSearch::MinibrotHierSuchen1Click);
    connectHandler(HalberWegHier1, &QAction::triggered, this, &MinibrotSearch::HalberWegHier1Click);
    connectHandler(MisiurewiczHierSuchen1, &QAction::triggered, this, &MinibrotSearch::MisiurewiczHierSuchen1Click);
    form->Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form->Image1, &QWidget::customContextMenuRequested, this, &MinibrotSearch::showContextMenu);
    MinibrotTaste = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), form);
    connectHandler(MinibrotTaste, &QShortcut::activated, this, &MinibrotSearch::keyPressed);
}

void MinibrotSearch::showContextMenu(QPoint pixel)
{
    // Clicks during a run are thrown away, and a picture not yet drawn has no points.
    if (m_liveRun->running() || !m_exploring->pictureGrid())
        return;
    m_pixel = pixel;
    QMenu menu(m_form->Image1);
    menu.addAction(MinibrotHierSuchen1);
    menu.addAction(HalberWegHier1);
    menu.addAction(MisiurewiczHierSuchen1);
    menu.exec(m_form->Image1->mapToGlobal(pixel));
}

void MinibrotSearch::addPicture(QWidget *picture, std::function<const PictureMaths *()> maths, QMenu *more)
{
    picture->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(picture, &QWidget::customContextMenuRequested, this, [this, picture, maths, more](QPoint pixel) {
        QMenu menu(picture);
        if (more)
            menu.addMenu(more);
        // The finder's entries where there is a picture to search on and no run.
        const PictureMaths *at = maths();
        if (!m_liveRun->running() && m_exploring->pictureGrid() && at) {
            m_pixel = pixel;
            m_menuMaths = at;
            if (more)
                menu.addSeparator();
            menu.addAction(MinibrotHierSuchen1);
            menu.addAction(HalberWegHier1);
            menu.addAction(MisiurewiczHierSuchen1);
        }
        struct Reset {
            const PictureMaths *&maths;
            ~Reset() { maths = nullptr; }
        } reset{m_menuMaths};
        if (!menu.isEmpty())
            menu.exec(picture->mapToGlobal(pixel));
    });
}

// The context menu's search: about its pixel, on the picture it was asked for on.
void MinibrotSearch::searchHere(Goal goal)
{
    if (!m_menuMaths) {
        search(m_pixel, contextRadiusPixels, goal);
        return;
    }
    if (m_liveRun->running() || !m_exploring->pictureGrid())
        return;
    // The fields' view moved to the point: as the form's picture would have it there.
    searchAbout(deepview::readBounds(m_menuMaths->centredView(m_pixel), unit1().numberFormat), contextRadiusPixels,
                goal);
}

void MinibrotSearch::MinibrotSuchen1Click(QObject *)
{
    search(QPoint(m_form->Image1->width() / 2, m_form->Image1->height() / 2), std::nullopt);
}

void MinibrotSearch::MinibrotHierSuchen1Click(QObject *)
{
    searchHere(Goal::Minibrot);
}

void MinibrotSearch::HalberWeg1Click(QObject *)
{
    search(QPoint(m_form->Image1->width() / 2, m_form->Image1->height() / 2), std::nullopt, Goal::HalfWay);
}

void MinibrotSearch::HalberWegHier1Click(QObject *)
{
    searchHere(Goal::HalfWay);
}

void MinibrotSearch::MisiurewiczSuchen1Click(QObject *)
{
    search(QPoint(m_form->Image1->width() / 2, m_form->Image1->height() / 2), std::nullopt, Goal::Misiurewicz);
}

void MinibrotSearch::MisiurewiczHierSuchen1Click(QObject *)
{
    searchHere(Goal::Misiurewicz);
}

void MinibrotSearch::keyPressed(QObject *)
{
    const QPoint pointer = m_form->Image1->mapFromGlobal(QCursor::pos());
    if (m_form->Image1->rect().contains(pointer))
        search(pointer, contextRadiusPixels);
    else
        MinibrotSuchen1Click(nullptr);
}

void MinibrotSearch::search(QPoint pixel, std::optional<int> radiusPixels, Goal goal)
{
    if (m_liveRun->running() || !m_exploring->pictureGrid())
        return;
    // The picture's view moved to the pixel, exactly: its centre is the pixel's point.
    searchAbout(deepview::readBounds(m_deep->centredView(pixel), unit1().numberFormat), radiusPixels, goal);
}

// The search about the centre of `b`, a view of the form picture's extent, within `radiusPixels`
// of the form's picture (none: half b's shorter side).
void MinibrotSearch::searchAbout(const deepview::Bounds &b, std::optional<int> radiusPixels, Goal goal)
{
    const NumberFormat format = unit1().numberFormat;
    const int width = m_form->Image1->width(), height = m_form->Image1->height();
    const find::Search s = searchFor(m_form, b, radiusPixels);
    Outcome found;
    bool stopped = false;
    try {
        found = runSearch(m_liveRun, s, goal, stopped);
    } catch (const find::InputError &e) {
        throw Exception((goal == Goal::Misiurewicz ? QStringLiteral("Hier lässt sich kein Misiurewicz-Punkt suchen: ")
                                                   : QStringLiteral("Hier lässt sich kein Minibrot suchen: ")) +
                        QString::fromStdString(e.message));
    }
    if (stopped)
        return; // Esc: nothing changes
    deepview::Bounds view;
    int64_t limit = 0;
    if (const auto *m = std::get_if<find::Minibrot>(&found)) {
        const find::Frame f = find::frame(*m, width, height);
        view = {f.xmin, f.xmax, f.ymax, f.ymin};
        limit = find::suggestedLimit(m->period);
        if (goal == Goal::HalfWay) {
            // Frame 1 of a film of three from the picture to the minibrot: the geometric middle of
            // their widths, on the film's centre path.
            const deepview::Bounds shown =
                deepview::readBounds(m_deep->centredView(QPoint(width / 2, height / 2)), format);
            try {
                view = film::Path(shown, view, 3).bounds(1, width, height);
            } catch (const film::PathError &) {
                throw Exception(QStringLiteral("Kein halber Weg zum Minibrot: die Ansicht ist gespiegelt."));
            }
        }
    } else if (const auto *p = std::get_if<find::Misiurewicz>(&found)) {
        // The picture's extent about the point.
        const mpq_class hx = (b.xmax - b.xmin) / 2, hy = (b.ymax - b.ymin) / 2;
        view = {p->centreRe - hx, p->centreRe + hx, p->centreIm + hy, p->centreIm - hy};
        limit = find::suggestedLimit(p->preperiod + p->period);
    } else {
        throw Exception(goal == Goal::Misiurewicz ? QStringLiteral("Kein Misiurewicz-Punkt in der Nähe gefunden.")
                                                  : QStringLiteral("Kein Minibrot in der Nähe gefunden."));
    }
    const BoundTexts texts = deepview::writeBounds(view, width, height, format);
    const BoundTexts dotted = deepview::writeBounds(view, width, height, NumberFormat{u'.'});
    bool deep = false;
    try {
        deep = deep::needsDeep({dotted.xmin.toStdString(), dotted.xmax.toStdString(), dotted.ymax.toStdString(),
                                dotted.ymin.toStdString()},
                               uint32_t(width), uint32_t(height));
    } catch (const deep::InputError &) {
        deep = true;
    }
    if (deep && !m_deep->active())
        m_deep->setActive(true);
    m_form->setBoundTexts(texts);
    // Offered, not taken behind the user's back: a cancel keeps the limit.
    m_deep->offerLimit(std::min<int64_t>(limit, deep::maxLimit));
    m_form->startIfEnabled();
}

} // namespace mb

namespace mb {

std::optional<int64_t> MinibrotSearch::suggestedLimitHere(bool &stopped)
{
    stopped = false;
    if (m_liveRun->running() || !m_exploring->pictureGrid())
        return std::nullopt;
    const QPoint centre(m_form->Image1->width() / 2, m_form->Image1->height() / 2);
    const find::Search s =
        searchFor(m_form, deepview::readBounds(m_deep->centredView(centre), unit1().numberFormat), std::nullopt);
    Outcome found;
    try {
        found = runSearch(m_liveRun, s, Goal::Minibrot, stopped);
    } catch (const find::InputError &) {
        return std::nullopt; // no search here: no suggestion of the finder's
    }
    if (const auto *m = std::get_if<find::Minibrot>(&found); m && !stopped)
        return find::suggestedLimit(m->period);
    return std::nullopt;
}

} // namespace mb
