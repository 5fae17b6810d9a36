#pragma once

// Acts on the next modal dialog once its own event loop runs (the call that
// opens it does not return before the dialog is closed).
//
// No wrong or missing dialog hangs a test: a helper whose dialog has not come
// within its time closes whatever modal widget is showing and fails; an
// action that leaves its dialog open has it closed and fails; a helper still
// waiting when its test ends fails that test (TModalDialogListener, which the
// widget test main installs; EndModalDialogWaits does it at the end of a
// case). GUI thread only.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ModalDialogDetail {

// Long enough for any dialog under a sanitizer on a busy machine.
constexpr std::chrono::milliseconds DefaultTimeout{10000};

// Helpers whose dialog has not come yet, with the dialog's class name.
struct TWaiting
{
    QTimer* Timer;
    const char* Expected;
};
inline std::vector<TWaiting>& Waiting()
{
    static std::vector<TWaiting> waiting;
    return waiting;
}

inline void StopWaiting(QTimer* Timer)
{
    auto& waiting = Waiting();
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [Timer](const TWaiting& w) { return w.Timer == Timer; }),
                  waiting.end());
    Timer->stop();
    Timer->deleteLater();
}

// Closes a modal widget as Escape would, without asking anything.
inline void CloseModal(QWidget* Widget)
{
    if (auto* dialog = qobject_cast<QDialog*>(Widget))
        dialog->reject();
    else
        Widget->close();
}

} // namespace ModalDialogDetail

// Action runs on the modal dialog of type Dialog once it is the active modal
// widget. Other modal widgets (a progress dialog) may come first; when none
// of type Dialog has come within Timeout, the active modal widget is closed
// and the test fails.
template <typename Dialog>
void OnModalDialog(std::function<void(Dialog*)> Action,
                   std::chrono::milliseconds Timeout = ModalDialogDetail::DefaultTimeout)
{
    using namespace ModalDialogDetail;
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    Waiting().push_back({timer, Dialog::staticMetaObject.className()});
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, Timeout, Action = std::move(Action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<Dialog*>(modal)) {
            StopWaiting(timer);
            QPointer<QWidget> guard(dialog);
            Action(dialog);
            if (guard && guard->isVisible()) {
                CloseModal(guard);
                if (!testing::Test::HasFailure())
                    ADD_FAILURE() << "the action left its " << Dialog::staticMetaObject.className() << " open";
            }
            return;
        }
        if (!clock.hasExpired(Timeout.count()))
            return;
        StopWaiting(timer);
        if (modal == nullptr) {
            ADD_FAILURE() << "no " << Dialog::staticMetaObject.className() << " came within "
                          << Timeout.count() << " ms";
            return;
        }
        const std::string shown = modal->metaObject()->className();
        CloseModal(modal);
        ADD_FAILURE() << "expected a " << Dialog::staticMetaObject.className() << ", closed the "
                      << shown << " showing instead";
    });
    timer->start();
}

// Fails for every helper whose dialog has not come (the code under test
// returned without opening it) and drops it, so that it cannot act on a
// later dialog with the captures of a case that has ended. Called at the
// end of each test (TModalDialogListener) and by a loop of cases at the end
// of each case.
inline void EndModalDialogWaits()
{
    auto& waiting = ModalDialogDetail::Waiting();
    while (!waiting.empty()) {
        const ModalDialogDetail::TWaiting w = waiting.front();
        ADD_FAILURE() << "the expected " << w.Expected << " never came";
        ModalDialogDetail::StopWaiting(w.Timer);
    }
}

class TModalDialogListener : public testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const testing::TestInfo&) override { EndModalDialogWaits(); }
};
