#include "shell/ShellContextMenu.h"

#include "core/GnuGettext.h"
#include "shell/GioApplications.h"
#include "shell/ShellBrowseForFolder.h"
#include "shell/ShellOpenFile.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace {

bool Exists(const std::string& APath)
{
    struct stat st;
    return ::lstat(APath.c_str(), &st) == 0;
}

bool IsFolder(const std::string& APath)
{
    struct stat st;
    return ::stat(APath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileManagerHasPropertiesOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QLatin1String(FileManagerService);
    if (bus.interface()->isServiceRegistered(service))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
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

QString DisplayPath(const std::string& APath)
{
    return QFile::decodeName(QByteArray::fromStdString(APath));
}

void ShowErrorBox(const QString& AMessage)
{
    QMessageBox::critical(QApplication::activeWindow(), _("Error"), AMessage);
}

// The file manager's properties dialog for the items.
bool ShowProperties(const std::vector<std::string>& APaths)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    return bus.send(FileManagerCall(QStringLiteral("ShowItemProperties"), APaths));
}

} // namespace

std::vector<std::string> ExpandContextMenuPath(const std::string& APath)
{
    if (APath.empty())
        return {};
    if (Exists(APath))
        return {APath};
    const size_t slash = APath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : APath.substr(0, slash + 1);
    const std::string pattern = slash == std::string::npos ? APath : APath.substr(slash + 1);
    if (pattern.find_first_of("*?") == std::string::npos)
        return {};
    std::vector<std::string> matches;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
            matches.push_back(folder + name);
    }
    ::closedir(dir);
    std::sort(matches.begin(), matches.end());
    return matches;
}

TContextMenuModel BuildContextMenuModel(const std::vector<std::string>& APaths, bool AAllowRename,
                                        const TContextMenuSources& ASources)
{
    TContextMenuModel model;
    model.Paths = APaths;
    if (APaths.empty())
        return model;
    const bool single = APaths.size() == 1;
    const bool singleFile = single && !IsFolder(APaths.front());
    auto& entries = model.Entries;

    if (single) {
        entries.push_back(Entry(TContextMenuCommand::Open, _("&Open"),
                                singleFile ? _("Opens the file with its default application")
                                           : _("Opens the folder in the file manager"),
                                QStringLiteral("document-open")));
    }
    if (singleFile) {
        const auto apps = ASources.Applications ? ASources.Applications(APaths.front())
                                                : ApplicationsForFile(APaths.front());
        if (!apps.empty()) {
            TContextMenuEntry openWith = Entry(TContextMenuCommand::OpenWith, _("Open &With"),
                                               _("Opens the file with another application"));
            for (const TGioApplication& app : apps) {
                TContextMenuEntry sub = Entry(TContextMenuCommand::OpenWith, QString::fromUtf8(app.Name),
                                              _("Opens the file with %1").arg(QString::fromUtf8(app.Name)),
                                              QFile::decodeName(QByteArray::fromStdString(app.IconName)));
                sub.AppId = app.Id;
                openWith.SubEntries.push_back(std::move(sub));
            }
            entries.push_back(std::move(openWith));
        }
    }
    entries.push_back(Entry(TContextMenuCommand::ShowInFileManager, _("Show in &File Manager"),
                            _("Shows the item in the file manager"), QStringLiteral("system-file-manager")));
    entries.push_back(Entry(TContextMenuCommand::CopyPath, _("&Copy Path"),
                            _("Copies the full path to the clipboard"), QStringLiteral("edit-copy")));
    entries.push_back(SeparatorEntry());
    entries.push_back(Entry(TContextMenuCommand::MoveToTrash, _("Move to &Trash"),
                            _("Moves the item to the trash"), QStringLiteral("user-trash")));
    entries.push_back(Entry(TContextMenuCommand::DeletePermanently, _("&Delete Permanently"),
                            _("Deletes the item for good; it cannot be restored"),
                            QStringLiteral("edit-delete")));
    if (AAllowRename && single)
        entries.push_back(Entry(TContextMenuCommand::Rename, _("&Rename"), _("Renames the item")));
    const bool properties = ASources.FileManagerHasProperties ? ASources.FileManagerHasProperties()
                                                              : FileManagerHasPropertiesOnBus();
    if (properties) {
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
    ARenameChosen = false;
    if (AModel.Paths.empty())
        return false;
    const std::string& first = AModel.Paths.front();
    const auto showError =
        AHandlers.OnError ? AHandlers.OnError : std::function<void(const QString&)>(ShowErrorBox);
    switch (AEntry.Command) {
    case TContextMenuCommand::Open:
        if (IsFolder(first)) {
            ExploreFolder(first);
            return true;
        }
        return ShellOpenFile(first, showError);
    case TContextMenuCommand::OpenWith:
        if (AEntry.AppId.empty())
            return false;
        return ShellOpenFileWith(AEntry.AppId, first, showError);
    case TContextMenuCommand::ShowInFileManager:
        ShowItemInFileManager(first);
        return true;
    case TContextMenuCommand::CopyPath: {
        QStringList lines;
        for (const std::string& path : AModel.Paths)
            lines << DisplayPath(path);
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
        return true;
    }
    case TContextMenuCommand::MoveToTrash:
    case TContextMenuCommand::DeletePermanently:
        if (!AHandlers.OnDelete)
            return false;
        AHandlers.OnDelete(AModel.Paths, AEntry.Command == TContextMenuCommand::DeletePermanently);
        return true;
    case TContextMenuCommand::Properties:
        return ShowProperties(AModel.Paths);
    case TContextMenuCommand::Rename:
        ARenameChosen = true;
        return true;
    case TContextMenuCommand::Separator:
        break;
    }
    return false;
}

QMenu* CreateContextMenu(const TContextMenuModel& AModel, QWidget* AParent,
                         const TContextMenuHandlers& AHandlers)
{
    auto* menu = new QMenu(AParent);
    auto addEntries = [&](QMenu* AMenu, const std::vector<TContextMenuEntry>& AEntries, int AParentIndex,
                          auto& ASelf) -> void {
        for (int i = 0; i < static_cast<int>(AEntries.size()); ++i) {
            const TContextMenuEntry& entry = AEntries[static_cast<size_t>(i)];
            if (entry.Command == TContextMenuCommand::Separator) {
                AMenu->addSeparator();
                continue;
            }
            const QIcon icon = entry.IconName.isEmpty() ? QIcon()
                               : entry.IconName.startsWith(QLatin1Char('/'))
                                   ? QIcon(entry.IconName)
                                   : QIcon::fromTheme(entry.IconName);
            if (!entry.SubEntries.empty()) {
                QMenu* sub = AMenu->addMenu(icon, entry.Caption);
                sub->menuAction()->setStatusTip(entry.Hint);
                ASelf(sub, entry.SubEntries, i, ASelf);
                continue;
            }
            QAction* action = AMenu->addAction(icon, entry.Caption);
            action->setStatusTip(entry.Hint);
            action->setData(QList<QVariant>{AParentIndex, i});
        }
    };
    addEntries(menu, AModel.Entries, -1, addEntries);
    if (AHandlers.OnHint) {
        const auto onHint = AHandlers.OnHint;
        QObject::connect(menu, &QMenu::hovered, menu,
                         [onHint](QAction* AAction) { onHint(AAction->statusTip()); });
        QObject::connect(menu, &QMenu::aboutToHide, menu, [onHint] { onHint(QString()); });
    }
    return menu;
}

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

bool DisplayContextMenu(const std::string& APath, QWidget* AOwner, const QPoint& AScreenPoint,
                        bool AAllowRename, bool& ARenameChosen, const TContextMenuHandlers& AHandlers)
{
    ARenameChosen = false;
    const std::vector<std::string> paths = ExpandContextMenuPath(APath);
    if (paths.empty())
        return false;
    const TContextMenuModel model = BuildContextMenuModel(paths, AAllowRename);
    std::unique_ptr<QMenu> menu(CreateContextMenu(model, AOwner, AHandlers));
    const QAction* chosen = menu->exec(AScreenPoint);
    const TContextMenuEntry* entry = ContextMenuEntryOfAction(model, chosen);
    menu.reset();
    if (!entry)
        return true;
    return RunContextMenuCommand(model, *entry, AHandlers, ARenameChosen);
}
