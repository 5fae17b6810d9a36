#include "shell/FolderTree.h"

#include "core/DialogFolder.h"
#include "core/GnuGettext.h"
#include "core/StringUtils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

// What an item knows about its sub-folders.
enum TListing
{
    lsNotAsked,
    lsReading, // asked: "Reading…" shows below it
    lsFilling, // answered: its lines are being added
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

// Notes are no folders: they are never opened nor listed.
bool IsFolderItem(const QTreeWidgetItem* AItem)
{
    return AItem != nullptr && (AItem->flags() & Qt::ItemIsEnabled);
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
// failed. It cannot be chosen nor opened.
QTreeWidgetItem* NewNoteItem(const QString& AText)
{
    auto* item = new QTreeWidgetItem(QStringList{AText});
    item->setFlags(Qt::ItemNeverHasChildren);
    return item;
}

// The names of AFolder's folders below ABase (a folder holding it): "/a/b"
// below "/" gives "a", "b".
std::vector<std::string> PathParts(const std::string& AFolder, const std::string& ABase)
{
    std::vector<std::string> parts;
    size_t start = ABase.size();
    while (start < AFolder.size()) {
        size_t end = AFolder.find('/', start);
        if (end == std::string::npos)
            end = AFolder.size();
        if (end > start)
            parts.push_back(AFolder.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// AFolder is ABase or lies below it (both absolute and normal).
bool IsInFolder(const std::string& AFolder, const std::string& ABase)
{
    if (ABase == "/")
        return !AFolder.empty() && AFolder.front() == '/';
    return AFolder.compare(0, ABase.size(), ABase) == 0 &&
           (AFolder.size() == ABase.size() || AFolder[ABase.size()] == '/');
}

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* AParent, const std::string& APath)
{
    for (int i = 0; i < AParent->childCount(); ++i)
        if (IsFolderItem(AParent->child(i)) && PathOf(AParent->child(i)) == APath)
            return AParent->child(i);
    return nullptr;
}

// The home folder, absolute and normal; empty when it is "/" or not absolute.
std::string HomeFolder()
{
    const std::string home = QFile::encodeName(QDir::homePath()).toStdString();
    if (home.empty() || home.front() != '/')
        return {};
    std::string normal = AbsoluteNormalPath(home, "/");
    return normal == "/" ? std::string() : normal;
}

// The lines shown below AItem while it is open, counted up to ALimit + 1.
int LinesShownBelow(const QTreeWidgetItem* AItem, int ALimit)
{
    if (!AItem->isExpanded())
        return 0;
    int lines = AItem->childCount();
    for (int i = 0; i < AItem->childCount() && lines <= ALimit; ++i)
        lines += LinesShownBelow(AItem->child(i), ALimit - lines);
    return lines;
}

} // namespace

TFolderTree::TFolderTree(QWidget* AParent, TPathProbe::TFolderLister AFolderLister)
    : QTreeWidget(AParent), FMounts(ReadMountTable()), FHome(HomeFolder()),
      FProbe(
          FQueue, {}, [](const std::string& APath) { return IsUsableDialogFolder(APath, ReadMountTable()); },
          std::move(AFolderLister))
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
    FFillTimer.setSingleShot(true);
    FFillTimer.setInterval(0);
    connect(&FFillTimer, &QTimer::timeout, this, &TFolderTree::FillSome);
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* AItem) { RequestListing(AItem); });

    // The user's own folders first, nearer than from "/" down.
    if (!FHome.empty()) {
        FHomeItem = NewFolderItem(OneLineText(FHome), FHome, style()->standardIcon(QStyle::SP_DirHomeIcon));
        addTopLevelItem(FHomeItem);
    }
    FRootItem = NewFolderItem(QStringLiteral("/"), "/", style()->standardIcon(QStyle::SP_DriveHDIcon));
    addTopLevelItem(FRootItem);
    FRootItem->setExpanded(true);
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
// goes on when its listing has been added.
void TFolderTree::ContinueReveal()
{
    if (FRevealTarget.empty())
        return;
    std::string path;
    QTreeWidgetItem* item = BranchOf(FRevealTarget, path);
    for (const std::string& part : PathParts(FRevealTarget, path)) {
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
    FOpenAllTop = nullptr;
    FOpenAllLevel.clear();
}

void TFolderTree::mousePressEvent(QMouseEvent* AEvent)
{
    UserChose();
    QTreeWidget::mousePressEvent(AEvent);
}

void TFolderTree::keyPressEvent(QKeyEvent* AEvent)
{
    UserChose();
    // The view's own "*" opens every folder below at once, each asking for
    // its listing: on a folder of 50,000 that never ends.
    if (AEvent->key() == Qt::Key_Asterisk) {
        OpenAll(currentItem());
        AEvent->accept();
        return;
    }
    QTreeWidget::keyPressEvent(AEvent);
}

int TFolderTree::LinesInView() const
{
    int lineHeight = FRootItem != nullptr ? visualItemRect(FRootItem).height() : 0;
    if (lineHeight <= 0)
        lineHeight = fontMetrics().height();
    return std::max(1, viewport()->height() / std::max(1, lineHeight));
}

void TFolderTree::OpenAll(QTreeWidgetItem* AItem)
{
    if (!IsFolderItem(AItem))
        return;
    FOpenAllTop = AItem;
    OpenLevel({AItem});
}

void TFolderTree::OpenLevel(std::vector<QTreeWidgetItem*> ALevel)
{
    FOpenAllLevel = std::move(ALevel);
    for (QTreeWidgetItem* item : FOpenAllLevel)
        item->setExpanded(true); // asks for the listing when not read
    ContinueOpenAll();
}

// The next level is opened once the listings of this one have been added,
// and only while the lines opened below the first folder fit in the view:
// each folder of the next level is such a line, so the listings asked for
// never outnumber the lines the view has.
void TFolderTree::ContinueOpenAll()
{
    if (FOpenAllLevel.empty())
        return;
    for (const QTreeWidgetItem* item : FOpenAllLevel)
        if (ListingOf(item) != lsRead)
            return;
    const int lines = LinesInView();
    std::vector<QTreeWidgetItem*> next;
    if (LinesShownBelow(FOpenAllTop, lines) <= lines)
        for (const QTreeWidgetItem* item : FOpenAllLevel)
            for (int i = 0; i < item->childCount(); ++i)
                if (IsFolderItem(item->child(i)))
                    next.push_back(item->child(i));
    if (next.empty()) {
        FOpenAllTop = nullptr;
        FOpenAllLevel.clear();
        return;
    }
    OpenLevel(std::move(next));
}

void TFolderTree::RequestListing(QTreeWidgetItem* AItem)
{
    if (!IsFolderItem(AItem) || ListingOf(AItem) != lsNotAsked)
        return;
    AItem->setData(0, ListingRole, lsReading);
    AItem->addChild(NewNoteItem(_("Reading…")));
    const std::string folder = PathOf(AItem);
    FProbe.RequestSubFolders(TPathProbe::LaneFor(FMounts, folder), folder);
}

// Every item of the folder that waits for it (below the home item and below
// "/") takes the listing; the lines are added between events.
void TFolderTree::Listed(const std::string& AFolder, std::vector<TSubFolderEntry> AFolders, int AError)
{
    auto folders = std::make_shared<const std::vector<TSubFolderEntry>>(std::move(AFolders));
    std::string base;
    for (QTreeWidgetItem* top : {FHomeItem, FRootItem}) {
        if (top == nullptr || !IsInFolder(AFolder, PathOf(top)))
            continue;
        QTreeWidgetItem* item = ItemBelow(top, PathOf(top), AFolder);
        if (item == nullptr || ListingOf(item) != lsReading)
            continue;
        item->setData(0, ListingRole, lsFilling);
        FFills.push_back({item, folders, AError, 0});
    }
    if (!FFills.empty() && !FFillTimer.isActive())
        FillSome();
}

// One slice: the lines go in above the "Reading…" note, which stays until
// the folder is complete. The event loop runs before the next slice.
void TFolderTree::FillSome()
{
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon linkIcon = style()->standardIcon(QStyle::SP_DirLinkIcon);
    int room = FilledLinesPerSlice;
    while (room > 0 && !FFills.empty()) {
        TFill& fill = FFills.front();
        const std::string folder = PathOf(fill.Item);
        const size_t end = std::min(fill.Folders->size(), fill.Next + size_t(room));
        QList<QTreeWidgetItem*> children;
        children.reserve(qsizetype(end - fill.Next));
        for (; fill.Next < end; ++fill.Next) {
            const TSubFolderEntry& entry = (*fill.Folders)[fill.Next];
            children << NewFolderItem(OneLineText(entry.Name), JoinPath(folder, entry.Name),
                                      entry.IsLink ? linkIcon : folderIcon);
        }
        room -= int(children.size());
        fill.Item->insertChildren(fill.Item->childCount() - 1, children);
        if (fill.Next < fill.Folders->size())
            break;
        const TFill done = fill;
        FFills.pop_front();
        FillDone(done);
    }
    if (!FFills.empty())
        FFillTimer.start();
}

void TFolderTree::FillDone(const TFill& AFill)
{
    QTreeWidgetItem* item = AFill.Item;
    delete item->takeChild(item->childCount() - 1); // "Reading…"
    item->setData(0, ListingRole, lsRead);
    // What was read before a failure is shown, and the failure below it.
    if (AFill.Error != 0)
        item->addChild(NewNoteItem(QString::fromLocal8Bit(std::strerror(AFill.Error))));
    if (item->childCount() == 0)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    ContinueReveal();
    ContinueOpenAll();
}

std::string TFolderTree::CurrentFolder() const
{
    const QTreeWidgetItem* item = currentItem();
    return IsFolderItem(item) ? PathOf(item) : std::string();
}

QTreeWidgetItem* TFolderTree::BranchOf(const std::string& AFolder, std::string& ABase) const
{
    if (FHomeItem != nullptr && IsInFolder(AFolder, FHome)) {
        ABase = FHome;
        return FHomeItem;
    }
    ABase.assign(1, '/');
    return FRootItem;
}

QTreeWidgetItem* TFolderTree::ItemBelow(QTreeWidgetItem* ATop, const std::string& ABase,
                                        const std::string& AFolder) const
{
    QTreeWidgetItem* item = ATop;
    std::string path = ABase;
    for (const std::string& part : PathParts(AFolder, ABase)) {
        AppendPathComponent(path, part);
        item = ChildNamed(item, path);
        if (item == nullptr)
            return nullptr;
    }
    return item;
}

QTreeWidgetItem* TFolderTree::ItemOf(const std::string& AFolder) const
{
    if (AFolder.empty() || AFolder.front() != '/')
        return nullptr;
    if (FHomeItem != nullptr && IsInFolder(AFolder, FHome))
        if (QTreeWidgetItem* item = ItemBelow(FHomeItem, FHome, AFolder))
            return item;
    return ItemBelow(FRootItem, "/", AFolder);
}
