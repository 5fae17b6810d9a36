#include "shell/FolderTree.h"

#include "core/DialogFolder.h"
#include "core/GnuGettext.h"
#include "core/StringUtils.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTimer>

#include <cstring>

namespace {

// What an item knows about its sub-folders.
enum TListing
{
    lsNotAsked,
    lsReading,
    lsRead
};

constexpr int PathRole = Qt::UserRole;
constexpr int ListingRole = Qt::UserRole + 1;

std::string PathOf(const QTreeWidgetItem* AItem)
{
    return AItem->data(0, PathRole).toByteArray().toStdString();
}

TListing ListingOf(const QTreeWidgetItem* AItem)
{
    return static_cast<TListing>(AItem->data(0, ListingRole).toInt());
}

// A folder's item: its name shown on one line, its path kept as bytes; the
// arrow shows until a listing says there is nothing below.
QTreeWidgetItem* NewFolderItem(const QString& AText, const std::string& APath, const QIcon& AIcon)
{
    auto* item = new QTreeWidgetItem(QStringList{AText});
    item->setData(0, PathRole, QByteArray::fromStdString(APath));
    item->setData(0, ListingRole, lsNotAsked);
    item->setIcon(0, AIcon);
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

// A line below a folder that is no folder: the reading under way, or why it
// failed. It cannot be chosen.
QTreeWidgetItem* NewNoteItem(const QString& AText)
{
    auto* item = new QTreeWidgetItem(QStringList{AText});
    item->setFlags(Qt::NoItemFlags);
    return item;
}

// The names of a path's folders below "/": "/a/b" gives "a", "b".
std::vector<std::string> PathParts(const std::string& APath)
{
    std::vector<std::string> parts;
    size_t start = 1;
    while (start < APath.size()) {
        size_t end = APath.find('/', start);
        if (end == std::string::npos)
            end = APath.size();
        if (end > start)
            parts.push_back(APath.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* AParent, const std::string& APath)
{
    for (int i = 0; i < AParent->childCount(); ++i)
        if ((AParent->child(i)->flags() & Qt::ItemIsEnabled) && PathOf(AParent->child(i)) == APath)
            return AParent->child(i);
    return nullptr;
}

} // namespace

TFolderTree::TFolderTree(QWidget* AParent)
    : QTreeWidget(AParent), FMounts(ReadMountTable()), FProbe(FQueue, {}, [](const std::string& APath) {
          return IsUsableDialogFolder(APath, ReadMountTable());
      })
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    header()->setStretchLastSection(true);

    FProbe.OnSubFolders = [this](const std::string& AFolder, std::vector<TSubFolderEntry> AFolders,
                                 int AError) { Listed(AFolder, std::move(AFolders), AError); };
    FProbe.OnAnswer = [this](TPathProbe::TKind AKind, const std::string&) {
        if (AKind == TPathProbe::pkFolderExists)
            StartFolderAnswered();
    };
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* AItem) { RequestListing(AItem); });

    QTreeWidgetItem* root =
        NewFolderItem(QStringLiteral("/"), "/", style()->standardIcon(QStyle::SP_DriveHDIcon));
    addTopLevelItem(root);
    root->setExpanded(true);
}

TFolderTree::~TFolderTree() = default;

void TFolderTree::StartAt(std::vector<std::string> ACandidates)
{
    FCandidates.clear();
    for (const std::string& candidate : ACandidates)
        if (!candidate.empty() && candidate.front() == '/')
            FCandidates.push_back(AbsoluteNormalPath(candidate, "/"));
    FStarted = false;
    FStartWaitOver = false;
    for (const std::string& candidate : FCandidates)
        FProbe.RequestFolderExists(TPathProbe::LaneFor(FMounts, candidate), candidate);
    QTimer::singleShot(StartFolderWaitMs, this, [this] { SettleStart(true); });
    SettleStart(false);
}

void TFolderTree::StartFolderAnswered()
{
    SettleStart(FStartWaitOver);
}

// The first candidate that is usable; one that has not answered is waited
// for until the wait is over, then passed over.
void TFolderTree::SettleStart(bool AWaitOver)
{
    FStartWaitOver = AWaitOver;
    if (FStarted)
        return;
    std::string chosen = "/";
    for (const std::string& candidate : FCandidates) {
        const TPathProbe::TFolderState state = FProbe.KnownFolderState(candidate);
        if (state == TPathProbe::fsExists) {
            chosen = candidate;
            break;
        }
        if (state == TPathProbe::fsUnknown && !AWaitOver)
            return;
    }
    FStarted = true;
    Reveal(chosen);
}

void TFolderTree::Reveal(const std::string& AFolder)
{
    FRevealTarget = AFolder;
    ContinueReveal();
}

// Walks down the target's path as far as the tree holds it: the target
// itself is selected; a folder of the path whose listing lacks the next
// part is selected instead; a folder not read yet is opened and the walk
// goes on when its listing comes.
void TFolderTree::ContinueReveal()
{
    if (FRevealTarget.empty() || topLevelItemCount() == 0)
        return;
    QTreeWidgetItem* item = topLevelItem(0);
    std::string path = "/";
    for (const std::string& part : PathParts(FRevealTarget)) {
        AppendPathComponent(path, part);
        QTreeWidgetItem* child = ChildNamed(item, path);
        if (child == nullptr) {
            if (ListingOf(item) == lsRead)
                break; // gone: the deepest folder that exists is chosen
            item->setExpanded(true);
            RequestListing(item);
            return;
        }
        item->setExpanded(true);
        item = child;
    }
    FRevealTarget.clear();
    SelectItem(item);
}

void TFolderTree::SelectItem(QTreeWidgetItem* AItem)
{
    setCurrentItem(AItem);
    scrollToItem(AItem);
}

void TFolderTree::UserChose()
{
    FRevealTarget.clear();
    FStarted = true;
}

void TFolderTree::mousePressEvent(QMouseEvent* AEvent)
{
    UserChose();
    QTreeWidget::mousePressEvent(AEvent);
}

void TFolderTree::keyPressEvent(QKeyEvent* AEvent)
{
    UserChose();
    QTreeWidget::keyPressEvent(AEvent);
}

void TFolderTree::RequestListing(QTreeWidgetItem* AItem)
{
    if (ListingOf(AItem) != lsNotAsked)
        return;
    AItem->setData(0, ListingRole, lsReading);
    AItem->addChild(NewNoteItem(_("Reading…")));
    const std::string folder = PathOf(AItem);
    FProbe.RequestSubFolders(TPathProbe::LaneFor(FMounts, folder), folder);
}

void TFolderTree::Listed(const std::string& AFolder, std::vector<TSubFolderEntry> AFolders, int AError)
{
    QTreeWidgetItem* item = ItemOf(AFolder);
    if (item == nullptr || ListingOf(item) != lsReading)
        return;
    item->setData(0, ListingRole, lsRead);
    qDeleteAll(item->takeChildren());
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon linkIcon = style()->standardIcon(QStyle::SP_DirLinkIcon);
    QList<QTreeWidgetItem*> children;
    children.reserve(qsizetype(AFolders.size()));
    for (const TSubFolderEntry& entry : AFolders)
        children << NewFolderItem(OneLineText(entry.Name), JoinPath(AFolder, entry.Name),
                                  entry.IsLink ? linkIcon : folderIcon);
    // What was read before a failure is shown, and the failure below it.
    if (AError != 0)
        children << NewNoteItem(QString::fromLocal8Bit(std::strerror(AError)));
    item->addChildren(children);
    if (children.isEmpty())
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    ContinueReveal();
}

std::string TFolderTree::CurrentFolder() const
{
    const QTreeWidgetItem* item = currentItem();
    return item == nullptr || !(item->flags() & Qt::ItemIsEnabled) ? std::string() : PathOf(item);
}

QTreeWidgetItem* TFolderTree::ItemOf(const std::string& AFolder) const
{
    if (topLevelItemCount() == 0 || AFolder.empty() || AFolder.front() != '/')
        return nullptr;
    QTreeWidgetItem* item = topLevelItem(0);
    std::string path = "/";
    for (const std::string& part : PathParts(AFolder)) {
        AppendPathComponent(path, part);
        item = ChildNamed(item, path);
        if (item == nullptr)
            return nullptr;
    }
    return item;
}
