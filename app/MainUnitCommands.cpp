// The handlers of the main window's actions: choose a folder, rescan, stop,
// show the selected item in the file manager, delete and open, save the scan
// result, open the web site, the About box and exit; and the actions'
// enabled states.
#include "app/MainUnit.h"

#include "app/AppException.h"
#include "app/ExportFileWrite.h"
#include "app/FileCommands.h"
#include "app/InfoForm.h"
#include "app/QxDialogs.h"
#include "app/QxSettings.h"
#include "app/ScanControl.h"
#include "app/SettingsCommands.h"
#include "app/TreeGridContent.h"
#include "core/GnuGettext.h"
#include "core/ProductInfo.h"
#include "core/QxFileUtils.h"
#include "core/QxLogger.h"
#include "core/StringUtils.h"
#include "core/TreeTypes.h"
#include "core/TreeTypesExport.h"
#include "core/WinUtils.h"
#include "shell/MessageText.h"
#include "shell/SaveFileDialog.h"
#include "shell/ShellBrowseForFolder.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <optional>

namespace {

// The folder part of a path, up to and including its last separator.
QString FolderPart(const QString& Path)
{
    const qsizetype pos = Path.lastIndexOf(QLatin1Char('/'));
    return pos < 0 ? QString() : Path.left(pos + 1);
}

// The extension of a format without its leading dot ("csv").
QString Suffix(const QString& Extension)
{
    return Extension.startsWith(QLatin1Char('.')) ? Extension.mid(1) : Extension;
}

// Restores the cursor whatever happens while the file is written.
class TWaitCursor
{
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

// ---------------------------------------------------------------------------
// Enabled states

void TFormMain::UpdateActions()
{
    if (!FScanControl || !FTreeContent)
        return; // being built or taken down
    const TScanControl& scan = *FScanControl;
    const TRootNode* root = scan.RootNode();
    const bool selected = FTreeContent->GetSelectedFileNode() != nullptr;
    ActRefresh->setEnabled(root != nullptr);
    ActRefreshNode->setEnabled(selected);
    ActStopScan->setEnabled(scan.IsScanRunning());
    ActOpenInExplorer->setEnabled(FTreeContent->Grid()->isVisible() && selected);
    ActSaveScanResult->setEnabled(!scan.IsMainScanRunning() && root != nullptr && root->HasChildren());
    ActDelete->setEnabled(FFileCommands->DeleteEnabled());
    ActShellOpenFile->setEnabled(FFileCommands->OpenEnabled());
    ActDirSelect->setEnabled(true);
    ActionHomepage->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Choose a folder

void TFormMain::ActDirSelectExecute()
{
    std::string folder;
    try {
        if (!BrowseForFolder(_("Please choose a drive or folder you would like to analyze:"),
                             FScanControl->LastScanDir(), folder))
            return;
    } catch (const BrowseForFolderException& e) {
        // The picker's error ends the command and is only logged.
        AppException(e);
        return;
    }
    FScanControl->ShowPath(folder, false);
}

// ---------------------------------------------------------------------------
// Rescan and stop

void TFormMain::ActRefreshExecute()
{
    FScanControl->Refresh();
}

void TFormMain::ActRefreshNodeExecute()
{
    FScanControl->RescanFolders(FTreeContent->SelectedFoldersForRescan());
}

void TFormMain::ActStopScanExecute()
{
    FScanControl->StopAll();
}

// ---------------------------------------------------------------------------
// Show in the file manager

void TFormMain::ActOpenInExplorerExecute()
{
    FFileCommands->ExploreNode(FTreeContent->GetSelectedFileNode());
}

// ---------------------------------------------------------------------------
// Delete and open

void TFormMain::ActDeleteExecute()
{
    FFileCommands->DeleteSelected();
}

void TFormMain::ActShellOpenFileExecute()
{
    FFileCommands->OpenSelected();
}

// ---------------------------------------------------------------------------
// Save the scan result

void TFormMain::ActSaveScanResultExecute()
{
    // One save at a time: while a write is waited for, the command does
    // nothing; nor while the main scan writes the tree (the action is off).
    TRootNode* root = FScanControl->RootNode();
    if (root == nullptr || FExportWrite != nullptr || FScanControl->IsMainScanRunning())
        return;
    const uint64_t tree = FScanControl->RootSerial();
    TSettings* settings = TSettings::GetInstance();
    const TExportRegistry& registry = ExportRegistry();
    const QStringList filters = registry.GetExportNameFilters();

    // The format used last; a stored index outside the list means the first.
    int filterIndex = settings->ReadSettingInt(QStringLiteral("LastFilterIndex"), 1);
    if (filterIndex < 1 || filterIndex > registry.Count())
        filterIndex = 1;

    // The default folder is made every time the dialog opens. A remembered
    // folder that has gone, is no folder, lies on a pseudo file system or
    // does not answer gives way to the default, then the home folder.
    const std::string defaultDir =
        QFile::encodeName(IncludeTrailingBackslash(GetPersonalFolder()) + QStringLiteral("Quorvex"))
            .toStdString();
    QStringList extensions;
    for (int i = 0; i < registry.Count(); ++i)
        extensions << Suffix(registry.GetExtension(i));
    TSaveFileDialog dialog(this);
    dialog.SetFormats(filters, extensions, filterIndex - 1);
    QString name = root->GetDisplayName();
    RemoveChars(name, TCharSet(":"));
    dialog.SetFileName(MakeValidFileName(name, QLatin1Char('_'), TCharSet(" ")));
    dialog.StartAt(
        {QFile::encodeName(settings->ReadSettingStr(QStringLiteral("LastSaveDir"),
                                                    QFile::decodeName(QByteArray::fromStdString(defaultDir))))
             .toStdString(),
         defaultDir, QFile::encodeName(QDir::homePath()).toStdString()},
        defaultDir);

    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString fileName = QFile::decodeName(QByteArray::fromStdString(dialog.FileName()));
    filterIndex = dialog.FormatIndex() + 1;

    // Both keys in one write of the settings file: a lock that another
    // program holds on it is waited for once.
    settings->BeginBatch();
    settings->SaveSettingStr(QStringLiteral("LastSaveDir"), FolderPart(fileName));
    settings->SaveSettingInt(QStringLiteral("LastFilterIndex"), filterIndex);
    settings->CommitBatch();

    // The dialog ran the event loop: a waiting scan may have started there
    // (a stuck rescan given up, then the F5 that waited for it). The tree
    // is not read while the main scan writes it, nor is a newer tree
    // written under the name proposed for the old one: nothing is written,
    // and the user saves again once the scan has ended.
    root = FScanControl->RootNode();
    if (root == nullptr)
        return; // the window is being taken down
    if (FScanControl->IsMainScanRunning() || FScanControl->RootSerial() != tree) {
        Logger().Info(QStringLiteral("Save of %1 not written: a scan started while the dialog was open").arg(fileName));
        ShowError(_("The scan result was not saved, because a new scan started while the dialog was open. "
                    "Please save again when the scan has ended."));
        return;
    }
    const TExportClass exportClass = registry.GetExportClass(filterIndex - 1);
    std::unique_ptr<TTreeTypesExport> writer = exportClass->Create(root);
    if (exportClass->GetFileType() == xfVisual) {
        switch (settings->FileSizeRounding()) {
        case rsBankers:
            writer->SetFormatFileSizeProc(&FileSizeToStrRound);
            break;
        case rsTruncate:
            writer->SetFormatFileSizeProc(&FileSizeToStrTrunc);
            break;
        default:
            break; // plain byte counts
        }
    }
    // The hourglass until the file is written or given up; restored before
    // any error box.
    std::optional<TWaitCursor> cursor;
    cursor.emplace();
    // Written on the mount's worker as the bytes are made, replacing the
    // target only when complete.
    auto write = std::make_unique<TExportFileWrite>(this);
    const std::shared_ptr<TExportHandOver> handOver = write->Start(dialog.FileName());
    try {
        // The tree is walked here, on the GUI thread, before the event loop
        // runs again: nothing can free it meanwhile.
        writer->SaveToHandOver(handOver);
    } catch (const Exception& e) {
        write.reset(); // the bytes are given up: the worker writes nothing
        cursor.reset();
        const QString message = _("Cannot write file \"%1\". %2").arg(NameInSentence(fileName), e.Message());
        Logger().Error(message, e);
        ShowError(message);
        return;
    }
    writer.reset();
    FExportWrite = write.get();
    const TExportFileWrite::TResult result = write->Wait(fileName);
    FExportWrite = nullptr;
    cursor.reset();
    switch (result) {
    case TExportFileWrite::wrWritten:
        break;
    case TExportFileWrite::wrCancelled:
        Logger().Info(QStringLiteral("Save of %1 cancelled").arg(fileName));
        break;
    case TExportFileWrite::wrFailed:
        Logger().Error(write->ErrorText());
        ShowError(write->ErrorText());
        break;
    }
}

// ---------------------------------------------------------------------------
// Web site

void TFormMain::ActionHomepageExecute()
{
    // Opened in the default browser; a failure is silent.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(MakerWebAddress)));
}

// ---------------------------------------------------------------------------
// About and exit

void TFormMain::Info1Click()
{
    TFormInfo info(nullptr);
    info.exec();
}

void TFormMain::MenuItemExitClick()
{
    close();
}

void TFormMain::ActConfigExecute()
{
    TSettingsAppliedTarget target;
    target.ApplySettings = [this](TSettings& ASettings) { ApplySettings(ASettings); };
    target.ApplyLanguage = [this](const QString& LanguageCode) { ApplyLanguage(LanguageCode); };
    target.HasScanTree = [this] { return FScanControl->RootNode() != nullptr; };
    ExecuteSettingsDialog(*TSettings::GetInstance(), this, [this, target](TSettings* ASettings) {
        SettingsApplied(*ASettings, target, this);
    });
}
