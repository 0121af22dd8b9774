#include "MinibrotSearch.h"

#include "DeepEngine.h"
#include "DeepView.h"
#include "DeepViews.h"
#include "Exceptions.h"
#include "Exploring.h"
#include "Find.h"
#include "Handler.h"
#include "LiveRun.h"
#include "Unit1.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>

namespace mb {

namespace {

constexpr int contextRadiusPixels = 16;

} // namespace

MinibrotSearch::MinibrotSearch(TForm1 *form, Exploring *exploring, DeepViews *deep, LiveRun *liveRun)
    : QObject(form), m_form(form), m_exploring(exploring), m_deep(deep), m_liveRun(liveRun)
{
    // After "Startansicht", before "Beliebige Genauigkeit": the menu's last entries stay where they
    // are counted from the bottom.
    QMenu *ansicht = form->menu(QStringLiteral("Ansicht"));
    MinibrotSuchen1 = new QAction(QStringLiteral("Minibrot hier suchen"), ansicht);
    ansicht->insertAction(deep->BeliebigeGenauigkeit1, MinibrotSuchen1);
    connectHandler(MinibrotSuchen1, &QAction::triggered, this, &MinibrotSearch::MinibrotSuchen1Click);
    MinibrotHierSuchen1 = new QAction(QStringLiteral("Minibrot hier suchen"), this);
    connectHandler(MinibrotHierSuchen1, &QAction::triggered, this, &MinibrotSearch::MinibrotHierSuchen1Click);
    form->Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form->Image1, &QWidget::customContextMenuRequested, this, &MinibrotSearch::showContextMenu);
}

void MinibrotSearch::showContextMenu(QPoint pixel)
{
    // Clicks during a run are thrown away, and a picture not yet drawn has no points.
    if (m_liveRun->running() || !m_exploring->pictureGrid())
        return;
    m_pixel = pixel;
    QMenu menu(m_form->Image1);
    menu.addAction(MinibrotHierSuchen1);
    menu.exec(m_form->Image1->mapToGlobal(pixel));
}

void MinibrotSearch::MinibrotSuchen1Click(QObject *)
{
    search(QPoint(m_form->Image1->width() / 2, m_form->Image1->height() / 2), std::nullopt);
}

void MinibrotSearch::MinibrotHierSuchen1Click(QObject *)
{
    search(m_pixel, contextRadiusPixels);
}

void MinibrotSearch::search(QPoint pixel, std::optional<int> radiusPixels)
{
    if (m_liveRun->running() || !m_exploring->pictureGrid())
        return;
    const NumberFormat format = unit1().numberFormat;
    const int width = m_form->Image1->width(), height = m_form->Image1->height();
    // The picture's view moved to the pixel, exactly: its centre is the pixel's point.
    const deepview::Bounds b = deepview::readBounds(m_deep->centredView(pixel), format);
    find::Search s;
    s.re = (b.xmin + b.xmax) / 2;
    s.im = (b.ymin + b.ymax) / 2;
    const mpq_class w = abs(b.xmax - b.xmin), h = abs(b.ymax - b.ymin);
    if (radiusPixels)
        s.radius = w / width * *radiusPixels;
    else
        s.radius = std::min(w, h) / 2;
    std::optional<find::Minibrot> m;
    try {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m = find::findMinibrot(s);
        QGuiApplication::restoreOverrideCursor();
    } catch (const find::InputError &e) {
        QGuiApplication::restoreOverrideCursor();
        throw Exception(QStringLiteral("Hier lässt sich kein Minibrot suchen: ") + QString::fromStdString(e.message));
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    if (!m)
        throw Exception(QStringLiteral("Kein Minibrot in der Nähe gefunden."));
    const find::Frame f = find::frame(*m, width, height);
    const BoundTexts texts = deepview::writeBounds({f.xmin, f.xmax, f.ymax, f.ymin}, width, height, format);
    const BoundTexts dotted =
        deepview::writeBounds({f.xmin, f.xmax, f.ymax, f.ymin}, width, height, NumberFormat{u'.'});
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
    m_form->viewArithmetic().takeLimit(int32_t(std::min<int64_t>(find::suggestedLimit(m->period), deep::maxLimit)));
    m_form->startIfEnabled();
}

} // namespace mb
