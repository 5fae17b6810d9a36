/*
 * Turns one or more paths into a context-menu model, shows it as a QMenu and runs the chosen
 * command. Facts come in two stages: ReadContextMenuFacts does the file-system reads (the item's
 * kind, and its applications or content type), then CompleteContextMenuFacts adds the applications
 * for that content type and whether the file manager can show properties. BuildContextMenuModel
 * turns those facts into entries. FillContextMenu tags each action with the entry's indices, so
 * ContextMenuEntryOfAction can map a triggered action back to its entry for RunContextMenuCommand.
 * The file manager's properties answer is cached in file-level state, asked at most once, and used
 * on the GUI thread only.
 */
#include "shell/ShellContextMenu.h"

#include "core/GnuGettext.h"
#include "shell/GioApplications.h"
#include "shell/MessageText.h"
#include "shell/ShellBrowseForFolder.h"
#include "shell/ShellOpenFile.h"
#include "shell/SessionBus.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

// The kind of a path: links followed; a dangling link is a file.
TContextMenuItemKind KindOf(const std::string& APath)
{
    // stat follows links, so a link to a folder counts as a Folder; when stat fails but lstat
    // succeeds, the link itself exists but dangles, so it is a File; only when both fail is the
    // item Missing.
    struct stat st;
    if (::stat(APath.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? TContextMenuItemKind::Folder : TContextMenuItemKind::File;
    return ::lstat(APath.c_str(), &st) == 0 ? TContextMenuItemKind::File : TContextMenuItemKind::Missing;
}

// The cached answer of the session bus: does it have (or can it start) a
// file manager? Asked once, without waiting; GUI thread only.
enum class TBusAnswer
{
    NotAsked,
    Asking,
    Yes,
    No
};
// Moves NotAsked to Asking to Yes or No and never back, so the bus is asked at most once per
// process.
TBusAnswer PropertiesAnswer = TBusAnswer::NotAsked;
// Callbacks that wait for the answer; each runs once, when PropertiesKnown settles it.
std::vector<std::function<void()>> PropertiesWaiters;

void PropertiesKnown(bool AYes)
{
    // A later answer is ignored once one is settled: after a first "yes", the second watcher's
    // reply lands here and changes nothing.
    if (PropertiesAnswer == TBusAnswer::Yes || PropertiesAnswer == TBusAnswer::No)
        return;
    PropertiesAnswer = AYes ? TBusAnswer::Yes : TBusAnswer::No;
    // The list is taken out before the calls; a waiter that asks again sees Yes or No and returns
    // without adding itself.
    std::vector<std::function<void()>> waiters;
    waiters.swap(PropertiesWaiters);
    for (const auto& waiter : waiters)
        waiter();
}

// A bus that does not answer within this is taken to have no file manager.
constexpr int BusCallTimeoutMs = 500;

// Sets Asking before anything else, so that FileManagerHasPropertiesCached does not start a second
// ask meanwhile. It passes itself to SessionBusState, which runs it again when a first connect
// still in progress ends.
void AskBusForFileManager()
{
    PropertiesAnswer = TBusAnswer::Asking;
    // The first connect runs on a worker; the question waits for its end.
    const TSessionBusState state = SessionBusState(AskBusForFileManager);
    // The state stays Asking; the callback given above resumes the question once the connect is
    // done.
    if (state == TSessionBusState::Connecting)
        return;
    if (state == TSessionBusState::Absent) {
        PropertiesKnown(false);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QLatin1String(FileManagerService);
    // Both lists are asked at once; the first "yes" or the second "no" decides.
    auto answers = std::make_shared<int>(0);
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
        // NameHasOwner takes the service name; ListActivatableNames takes no argument and returns
        // every activatable name.
        if (QLatin1String(method) == QLatin1String("NameHasOwner"))
            call << service;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, BusCallTimeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [answers, service](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            bool yes = false;
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                const QVariant value = reply.arguments().first();
                // NameHasOwner answers with a bool, ListActivatableNames with a string list that
                // must contain the service. An error, a timeout or an empty reply leaves yes
                // false. Example: NameHasOwner says false (answers becomes 1), then the list
                // contains the service, so the answer is settled as true; if both say no, the
                // second makes answers 2 and settles false.
                yes = value.typeId() == QMetaType::Bool ? value.toBool() : value.toStringList().contains(service);
            }
            if (yes || ++*answers == 2)
                PropertiesKnown(yes);
        });
    }
}

TContextMenuEntry Entry(TContextMenuCommand ACommand, const QString& ACaption, const QString& AHint,
                        const QString& AIcon = QString())
{
    TContextMenuEntry entry;
    entry.Command = ACommand;
    entry.Caption = ACaption;
    entry.Hint = AHint;
    entry.IconName = AIcon;
    return entry;
}

TContextMenuEntry SeparatorEntry()
{
    return TContextMenuEntry();
}

// Turns the path's bytes into text with Qt's file-name decoding, for captions and the clipboard.
QString DisplayPath(const std::string& APath)
{
    return QFile::decodeName(QByteArray::fromStdString(APath));
}

void ShowErrorBox(const QString& AMessage)
{
    ShowErrorMessageBox(QApplication::activeWindow(), AMessage);
}

// The file manager's properties dialog for the items.
bool ShowProperties(const std::vector<std::string>& APaths)
{
    // Only an already connected bus is used, with no waiting. send queues the call without a
    // reply, so true means only that it was queued.
    if (SessionBusState() != TSessionBusState::Connected)
        return false;
    return QDBusConnection::sessionBus().send(FileManagerCall(QStringLiteral("ShowItemProperties"), APaths));
}

// Opens a file through the caller's opener, else here.
bool OpenFile(const std::string& AAppId, const std::string& APath, const TContextMenuHandlers& AHandlers,
              const std::function<void(const QString&)>& AShowError)
{
    // With a caller's opener the open counts as done; its result is not reported back.
    if (!AHandlers.OnOpenFile)
        return ShellOpenFileWith(AAppId, APath, AShowError);
    AHandlers.OnOpenFile(AAppId, APath);
    return true;
}

} // namespace

// Returns a settled answer at once. Otherwise AOnKnown is queued before asking, so a bus found
// absent during this call runs it right away. While the question is still out, the result is
// false.
bool FileManagerHasPropertiesCached(std::function<void()> AOnKnown)
{
    if (PropertiesAnswer == TBusAnswer::Yes)
        return true;
    if (PropertiesAnswer == TBusAnswer::No)
        return false;
    if (AOnKnown)
        PropertiesWaiters.push_back(std::move(AOnKnown));
    if (PropertiesAnswer == TBusAnswer::NotAsked)
        AskBusForFileManager();
    return PropertiesAnswer == TBusAnswer::Yes;
}

TContextMenuReadFacts ReadContextMenuFacts(const std::vector<std::string>& APaths,
                                           TContextMenuItemKind AKnownKind, const TContextMenuSources& ASources)
{
    TContextMenuReadFacts facts;
    if (APaths.empty())
        return facts;
    // A kind the caller already knows spares the stat.
    facts.Kind = AKnownKind != TContextMenuItemKind::Unknown ? AKnownKind : KindOf(APaths.front());
    // Only a single file gets applications. A given source supplies them directly; otherwise only
    // the content type is read here, and the applications are looked up in
    // CompleteContextMenuFacts.
    if (APaths.size() == 1 && facts.Kind == TContextMenuItemKind::File) {
        if (ASources.Applications) {
            facts.Applications = ASources.Applications(APaths.front());
            facts.ApplicationsKnown = true;
        } else {
            facts.ContentType = ContentTypeOfFile(APaths.front());
        }
    }
    return facts;
}

TContextMenuFacts CompleteContextMenuFacts(const std::vector<std::string>& APaths,
                                           const TContextMenuReadFacts& ARead, const TContextMenuSources& ASources)
{
    TContextMenuFacts facts;
    facts.Kind = ARead.Kind;
    // Applications already read are kept; otherwise a single file's content type is resolved now,
    // so ApplicationsKnown ends true for every single file.
    if (ARead.ApplicationsKnown) {
        facts.ApplicationsKnown = true;
        facts.Applications = ARead.Applications;
    } else if (APaths.size() == 1 && ARead.Kind == TContextMenuItemKind::File) {
        facts.ApplicationsKnown = true;
        facts.Applications = ApplicationsForContentType(ARead.ContentType);
    }
    // A given source overrides the cached bus answer. The cached call passes no callback, so it
    // may say false while the bus is still being asked.
    facts.FileManagerHasProperties =
        ASources.FileManagerHasProperties ? ASources.FileManagerHasProperties() : FileManagerHasPropertiesCached();
    return facts;
}

TContextMenuModel BuildContextMenuModel(const std::vector<std::string>& APaths, bool AAllowRename,
                                        const TContextMenuSources& ASources)
{
    // Does both fact stages and the build in one call, with the kind looked up from the file
    // system.
    return BuildContextMenuModel(
        APaths, AAllowRename,
        CompleteContextMenuFacts(APaths, ReadContextMenuFacts(APaths, TContextMenuItemKind::Unknown, ASources),
                                 ASources));
}

TContextMenuModel BuildContextMenuModel(const std::vector<std::string>& APaths, bool AAllowRename,
                                        const TContextMenuFacts& AFacts)
{
    TContextMenuModel model;
    model.Paths = APaths;
    model.Kind = AFacts.Kind;
    if (APaths.empty())
        return model;
    auto& entries = model.Entries;
    const TContextMenuEntry copyPath = Entry(TContextMenuCommand::CopyPath, _("&Copy Path"),
                                             _("Copies the full path to the clipboard"), QStringLiteral("edit-copy"));
    // Unknown gives a Checking entry, Missing a "missing" entry; either way only Copy Path
    // follows.
    if (AFacts.Kind == TContextMenuItemKind::Unknown || AFacts.Kind == TContextMenuItemKind::Missing) {
        // Nothing acts on an item that is not known to be there.
        if (AFacts.Kind == TContextMenuItemKind::Unknown)
            entries.push_back(Entry(TContextMenuCommand::Checking, _("Checking\u2026"),
                                    _("The item is being looked up")));
        else
            entries.push_back(Entry(TContextMenuCommand::Missing,
                                    _("\"%1\" is missing").arg(NameInSentence(DisplayPath(APaths.front()))),
                                    _("The item no longer exists")));
        entries.push_back(SeparatorEntry());
        entries.push_back(copyPath);
        return model;
    }
    const bool single = APaths.size() == 1;
    const bool singleFile = single && AFacts.Kind == TContextMenuItemKind::File;

    if (single) {
        entries.push_back(Entry(TContextMenuCommand::Open, _("&Open"),
                                singleFile ? _("Opens the file with its default application")
                                           : _("Opens the folder in the file manager"),
                                QStringLiteral("document-open")));
    }
    // Open With is shown while the applications are still unknown, with a Checking placeholder, or
    // when there are some; it is left out when the applications are known and there are none.
    if (singleFile && (!AFacts.ApplicationsKnown || !AFacts.Applications.empty())) {
        TContextMenuEntry openWith = Entry(TContextMenuCommand::OpenWith, _("Open &With"),
                                           _("Opens the file with another application"));
        if (!AFacts.ApplicationsKnown)
            openWith.SubEntries.push_back(Entry(TContextMenuCommand::Checking, _("Checking\u2026"),
                                                _("The applications for the file are being looked up")));
        for (const TGioApplication& app : AFacts.Applications) {
            TContextMenuEntry sub = Entry(TContextMenuCommand::OpenWith, QString::fromUtf8(app.Name),
                                          _("Opens the file with %1").arg(QString::fromUtf8(app.Name)),
                                          QFile::decodeName(QByteArray::fromStdString(app.IconName)));
            // The app id is what RunContextMenuCommand uses to pick the application.
            sub.AppId = app.Id;
            openWith.SubEntries.push_back(std::move(sub));
        }
        entries.push_back(std::move(openWith));
    }
    entries.push_back(Entry(TContextMenuCommand::ShowInFileManager, _("Show in &File Manager"),
                            _("Shows the item in the file manager"), QStringLiteral("system-file-manager")));
    entries.push_back(copyPath);
    entries.push_back(SeparatorEntry());
    entries.push_back(Entry(TContextMenuCommand::MoveToTrash, _("Move to &Trash"),
                            _("Moves the item to the trash"), QStringLiteral("user-trash")));
    entries.push_back(Entry(TContextMenuCommand::DeletePermanently, _("&Delete Permanently"),
                            _("Deletes the item for good; it cannot be restored"),
                            QStringLiteral("edit-delete")));
    // Renaming is offered only for one item, and only when the caller allows it.
    if (AAllowRename && single)
        entries.push_back(Entry(TContextMenuCommand::Rename, _("&Rename"), _("Renames the item")));
    // Properties depends on the file manager answer, behind its own separator.
    if (AFacts.FileManagerHasProperties) {
        entries.push_back(SeparatorEntry());
        entries.push_back(Entry(TContextMenuCommand::Properties, _("P&roperties"),
                                _("Shows the item's properties in the file manager"),
                                QStringLiteral("document-properties")));
    }
    return model;
}

bool RunContextMenuCommand(const TContextMenuModel& AModel, const TContextMenuEntry& AEntry,
                           const TContextMenuHandlers& AHandlers, bool& ARenameChosen)
{
    // Cleared first, so that every return except Rename's leaves it false.
    ARenameChosen = false;
    if (AModel.Paths.empty())
        return false;
    const std::string& first = AModel.Paths.front();
    // Errors go to the caller's handler when there is one, else to an error box over the active
    // window.
    const auto showError =
        AHandlers.OnError ? AHandlers.OnError : std::function<void(const QString&)>(ShowErrorBox);
    switch (AEntry.Command) {
    case TContextMenuCommand::Open:
        if (AModel.Kind == TContextMenuItemKind::Folder) {
            ExploreFolder(first, true);
            return true;
        }
        // Unknown and Missing items are not opened.
        if (AModel.Kind != TContextMenuItemKind::File)
            return false;
        // An empty app id means the file's default application.
        return OpenFile(std::string(), first, AHandlers, showError);
    case TContextMenuCommand::OpenWith:
        if (AEntry.AppId.empty())
            return false;
        return OpenFile(AEntry.AppId, first, AHandlers, showError);
    case TContextMenuCommand::ShowInFileManager:
        ShowItemInFileManager(first);
        return true;
    case TContextMenuCommand::CopyPath: {
        // One line per path, in the model's order.
        QStringList lines;
        for (const std::string& path : AModel.Paths)
            lines << DisplayPath(path);
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
        return true;
    }
    case TContextMenuCommand::MoveToTrash:
    case TContextMenuCommand::DeletePermanently:
        // Without a delete handler, trash and delete do nothing and report false.
        if (!AHandlers.OnDelete)
            return false;
        AHandlers.OnDelete(AModel.Paths, AEntry.Command == TContextMenuCommand::DeletePermanently);
        return true;
    case TContextMenuCommand::Properties:
        return ShowProperties(AModel.Paths);
    case TContextMenuCommand::Rename:
        // The rename itself is the caller's job; only the flag says it was chosen.
        ARenameChosen = true;
        return true;
    case TContextMenuCommand::Checking:
    case TContextMenuCommand::Missing:
    case TContextMenuCommand::Separator:
        break;
    }
    return false;
}

void FillContextMenu(QMenu* AMenu, const TContextMenuModel& AModel)
{
    AMenu->clear();
    // The generic lambda receives itself as ASelf so that it can recurse. Each action's data is
    // {parent index, index}: -1 for a top-level entry, otherwise the index of the entry that
    // opened the submenu.
    auto addEntries = [&](QMenu* ATarget, const std::vector<TContextMenuEntry>& AEntries, int AParentIndex,
                          auto& ASelf) -> void {
        for (int i = 0; i < static_cast<int>(AEntries.size()); ++i) {
            const TContextMenuEntry& entry = AEntries[static_cast<size_t>(i)];
            if (entry.Command == TContextMenuCommand::Separator) {
                ATarget->addSeparator();
                continue;
            }
            // An icon name starting with '/' is loaded as a file, any other as a theme icon name.
            const QIcon icon = entry.IconName.isEmpty() ? QIcon()
                               : entry.IconName.startsWith(QLatin1Char('/'))
                                   ? QIcon(entry.IconName)
                                   : QIcon::fromTheme(entry.IconName);
            if (!entry.SubEntries.empty()) {
                QMenu* sub = ATarget->addMenu(icon, entry.Caption);
                // A submenu's hint sits on its menu action; that action has no index data, so it
                // maps to no entry.
                sub->menuAction()->setStatusTip(entry.Hint);
                ASelf(sub, entry.SubEntries, i, ASelf);
                continue;
            }
            QAction* action = ATarget->addAction(icon, entry.Caption);
            action->setStatusTip(entry.Hint);
            action->setData(QList<QVariant>{AParentIndex, i});
            // Checking and missing entries only inform.
            action->setEnabled(entry.Command != TContextMenuCommand::Checking &&
                               entry.Command != TContextMenuCommand::Missing);
        }
    };
    addEntries(AMenu, AModel.Entries, -1, addEntries);
}

QMenu* CreateContextMenu(const TContextMenuModel& AModel, QWidget* AParent,
                         const TContextMenuHandlers& AHandlers)
{
    auto* menu = new QMenu(AParent);
    FillContextMenu(menu, AModel);
    // Hovering passes the action's hint; hiding the menu passes an empty string to clear it.
    if (AHandlers.OnHint) {
        const auto onHint = AHandlers.OnHint;
        QObject::connect(menu, &QMenu::hovered, menu,
                         [onHint](QAction* AAction) { onHint(AAction->statusTip()); });
        QObject::connect(menu, &QMenu::aboutToHide, menu, [onHint] { onHint(QString()); });
    }
    return menu;
}

// Reverses FillContextMenu's tagging. Separators and submenu actions have no two-item data and
// give null, as do indices out of range for the model given. Example: {2, 0} is the first
// sub-entry of the third top-level entry.
const TContextMenuEntry* ContextMenuEntryOfAction(const TContextMenuModel& AModel, const QAction* AAction)
{
    if (!AAction)
        return nullptr;
    const QList<QVariant> index = AAction->data().toList();
    if (index.size() != 2)
        return nullptr;
    const int parent = index[0].toInt();
    const int item = index[1].toInt();
    const std::vector<TContextMenuEntry>* list = &AModel.Entries;
    if (parent >= 0) {
        if (parent >= static_cast<int>(list->size()))
            return nullptr;
        list = &(*list)[static_cast<size_t>(parent)].SubEntries;
    }
    if (item < 0 || item >= static_cast<int>(list->size()))
        return nullptr;
    return &(*list)[static_cast<size_t>(item)];
}
