#include "shell/ShellBrowseForFolder.h"

#include "core/GnuGettext.h"
#include "core/GuiThreadQueue.h"
#include "core/LaneWorkers.h"
#include "core/StringUtils.h"
#include "shell/FolderTree.h"
#include "shell/GioApplications.h"
#include "shell/MessageText.h"
#include "shell/SessionBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

const char* const FileManagerService = "org.freedesktop.FileManager1";

namespace {

const char* const FileManagerPath = "/org/freedesktop/FileManager1";
const char* const FileManagerInterface = "org.freedesktop.FileManager1";
// D-Bus activation of a file manager may take a moment; after this the
// fallback opens the folder instead.
constexpr int FileManagerCallTimeoutMs = 10000;
// How long Show in File Manager waits for the session bus's first connect.
constexpr int BusConnectWaitMs = 500;

// The folder that holds APath: everything before its last separator.
std::string ContainingFolder(const std::string& APath)
{
    const auto pos = APath.find_last_of('/');
    if (pos == std::string::npos)
        return ".";
    if (pos == 0)
        return "/";
    return APath.substr(0, pos);
}

bool StartDetachedDefault(const QString& AProgram, const QStringList& AArguments)
{
    return QProcess::startDetached(AProgram, AArguments);
}

TStartDetachedProc& StartDetachedProc()
{
    static TStartDetachedProc proc;
    return proc;
}

bool StartDetached(const QString& AProgram, const QStringList& AArguments)
{
    if (StartDetachedProc())
        return StartDetachedProc()(AProgram, AArguments);
    return StartDetachedDefault(AProgram, AArguments);
}

TOpenFolderAppProc& FolderAppProc()
{
    static TOpenFolderAppProc proc;
    return proc;
}

TExploreErrorProc& ErrorProc()
{
    static TExploreErrorProc proc;
    return proc;
}

void ShowNoFolderApplication(const std::string& AFolder)
{
    const QString message =
        _("No application could open the folder \"%1\".").arg(NameInSentence(OneLineText(AFolder)));
    if (ErrorProc())
        ErrorProc()(message);
    else
        ShowErrorMessageBox(QApplication::activeWindow(), message);
}

// The workers that start the default application for folders, and the queue
// that carries their answers. Made with the first use and dropped before the
// application object goes: queued launches are dropped with them, and a
// worker still waiting in GIO is left behind (it answers nothing).
struct TFolderAppLaunches
{
    TGuiThreadQueue Answers;
    // Last: it goes first, so that no answer reaches a queue being destroyed.
    TLaneWorkers Workers{Answers};
};

// GUI thread. The holder itself is never destroyed: the program may end
// without the application object's clean-up.
std::unique_ptr<TFolderAppLaunches>& FolderAppLaunches()
{
    static auto* launches = new std::unique_ptr<TFolderAppLaunches>;
    return *launches;
}

TLaneWorkers& FolderAppWorkers()
{
    std::unique_ptr<TFolderAppLaunches>& launches = FolderAppLaunches();
    if (!launches) {
        launches = std::make_unique<TFolderAppLaunches>();
        qAddPostRoutine([] { FolderAppLaunches().reset(); });
    }
    return launches->Workers;
}

// Without a file manager on the bus the desktop's opener shows the folder,
// else its default application for folders; failing both, the user hears.
void OpenFolderWithXdgOpen(const std::string& AFolder)
{
    if (StartDetached(QStringLiteral("xdg-open"), {LocalPathToFileUri(AFolder)}))
        return;
    OpenWithDefaultFolderApplication(AFolder);
}

// Asks the session's file manager to show APath (AMethod: "ShowFolders" or
// "ShowItems"); without a session bus, or when the call fails,
// AFallbackFolder is opened instead. A first connect still running is waited
// for briefly, without blocking: a bus that answers connects in
// milliseconds.
void ShowInFileManager(const QString& AMethod, const std::string& APath, const std::string& AFallbackFolder)
{
    const auto waiting = std::make_shared<bool>(true);
    const TSessionBusState state = SessionBusState([waiting, AMethod, APath, AFallbackFolder] {
        if (std::exchange(*waiting, false))
            ShowInFileManager(AMethod, APath, AFallbackFolder);
    });
    if (state == TSessionBusState::Connecting) {
        QTimer::singleShot(BusConnectWaitMs, [waiting, AFallbackFolder] {
            if (std::exchange(*waiting, false))
                OpenFolderWithXdgOpen(AFallbackFolder);
        });
        return;
    }
    if (state == TSessionBusState::Absent) {
        OpenFolderWithXdgOpen(AFallbackFolder);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(FileManagerCall(AMethod, {APath}), FileManagerCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [folder = AFallbackFolder](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             OpenFolderWithXdgOpen(folder);
                         w->deleteLater();
                     });
}

// The folder picker: the prompt above a tree of the folders, OK and Cancel.
// OK is offered while a folder is selected. A double-click opens or closes a
// folder, as in every tree of folders; OK or Enter chooses it.
class TFolderPickerDialog : public QDialog
{
public:
    TFolderPickerDialog(QWidget* AParent, const QString& APrompt) : QDialog(AParent)
    {
        setWindowTitle(_("Browse for Folder"));
        auto* prompt = new QLabel(APrompt, this);
        prompt->setWordWrap(true);
        Tree = new TFolderTree(this);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        ok->setEnabled(false);
        connect(Tree, &QTreeWidget::currentItemChanged, ok,
                [this, ok] { ok->setEnabled(!Tree->CurrentFolder().empty()); });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(prompt);
        layout->addWidget(Tree, 1);
        layout->addWidget(buttons);
        resize(420, 480);
    }

    TFolderTree* Tree;
};

} // namespace

bool BrowseForFolder(const QString& ATitle, const std::string& AInitialFolder, std::string& AFolder)
{
    AFolder.clear();
    TFolderPickerDialog dialog(QApplication::activeWindow(), ATitle);
    // A start folder that has gone, is no folder, lies on a pseudo file
    // system or does not answer gives way to the home folder.
    dialog.Tree->StartAt({AInitialFolder, QFile::encodeName(QDir::homePath()).toStdString()});

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        const QSize size = dialog.size();
        dialog.move(work.x() + work.width() / 2 - size.width() / 2,
                    work.y() + work.height() / 2 - size.height() / 2);
    }

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const std::string chosen = dialog.Tree->CurrentFolder();
    if (chosen.empty() || chosen.front() != '/')
        throw BrowseForFolderException(
            _("Your choice is not a valid folder or the file system path could not be obtained."));
    AFolder = chosen;
    return true;
}

QString LocalPathToFileUri(const std::string& APath)
{
    // QByteArray's own encoder works on the bytes (QUrl's would decode them as UTF-8 first).
    const QByteArray encoded = QByteArray::fromStdString(APath).toPercentEncoding("/");
    return QStringLiteral("file://") + QString::fromLatin1(encoded);
}

void ExploreFolder(const std::string& APath, bool AIsFolder)
{
    ShowInFileManager(AIsFolder ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"), APath,
                      AIsFolder ? APath : ContainingFolder(APath));
}

void OpenWithDefaultFolderApplication(const std::string& AFolder)
{
    // The replaced launch is taken now: the worker never reads the setting.
    FolderAppWorkers().Run(
        TLaneWorkers::LaneFor(AFolder), [proc = FolderAppProc(), AFolder]() -> TLaneWorkers::TAnswer {
            std::string error;
            const bool launched = proc ? proc(AFolder) : LaunchDefaultFolderApplication(AFolder, error);
            if (launched)
                return {};
            return [AFolder] { ShowNoFolderApplication(AFolder); };
        });
}

TStartDetachedProc SetExploreStartDetachedProc(TStartDetachedProc AProc)
{
    TStartDetachedProc previous = std::move(StartDetachedProc());
    StartDetachedProc() = std::move(AProc);
    return previous;
}

TOpenFolderAppProc SetExploreFolderAppProc(TOpenFolderAppProc AProc)
{
    TOpenFolderAppProc previous = std::move(FolderAppProc());
    FolderAppProc() = std::move(AProc);
    return previous;
}

int PendingFolderAppLaunches()
{
    return FolderAppLaunches() ? FolderAppLaunches()->Workers.PendingCount() : 0;
}

TExploreErrorProc SetExploreErrorProc(TExploreErrorProc AProc)
{
    TExploreErrorProc previous = std::move(ErrorProc());
    ErrorProc() = std::move(AProc);
    return previous;
}

QDBusMessage FileManagerCall(const QString& AMethod, const std::vector<std::string>& APaths)
{
    QStringList uris;
    for (const std::string& path : APaths)
        uris << LocalPathToFileUri(path);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(FileManagerService), QLatin1String(FileManagerPath),
                                       QLatin1String(FileManagerInterface), AMethod);
    call << uris << QString();
    return call;
}

void ShowItemInFileManager(const std::string& APath)
{
    ShowInFileManager(QStringLiteral("ShowItems"), APath, ContainingFolder(APath));
}
