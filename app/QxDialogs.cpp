/*
 * Shows the message boxes and works out default window rectangles. A call on the GUI thread shows
 * its box at once through CallHandler; a call from another thread packs a TBoxRequest, adds it to
 * Pending, posts RunRequest to the GUI thread's queue and sleeps on Finished until the request is
 * Done. TDialogState's Mutex guards the handler, the pending list, the shutdown flag and the queue
 * pointer. ShutdownMessageBoxes marks every pending request Done with a false answer, logs it and,
 * on the GUI thread, rejects the worker boxes still open. StartMessageBoxQueue runs with the
 * application object and arranges that shutdown.
 */
#include "app/QxDialogs.h"

#include "core/GnuGettext.h"
#include "core/GuiThreadQueue.h"
#include "core/QxLogger.h"
#include "core/SysUtils.h"
#include "shell/MessageText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A box a worker thread waits for. Its caption is translated by the GUI
// thread when the box is shown: workers never translate.
struct TBoxRequest
{
    TMessageBoxKind Kind;
    const char* CaptionId; // the untranslated caption
    QString Msg;
    // Set under State().Mutex, either by RunRequest once answered or by ShutdownMessageBoxes when
    // cancelled; whichever sets it first fixes Result, and the waiting worker wakes on it.
    bool Done = false;
    bool Result = false;
};

struct TDialogState
{
    std::mutex Mutex;
    std::condition_variable Finished;
    bool ShutDown = false;
    TMessageBoxHandler Handler;
    std::vector<std::shared_ptr<TBoxRequest>> Pending;
    // Carries the workers' requests to the GUI thread; lives as long as the
    // application object.
    std::unique_ptr<TGuiThreadQueue> Queue;
};

TDialogState& State()
{
    // A function-local static is built on first use with thread-safe initialisation, so any thread
    // may be the first to call it.
    static TDialogState state;
    return state;
}

// Boxes the standard handler shows for workers (GUI thread only), closed at shutdown.
std::vector<QPointer<QMessageBox>>& OpenWorkerBoxes()
{
    static std::vector<QPointer<QMessageBox>> boxes;
    return boxes;
}

void LogUnshownBox(const TBoxRequest& request)
{
    const QString line = QStringLiteral("Message box not shown (shutting down): %1: %2")
                             .arg(QString::fromUtf8(request.CaptionId), request.Msg);
    if (request.Kind == mbkError)
        Logger().Error(line);
    else
        Logger().Info(line);
}

bool StandardMessageBox(TMessageBoxKind Kind, const QString& Caption, const QString& Msg, bool ForWorker)
{
    // Without a QApplication (none at all, or only a core application) no widget can be shown: the
    // message is logged and a question counts as No.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        Logger().Error(QStringLiteral("%1: %2").arg(Caption, Msg));
        return false;
    }
    QMessageBox box(Kind == mbkError          ? QMessageBox::Critical
                    : Kind == mbkConfirmation ? QMessageBox::Question
                                              : QMessageBox::Warning,
                    Caption, QString(), QMessageBox::NoButton, nullptr);
    // Plain text fitted to the screen: a name in the message can neither
    // format the rest nor push the buttons off the screen.
    SetMessageBoxText(box, Msg);
    if (Kind == mbkError) {
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(_("OK"));
    } else {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(_("&Yes"));
        box.button(QMessageBox::No)->setText(_("&No"));
        box.setEscapeButton(QMessageBox::No);
    }
    // Only worker boxes are listed, for ShutdownMessageBoxes to reject; the QPointer turns null if
    // the box is destroyed first.
    if (ForWorker)
        OpenWorkerBoxes().push_back(&box);
    const int answer = box.exec();
    auto& open = OpenWorkerBoxes();
    // The entry goes once exec returns, however the box was closed.
    open.erase(std::remove(open.begin(), open.end(), QPointer<QMessageBox>(&box)), open.end());
    return answer == QMessageBox::Yes;
}

bool CallHandler(TMessageBoxKind Kind, const QString& Caption, const QString& Msg, bool ForWorker)
{
    // The handler is copied under the lock and called outside it: a box can stay open for long,
    // and holding Mutex meanwhile would block every worker request, shutdown and
    // SetMessageBoxHandler.
    TMessageBoxHandler handler;
    {
        std::lock_guard lock(State().Mutex);
        handler = State().Handler;
    }
    return handler ? handler(Kind, Caption, Msg) : StandardMessageBox(Kind, Caption, Msg, ForWorker);
}

// GUI thread: shows a worker's box unless shutdown cancelled it meanwhile.
void RunRequest(const std::shared_ptr<TBoxRequest>& request)
{
    TDialogState& state = State();
    {
        std::lock_guard lock(state.Mutex);
        // Shutdown cancelled the request before the GUI thread reached it; its worker has already
        // returned.
        if (request->Done)
            return;
    }
    const bool answer = CallHandler(request->Kind, _(request->CaptionId), request->Msg, true);
    std::lock_guard lock(state.Mutex);
    // Shutdown may have cancelled the request while its box was open; the answer is then dropped
    // and Result stays false.
    if (!request->Done) {
        request->Result = answer;
        request->Done = true;
    }
    std::erase(state.Pending, request);
    state.Finished.notify_all();
}

bool ShowBox(TMessageBoxKind Kind, const char* CaptionId, const QString& Msg)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        Logger().Error(QStringLiteral("%1: %2").arg(QString::fromUtf8(CaptionId), Msg));
        return false;
    }
    // The GUI thread shows its own boxes directly: waiting for its own queue would never end.
    if (QThread::currentThread() == app->thread())
        return CallHandler(Kind, _(CaptionId), Msg, false);

    TDialogState& state = State();
    auto request = std::make_shared<TBoxRequest>(TBoxRequest{Kind, CaptionId, Msg});
    std::unique_lock lock(state.Mutex);
    // Checked under the same lock as the push below, so a request made after ShutdownMessageBoxes
    // never enters Pending and never waits.
    if (state.ShutDown) {
        lock.unlock();
        LogUnshownBox(*request);
        return false;
    }
    if (state.Queue == nullptr) {
        lock.unlock();
        Logger().Error(QStringLiteral("%1: %2").arg(QString::fromUtf8(CaptionId), Msg));
        return false;
    }
    state.Pending.push_back(request);
    state.Queue->Post([request] { RunRequest(request); });
    // The wait releases Mutex while asleep; the predicate guards against spurious wake-ups, and
    // only RunRequest or ShutdownMessageBoxes set Done.
    state.Finished.wait(lock, [&] { return request->Done; });
    return request->Result;
}

// With the application object: the queue that carries the workers' requests,
// made on the GUI thread; shutdown when the event loop ends.
void StartMessageBoxQueue()
{
    QCoreApplication* app = QCoreApplication::instance();
    auto queue = std::make_unique<TGuiThreadQueue>();
    {
        std::lock_guard lock(State().Mutex);
        State().Queue = std::move(queue);
    }
    // aboutToQuit fires when the event loop ends, the post routine when the application object is
    // destroyed; the second call finds Pending already empty.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { ShutdownMessageBoxes(); });
    // Before the application object goes: no request is carried any more.
    qAddPostRoutine([] {
        ShutdownMessageBoxes();
        // Declared before the guard, gone is destroyed after the lock is released, so the queue is
        // torn down outside Mutex.
        std::unique_ptr<TGuiThreadQueue> gone;
        std::lock_guard lock(State().Mutex);
        gone = std::move(State().Queue);
    });
}

} // namespace

// Qt runs StartMessageBoxQueue from the QCoreApplication constructor, so the queue is made on the
// application object's thread, the one ShowBox treats as the GUI thread.
Q_COREAPP_STARTUP_FUNCTION(StartMessageBoxQueue)

void ShowError(const QString& Msg)
{
    // N_ only marks the caption id; ShowBox translates it on the GUI thread.
    ShowBox(mbkError, N_("Error"), Msg);
}

void ShowExceptionError(const std::exception& E)
{
    // The program's own exceptions carry a QString message; others give what() in the local 8-bit
    // encoding.
    if (const auto* own = dynamic_cast<const Exception*>(&E))
        ShowError(own->Message());
    else
        ShowError(QString::fromLocal8Bit(E.what()));
}

bool AskConfirmation(const QString& Msg)
{
    return ShowBox(mbkConfirmation, N_("Confirmation"), Msg);
}

bool AskWarning(const QString& Msg)
{
    return ShowBox(mbkWarning, N_("Warning"), Msg);
}

int PendingWorkerBoxCount()
{
    std::lock_guard lock(State().Mutex);
    return static_cast<int>(State().Pending.size());
}

void ResetMessageBoxShutdown()
{
    std::lock_guard lock(State().Mutex);
    State().ShutDown = false;
}

void ShutdownMessageBoxes()
{
    TDialogState& state = State();
    std::vector<std::shared_ptr<TBoxRequest>> cancelled;
    {
        std::lock_guard lock(state.Mutex);
        state.ShutDown = true;
        // Requests already Done are left alone; the others answer false, so a question counts as
        // No.
        for (const auto& request : state.Pending) {
            if (!request->Done) {
                request->Done = true;
                request->Result = false;
                cancelled.push_back(request);
            }
        }
        state.Pending.clear();
        state.Finished.notify_all();
    }
    for (const auto& request : cancelled)
        LogUnshownBox(*request);
    // A worker's box still on screen has lost its reader: close it.
    QCoreApplication* app = QCoreApplication::instance();
    // OpenWorkerBoxes is only used on the GUI thread; called elsewhere, open boxes stay until the
    // user closes them. reject ends exec, and RunRequest then finds the request Done.
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        for (const QPointer<QMessageBox>& box : OpenWorkerBoxes()) {
            if (box)
                box->reject();
        }
    }
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler)
{
    std::lock_guard lock(State().Mutex);
    return std::exchange(State().Handler, std::move(Handler));
}

// Example for one axis: Width 800 on a screen starting at 0 and 1920 wide, with a 1920-wide work
// area, gives Left 560 and Right 1360; a work area 600 wide starting at 100 gives Left 100 and
// Right 700 whatever the width.
TRect GetDefaultWindowRect(int Width, int Height, const QRect& Screen, const QRect& WorkArea)
{
    // 64-bit arithmetic and a clamp: a caller's size must not overflow the edges.
    auto axis = [](int64_t size, int64_t screenStart, int64_t screenExtent, int64_t workStart,
                   int64_t workExtent, int32_t& start, int32_t& end) {
        int64_t first, last;
        if (workExtent < size) {
            first = workStart;
            last = workStart + workExtent;
        } else {
            first = screenStart + (screenExtent - size) / 2;
            last = first + size;
        }
        start = int32_t(std::clamp<int64_t>(first, INT32_MIN, INT32_MAX));
        end = int32_t(std::clamp<int64_t>(last, INT32_MIN, INT32_MAX));
    };
    TRect r;
    axis(Width, Screen.left(), Screen.width(), WorkArea.left(), WorkArea.width(), r.Left, r.Right);
    axis(Height, Screen.top(), Screen.height(), WorkArea.top(), WorkArea.height(), r.Top, r.Bottom);
    return r;
}

void GetDefaultWindowRect(int Width, int Height, TRect& R)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        // Without a primary screen the window's own size stands for screen and work area, giving
        // 0, 0, Width, Height.
        R = GetDefaultWindowRect(Width, Height, QRect(0, 0, Width, Height), QRect(0, 0, Width, Height));
        return;
    }
    R = GetDefaultWindowRect(Width, Height, screen->geometry(), screen->availableGeometry());
}
