#pragma once

#include "core/AtomicFileWriter.h"
#include "core/ExportBytes.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

class QEventLoop;
class QProgressDialog;
class QWidget;

// The save command's write of an export file: the bytes, made beforehand on
// the GUI thread, go to the file on the worker of its mount
// (TLaneWorkers), since creating, writing and renaming a file on a network
// mount whose server is gone can block for good.
//
// Meanwhile the window keeps painting and answering under the hourglass; the
// user's input waits. A write that has not ended after BoxDelayMs shows a
// box saying that the file is being saved, with Cancel; the window is then
// disabled (the box is not modal, so that the window's close still reaches
// the window, which counts it as Cancel). Cancel, the window's close (Cancel())
// and the end of the application's event loop give the window back at once:
// the worker is left behind and, when it returns, renames nothing and
// removes its temporary file (WriteFileAtomically), so no partial file
// stays; a write that had already been renamed stays complete. Where the
// file system offers unnamed files, the temporary file has no name before
// the rename, so a process that ends while a mount holds the write leaves
// nothing either.
//
// Threads: GUI thread; the write runs on a worker that shares only the
// bytes and the stop flag with this object.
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

    // Writes ABytes to AFileName (the file system's bytes of the name;
    // displayed as ADisplayName) and returns when the write has ended or
    // was cancelled. Once per object.
    TResult Run(const std::string& AFileName, const QString& ADisplayName, TExportBytes ABytes);
    // Ends a running wait as the box's Cancel does.
    void Cancel();
    bool Running() const { return FLoop != nullptr; }

    // The translated message of a failed write.
    const QString& ErrorText() const { return FErrorText; }

private:
    struct TAnswer;

    void ShowBox(const QString& ADisplayName);
    void HideBox();

    QWidget* FWindow;
    std::shared_ptr<std::atomic<bool>> FStop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<TAnswer> FAnswer;
    QEventLoop* FLoop = nullptr;
    bool FCancelled = false;
    bool FWindowDisabled = false;
    QPointer<QWidget> FFocus; // had the focus before the window was disabled
    QPointer<QProgressDialog> FBox;
    QString FErrorText;
};
