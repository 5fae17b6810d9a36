#pragma once

// The child side of the program's exit tests (SupportTestChild.h): the main
// window, closed from the event loop once it shows and the test is ready.

#include "tests/support/SupportTestChild.h"

#include "app/MainUnit.h"

#include <QApplication>
#include <QTimer>

#include <functional>
#include <utility>

// Polls (every 10 ms) for a shown main window and, once AReady() holds,
// prints ClosingAt with the time and closes it; once only.
class TMainWindowCloser
{
public:
    explicit TMainWindowCloser(std::function<bool()> AReady) : FReady(std::move(AReady))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<TFormMain*>(widget);
                if (window == nullptr || !window->isVisible())
                    continue;
                if (!FReady())
                    return;
                FTimer.stop();
                PrintClosingAt();
                window->close();
                return;
            }
        });
        FTimer.start();
    }

private:
    std::function<bool()> FReady;
    QTimer FTimer;
};
