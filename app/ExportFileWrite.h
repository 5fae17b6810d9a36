#pragma once

#include "core/AtomicFileWriter.h"
#include "core/ExportHandOver.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

class QEventLoop;
class QProgressDialog;
class QWidget;
class TGuiThreadQueue;
class TLaneWorkers;

// The save command's write of an export file: the bytes, made on the GUI
// thread, go to the file block by block as they are made (TExportHandOver),
// on the worker of its mount (TLaneWorkers), since creating, writing and
// renaming a file on a network mount whose server is gone can block for good.
// The GUI thread hands the blocks over and never waits for the worker.
//
// Once the bytes are made, the window keeps painting and answering under the
// hourglass; the user's input waits. A write that has not ended after
// BoxDelayMs shows a box saying that the file is being saved, with Cancel;
// the window is then disabled (the box is not modal, so that the window's
// close still reaches the window, which counts it as Cancel). Cancel, the
// window's close (Cancel()) and the end of the application's event loop give
// the window back at once: the worker is left behind and, when it returns,
// renames nothing and removes its temporary file (WriteFileAtomically), so no
// partial file stays; a write that had already been renamed stays complete.
// Bytes that are given up while they are made (an error) leave no file
// either. Where the file system offers unnamed files, the temporary file has
// no name before the rename, so a process that ends while a mount holds the
// write leaves nothing.
//
// Threads: GUI thread; the write runs on a worker that shares only the
// hand-over and the stop flag with this object.
class TExportFileWrite
{
public:
    static constexpr int BoxDelayMs = 1000;
    // The box's object name, for tests that look for it.
    static constexpr const char* BoxName = "ExportFileWriteBox";

    enum TResult
    {
        wrWritten,
        wrFailed,   // ErrorText() says why
        wrCancelled // nothing is written (or the write was already complete)
    };

    // AWindow: the window that waits (disabled while the box shows); it must
    // outlive Run.
    explicit TExportFileWrite(QWidget* AWindow);
    ~TExportFileWrite();
    TExportFileWrite(const TExportFileWrite&) = delete;
    TExportFileWrite& operator=(const TExportFileWrite&) = delete;

    // Starts the write of AFileName (the file system's bytes of the name)
    // and returns its hand-over, for the TExportBytes that makes the bytes:
    // they are written as they come, until they are complete or given up.
    // Once per object.
    std::shared_ptr<TExportHandOver> Start(const std::string& AFileName);
    // Returns when the write has ended or was cancelled, the file displayed
    // as ADisplayName in the box and the error. After Start, once the bytes
    // are complete.
    TResult Wait(const QString& ADisplayName);
    // Ends a running wait as the box's Cancel does.
    void Cancel();
    bool Running() const { return FLoop != nullptr; }

    // The translated message of a failed write.
    const QString& ErrorText() const { return FErrorText; }

private:
    // The worker's answer.
    struct TAnswer
    {
        bool Done = false;
        TAtomicWriteResult Result;
    };

    void ShowBox(const QString& ADisplayName);
    void HideBox();

    QWidget* FWindow;
    std::shared_ptr<std::atomic<bool>> FStop = std::make_shared<std::atomic<bool>>(false);
    TAnswer FAnswer;
    // The queue outlives the workers: a worker left behind answers nobody.
    std::unique_ptr<TGuiThreadQueue> FQueue;
    std::unique_ptr<TLaneWorkers> FWorkers;
    QEventLoop* FLoop = nullptr;
    bool FCancelled = false;
    bool FWindowDisabled = false;
    QPointer<QWidget> FFocus; // had the focus before the window was disabled
    QPointer<QProgressDialog> FBox;
    QString FErrorText;
};
