#include "app/PathBarController.h"

#include "controls/PathBarFolders.h"
#include "controls/PathBarMenus.h"
#include "controls/PathMenu.h"
#include "controls/ScrollPopup.h"
#include "controls/gwPathViewer.h"
#include "core/QxFileUtils.h"
#include "core/StringUtils.h"

#include <QFile>
#include <QWidget>

namespace {

// Lines a path popup shows before it scrolls.
constexpr int PathPopupLines = 18;

// A path as a menu line: decoded, control characters visible, "&" literal.
QString MenuCaption(const std::string& APath)
{
    QString text = OneLineText(APath);
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

} // namespace

std::string TPathBarHost::CurrentDir() const
{
    return GetCurrentDir();
}

void TPathBarHostFunctions::ShowPath(const std::string& APath, bool ARescan)
{
    if (OnShowPath)
        OnShowPath(APath, ARescan);
}

void TPathBarHostFunctions::ShowHomeView()
{
    if (OnShowHomeView)
        OnShowHomeView();
}

std::string TPathBarHostFunctions::LastScanDir() const
{
    return OnLastScanDir ? OnLastScanDir() : std::string();
}

std::vector<std::string> TPathBarHostFunctions::HomeItemPaths() const
{
    return OnHomeItemPaths ? OnHomeItemPaths() : std::vector<std::string>();
}

QIcon TPathBarHostFunctions::HomeMenuIcon(const std::string& APath) const
{
    return OnHomeMenuIcon ? OnHomeMenuIcon(APath) : QIcon();
}

QIcon TPathBarHostFunctions::HomeImage() const
{
    return OnHomeImage ? OnHomeImage() : QIcon();
}

TPathBarController::TPathBarController(TgwPathViewer* ABar, TPathBarHost& AHost, TGuiThreadQueue& AQueue,
                                       QWidget* AWindow, TPathProbe::TFolderLister AFolderLister)
    : QObject(AWindow), FBar(ABar), FHost(AHost), FWindow(AWindow),
      FProbe(std::make_unique<TPathProbe>(AQueue, TPathProbe::TSpaceReader(), TPathProbe::TFolderTest(),
                                          std::move(AFolderLister)))
{
    FProbe->OnSubFolders = [this](const std::string& AFolder, std::vector<TSubFolderEntry> AFolders, int) {
        // A folder that could not be read shows what was read (possibly nothing).
        SubFoldersListed(AFolder, std::move(AFolders));
    };
    ABar->SetButton(false);
    ABar->SetDropDown(false);
    ABar->AutoPopup = false;
    ABar->HasSubItems = true;
    ABar->SetImage(FHost.HomeImage());
    ABar->OnPathClick = [this](TgwPathViewer*, int APathIdx) { gwPathViewer1PathClick(APathIdx); };
    ABar->OnPathEdit = [this](TgwPathViewer*, QLineEdit* AEdit, std::string& APath) {
        gwPathViewer1PathEdit(AEdit, APath);
    };
    ABar->OnEditedPath = [this](TgwPathViewer*, std::string& APath) { gwPathViewer1EditedPath(APath); };
    ABar->OnCustomPopup = [this](TgwPathViewer*, const std::string& APath, int AOffset, int AIndex, int X,
                                 int Y) { gwPathViewer1CustomPopup(APath, AOffset, AIndex, X, Y); };
    SetShownPath(std::string());
}

TPathBarController::~TPathBarController()
{
    // Listings still running report nothing from here on, and a bar waiting
    // for one goes back to idle.
    FProbe->OnSubFolders = nullptr;
    FProbe.reset();
    if (FBar && FWait)
        FBar->EndHeldPopup(FWait);
    // The bar may outlive the controller for a moment while the window goes.
    if (FBar) {
        FBar->OnPathClick = nullptr;
        FBar->OnPathEdit = nullptr;
        FBar->OnEditedPath = nullptr;
        FBar->OnCustomPopup = nullptr;
    }
    // Menus still alive are children and go with the controller; none may
    // call back into it meanwhile.
    for (TScrollPopupMenu* menu : findChildren<TScrollPopupMenu*>(Qt::FindDirectChildrenOnly)) {
        menu->OnClose = nullptr;
        menu->OnItemClick = nullptr;
    }
}

void TPathBarController::SetShownPath(const std::string& AFolder)
{
    FShownPath = AFolder;
    if (FBar)
        FBar->SetPathParts(PathBarPartsOfFolder(AFolder, PathBarHomeLabel()), AFolder);
}

void TPathBarController::Retranslate()
{
    SetShownPath(std::string(FShownPath));
}

void TPathBarController::gwPathViewer1PathClick(int PathIdx)
{
    if (!FBar)
        return;
    if (PathIdx == 0) {
        FHost.ShowHomeView();
        return;
    }
    const std::string folder = PathBarFolderOfPart(FBar->PathParts(), PathIdx);
    if (!folder.empty())
        FHost.ShowPath(folder, false);
}

void TPathBarController::gwPathViewer1PathEdit(QLineEdit*, std::string& APath)
{
    APath = FHost.LastScanDir();
}

void TPathBarController::gwPathViewer1EditedPath(std::string& APath)
{
    // Typed like a command-line argument: relative to the current folder,
    // then made normal. An empty text (or no current folder) shows nothing.
    const std::string folder = AbsoluteNormalPath(APath, FHost.CurrentDir());
    if (!folder.empty())
        FHost.ShowPath(folder, false);
}

TScrollPopupMenu* TPathBarController::NewPopupMenu()
{
    // A popup of many lines still being measured would show over this one.
    if (FPopupMenu && FPopupMenu->Form() && !FPopupMenu->Form()->isVisible())
        FPopupMenu->Release();
    auto* menu = new TScrollPopupMenu(this);
    FPopupMenu = menu;
    menu->OnClose = [this](TScrollPopupMenu* ASender) { PathPopupClose(ASender); };
    menu->SetPopupForm(FWindow);
    menu->SetPopupMode(pmCustom);
    menu->SetPopupCount(PathPopupLines);
    menu->OnItemClick = [this](QAction* AItem) { PathViewerPopupClick(AItem); };
    return menu;
}

void TPathBarController::gwPathViewer1CustomPopup(const std::string&, int Offset, int Index, int X, int Y)
{
    if (!FBar)
        return;
    if (Index >= 1) {
        // The base folder follows from the part's index, whatever the home
        // label reads in the current language. Its sub-folders are listed
        // off the GUI thread while the bar waits; only the latest wait counts.
        const std::string folder = PathBarFolderOfPart(FBar->PathParts(), Index);
        if (folder.empty())
            return;
        const unsigned wait = FBar->HoldPopup();
        if (!wait)
            return; // no arrow of the bar is opening a popup
        FWaitFolder = folder;
        FWait = wait;
        FWaitPos = QPoint(X, Y);
        // Each folder is its own lane: the text of a path cannot tell,
        // without touching the disk, which mount a link in it leads to, and
        // a listing stuck on a dead mount must hold up no other folder.
        FProbe->RequestSubFolders(folder, folder);
        return;
    }
    TScrollPopupMenu* menu = NewPopupMenu();
    if (Index < 0) {
        // The back arrow: the leading parts that do not fit.
        AddHiddenPartMenuItems(*menu, FBar->PathParts(), Offset);
    } else {
        for (const std::string& path : FHost.HomeItemPaths())
            AddHomeMenuItem(path);
    }
    if (menu->Count() == 0) {
        // No home items, no hidden parts: nothing to show.
        delete menu;
        return;
    }
    menu->Popup(X, Y);
}

void TPathBarController::AddHomeMenuItem(const std::string& Path)
{
    auto* item = new TPathMenuItem(MenuCaption(Path));
    item->SetPath(Path);
    item->setIcon(FHost.HomeMenuIcon(Path));
    FPopupMenu->AddItem(item);
}

void TPathBarController::SubFoldersListed(const std::string& AFolder, std::vector<TSubFolderEntry> AFolders)
{
    // An answer nobody waits for any more (the user went elsewhere, or a
    // later arrow was clicked) is dropped.
    if (!FBar || !FWait || AFolder != FWaitFolder || FBar->HeldPopup() != FWait)
        return;
    const unsigned wait = FWait;
    FWait = 0;
    FWaitFolder.clear();
    // The bar goes back to idle first, as after any popup.
    FBar->EndHeldPopup(wait);
    if (AFolders.empty())
        return; // a folder that cannot be listed, or holds no folder
    TScrollPopupMenu* menu = NewPopupMenu();
    ::AddSubFolderMenuItems(*menu, AFolder, std::move(AFolders));
    menu->Popup(FWaitPos.x(), FWaitPos.y());
}

void TPathBarController::PathViewerPopupClick(QAction* Sender)
{
    const auto* item = qobject_cast<TPathMenuItem*>(Sender);
    if (!item)
        return;
    // Copied: showing a folder may free the menu and its items.
    const std::string path = item->Path();
    if (path.empty())
        FHost.ShowHomeView();
    else
        FHost.ShowPath(path, false);
}

void TPathBarController::PathPopupClose(TScrollPopupMenu* Sender)
{
    if (Sender)
        Sender->Release();
}
