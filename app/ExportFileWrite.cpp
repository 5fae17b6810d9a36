#include "app/ExportFileWrite.h"

#include "core/GnuGettext.h"
#include "core/GuiThreadQueue.h"
#include "core/LaneWorkers.h"
#include "core/TreeTypesExport.h"
#include "shell/MessageText.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

std::string FolderOf(const std::string& AFile)
{
    const size_t slash = AFile.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : AFile.substr(0, slash);
}

} // namespace

TExportFileWrite::TExportFileWrite(QWidget* AWindow) : FWindow(AWindow) {}

TExportFileWrite::~TExportFileWrite()
{
    HideBox();
    // A worker still writing is left behind, before the queue it would answer to goes.
    FWorkers.reset();
    FQueue.reset();
}

std::shared_ptr<TExportHandOver> TExportFileWrite::Start(const std::string& AFileName)
{
    FQueue = std::make_unique<TGuiThreadQueue>();
    FWorkers = std::make_unique<TLaneWorkers>(*FQueue);
    auto handOver = std::make_shared<TExportHandOver>();
    FWorkers->Run(TLaneWorkers::LaneFor(FolderOf(AFileName)),
                  [this, AFileName, handOver, stop = FStop]() -> TLaneWorkers::TAnswer {
                      const TAtomicWriteResult result = WriteHandedBytes(AFileName, *handOver, stop.get());
                      // Runs only while the queue lives, that is while this object does.
                      return [this, result] {
                          FAnswer.Done = true;
                          FAnswer.Result = result;
                          if (FLoop)
                              FLoop->quit();
                      };
                  });
    return handOver;
}

TExportFileWrite::TResult TExportFileWrite::Wait(const QString& ADisplayName)
{
    QEventLoop loop;
    FLoop = &loop;
    bool boxDue = false;
    QTimer boxTimer;
    boxTimer.setSingleShot(true);
    QObject::connect(&boxTimer, &QTimer::timeout, &loop, [&] {
        boxDue = true;
        loop.quit();
    });
    boxTimer.start(BoxDelayMs);
    // Until the box shows, the user's input waits for the end of the write;
    // the window's close is no user input and still comes (Cancel()).
    if (!FAnswer.Done && !FCancelled)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!FAnswer.Done && !FCancelled && boxDue) {
        ShowBox(ADisplayName);
        loop.exec();
    }
    // Left without an answer nor a Cancel: the application's event loop
    // ends (the session ends); the write is given up as on Cancel.
    if (!FAnswer.Done)
        FCancelled = true;
    FLoop = nullptr;
    boxTimer.stop();
    HideBox();
    if (FCancelled) {
        FStop->store(true, std::memory_order_release);
        return wrCancelled;
    }
    if (FAnswer.Result.Stopped)
        return wrCancelled;
    if (FAnswer.Result.Error != 0) {
        FErrorText = ExportFileErrorText(ADisplayName, FAnswer.Result);
        return wrFailed;
    }
    return wrWritten;
}

void TExportFileWrite::Cancel()
{
    if (!FLoop || FAnswer.Done)
        return;
    FCancelled = true;
    FStop->store(true, std::memory_order_release);
    FLoop->quit();
}

void TExportFileWrite::ShowBox(const QString& ADisplayName)
{
    // The window takes no input while the box shows; the box is no modal
    // dialog, since a window that a modal dialog blocks never hears of its
    // close.
    FFocus = QApplication::focusWidget();
    FWindow->setEnabled(false);
    FWindowDisabled = true;
    QApplication::changeOverrideCursor(Qt::BusyCursor);
    auto* box = new QProgressDialog(FWindow);
    box->setObjectName(QLatin1String(BoxName));
    box->setWindowModality(Qt::NonModal);
    box->setEnabled(true); // not as its disabled owner
    box->setWindowTitle(_("Save As"));
    box->setLabelText(_("The file \"%1\" is being saved.").arg(NameInSentence(ADisplayName)));
    box->setCancelButtonText(_("Cancel"));
    box->setRange(0, 0);
    box->setAutoClose(false);
    box->setAutoReset(false);
    // The Cancel button, Escape and the box's own close.
    QObject::connect(box, &QProgressDialog::canceled, box, [this] { Cancel(); });
    FBox = box;
    box->show();
}

void TExportFileWrite::HideBox()
{
    if (FBox) {
        FBox->disconnect();
        delete FBox.data();
        FBox = nullptr;
    }
    if (FWindowDisabled) {
        FWindowDisabled = false;
        FWindow->setEnabled(true);
        QApplication::changeOverrideCursor(Qt::WaitCursor);
        if (FFocus)
            FFocus->setFocus();
    }
}
