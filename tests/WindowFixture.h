#pragma once

#include "BigView.h"
#include "ColourMenu.h"
#include "DeepViews.h"
#include "Handler.h"
#include "Exploring.h"
#include "Film.h"
#include "LiveRun.h"
#include "MinibrotSearch.h"
#include "RunGuard.h"
#include "MainWindow.h"
#include "ViewFiles.h"

#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace mbtest {

// The error boxes shown since the window was opened: titles and texts.
inline QStringList errorBoxTitles;
inline QStringList errorBoxes;

// A fresh module and main window for every test, as at program start, shown headless; error boxes
// are recorded instead of shown.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override { openWindow(); }
    void TearDown() override { closeWindow(); }

    void openWindow(mb::NumberFormat format = {})
    {
        closeWindow();
        resetUnit1();
        unit1().numberFormat = format;
        errorBoxTitles.clear();
        errorBoxes.clear();
        mb::setErrorBoxPresenter([](const QString &title, const QString &text) {
            errorBoxTitles << title;
            errorBoxes << text;
        });
        mb::MainWindow window = mb::createMainWindow();
        form = std::move(window.form);
        exploring = window.exploring;
        liveRun = window.liveRun;
        minibrotSearch = window.minibrotSearch;
        viewFiles = window.viewFiles;
        colouring = window.colourMenu;
        deepViews = window.deepViews;
        film = window.film;
        bigView = window.bigView;
        Form1 = form.get();
        form->show();
    }
    void closeWindow()
    {
        Form1 = nullptr;
        exploring = nullptr;
        liveRun = nullptr;
        minibrotSearch = nullptr;
        viewFiles = nullptr;
        colouring = nullptr;
        deepViews = nullptr;
        film = nullptr;
        bigView = nullptr;
        form.reset();
        mb::setErrorBoxPresenter(nullptr);
    }

    mb::BoundTexts boundFields() const
    {
        return {form->Edit2->text(), form->Edit3->text(), form->Edit4->text(), form->Edit5->text()};
    }
    void setBoundFields(const mb::BoundTexts &t)
    {
        form->Edit2->setText(t.xmin);
        form->Edit3->setText(t.xmax);
        form->Edit4->setText(t.ymax);
        form->Edit5->setText(t.ymin);
    }

    // Presses Esc on the window once a live run is under way with the share done in its caption
    // and `ready` (when given) holds, looked at every 2 ms: arm it, then start the run. The caption
    // seen when Esc went is kept.
    struct EscapeDuringRun {
        bool pressed = false;
        QString caption;
    };
    std::shared_ptr<EscapeDuringRun> escapeDuringRun(std::function<bool()> ready = {})
    {
        auto state = std::make_shared<EscapeDuringRun>();
        auto *timer = new QTimer(form.get());
        timer->setInterval(2);
        QObject::connect(timer, &QTimer::timeout, timer, [this, state, timer, ready = std::move(ready)] {
            if (!mb::RunGuard::running() || !form->windowTitle().contains(u'%') || (ready && !ready()))
                return;
            timer->stop();
            state->caption = form->windowTitle();
            state->pressed = true;
            QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
        });
        timer->start();
        return state;
    }

    std::unique_ptr<TForm1> form;
    // Its controllers, children of the form.
    mb::Exploring *exploring = nullptr;
    mb::LiveRun *liveRun = nullptr;
    mb::MinibrotSearch *minibrotSearch = nullptr;
    mb::ViewFiles *viewFiles = nullptr;
    mb::ColourMenu *colouring = nullptr;
    mb::DeepViews *deepViews = nullptr;
    mb::Film *film = nullptr;
    mb::BigView *bigView = nullptr;
};

} // namespace mbtest
