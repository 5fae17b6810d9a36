#pragma once

#include "controls/QxCanvas.h"

#include <QRect>
#include <QString>
#include <exception>
#include <functional>

// The program's message boxes. They have no owner window and may be called
// from any thread: from a worker thread the box is shown by the GUI thread
// while only the calling thread waits. Once ShutdownMessageBoxes has run, a
// box requested by a worker thread is not shown: its message is logged and
// the call returns at once (false for the questions).
// A worker's request reaches the GUI thread through a TGuiThreadQueue that
// lives as long as the application object; without one (no application
// object) the message is only logged.

// Every box shows its message as plain text: each line with its control
// characters marked, and a word (a path) too wide for the screen elided in
// the middle (FitMessageText).

// Msg with the translated caption "Error", an OK button and the error icon.
void ShowError(const QString& Msg);
// The exception's message as ShowError shows it.
void ShowExceptionError(const std::exception& E);
// Msg with the translated caption "Confirmation", Yes and No and the question
// icon; true when the user chose Yes.
bool AskConfirmation(const QString& Msg);
// Msg with the translated caption "Warning", Yes and No and the warning icon;
// true when the user chose Yes.
bool AskWarning(const QString& Msg);

// Cancels every box that worker threads are waiting for and makes later
// worker requests return at once, so that shutdown never waits for a box.
// The scan control calls it before it stops the scan threads; it also runs
// when the application's event loop ends. Any thread.
void ShutdownMessageBoxes();

// Test hooks: the worker boxes queued for the GUI thread and not yet
// answered, and undoing ShutdownMessageBoxes so that a test process can shut
// down again. Any thread.
int PendingWorkerBoxCount();
void ResetMessageBoxShutdown();

// What a box is for.
enum TMessageBoxKind
{
    mbkError,
    mbkConfirmation,
    mbkWarning
};

// Shows one box on the GUI thread and returns the user's answer (true for
// Yes; ignored for errors).
using TMessageBoxHandler =
    std::function<bool(TMessageBoxKind Kind, const QString& Caption, const QString& Msg)>;

// Replaces the handler that shows the boxes (tests); an empty handler
// restores the standard one. Returns the previous handler.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler);

// A rectangle of Width by Height centred on the primary screen: per axis, the
// work area's extent when the work area is smaller, else centred on the full
// screen (offset by the screen's origin).
void GetDefaultWindowRect(int Width, int Height, TRect& R);
// The same for a given screen and work area.
TRect GetDefaultWindowRect(int Width, int Height, const QRect& Screen, const QRect& WorkArea);
