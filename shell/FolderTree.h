#pragma once

#include "core/GuiThreadQueue.h"
#include "core/MountTable.h"
#include "shell/PathProbe.h"

#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <memory>
#include <string>
#include <vector>

// The folders of the local file system as a tree to choose one of them: the
// home folder on top, then "/" with everything below it. A folder's
// sub-folders are listed on the worker of its mount when it is first opened,
// and the folder to start on is tested there too: nothing here touches a
// file system on the GUI thread, so a mount that stops answering leaves its
// branch unread ("Reading…") and the rest of the tree usable. Items hold the
// file system's bytes, so every folder can be chosen whatever its name.
//
// A listing of many sub-folders is added in slices between events, so the
// window answers while a folder of 100,000 fills. "*" opens the selected
// folder and then the folders below it level by level as their listings
// come, while what it opened fits in the view: no key asks for more listings
// than the view has lines.
//
// Threads: GUI thread. The listings and tests run on the workers of the
// tree's own probe; a worker still blocked when the tree goes is left behind.
// Folder items are never removed while the tree lives (only the notes below
// a folder are), so the fills and the "*" walk keep their items.
class TFolderTree : public QTreeWidget
{
    Q_OBJECT

public:
    // How long the start folder's test may take before it is passed over.
    static constexpr int StartFolderWaitMs = 1000;
    // Lines added per pass of the event loop while a listing fills in.
    static constexpr int FilledLinesPerSlice = 500;

    // AFolderLister reads a folder's sub-folders on a worker (empty:
    // ListSubFolders); tests and benches pass their own.
    explicit TFolderTree(QWidget* AParent = nullptr, TPathProbe::TFolderLister AFolderLister = {});
    ~TFolderTree() override;

    // Opens the tree down to the first of ACandidates that is an existing
    // folder (links followed) outside the pseudo file systems and answers
    // within StartFolderWaitMs, and selects it; "/" when none does.
    void StartAt(std::vector<std::string> ACandidates);
    // Opens the tree down to AFolder (absolute and normal) as the listings
    // come, and selects it, or the deepest folder of its path that exists:
    // below the home item when AFolder lies in the home folder. A click or
    // key of the user's meanwhile ends it.
    void Reveal(const std::string& AFolder);
    // True once the start folder is settled and shown (or the user chose).
    bool Started() const { return FStarted && FRevealTarget.empty(); }

    // The selected folder's path (bytes); empty when nothing is selected.
    std::string CurrentFolder() const;
    // The item of AFolder when the tree holds it (below the home item first),
    // else nullptr.
    QTreeWidgetItem* ItemOf(const std::string& AFolder) const;

    // Listings asked for and not answered yet.
    int PendingListings() const { return FProbe.PendingCount(); }
    // A listing is still being added to the tree.
    bool Filling() const { return !FFills.empty(); }
    // True while "*" is still opening folders.
    bool OpeningAll() const { return !FOpenAllLevel.empty(); }
    // The lines the view shows at once (at least 1).
    int LinesInView() const;

protected:
    // The user's own choice ends the opening of the start folder and of "*".
    void mousePressEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    // A listing being added to its folder's item, FilledLinesPerSlice lines
    // at a time.
    struct TFill
    {
        QTreeWidgetItem* Item;
        std::shared_ptr<const std::vector<TSubFolderEntry>> Folders;
        int Error;
        size_t Next;
    };

    void UserChose();
    void RequestListing(QTreeWidgetItem* AItem);
    void Listed(const std::string& AFolder, std::vector<TSubFolderEntry> AFolders, int AError);
    void FillSome();
    void FillDone(const TFill& AFill);
    void StartFolderAnswered();
    void SettleStart(bool AWaitOver);
    void ContinueReveal();
    void SelectItem(QTreeWidgetItem* AItem);
    void OpenAll(QTreeWidgetItem* AItem);
    void OpenLevel(std::vector<QTreeWidgetItem*> ALevel);
    void ContinueOpenAll();
    // The top item whose branch holds AFolder's item, and its path.
    QTreeWidgetItem* BranchOf(const std::string& AFolder, std::string& ABase) const;
    QTreeWidgetItem* ItemBelow(QTreeWidgetItem* ATop, const std::string& ABase,
                               const std::string& AFolder) const;

    std::vector<TMountEntry> FMounts;
    std::vector<std::string> FCandidates;
    bool FStarted = false;
    bool FStartWaitOver = false;
    std::string FRevealTarget;
    // The home folder's top item, above "/" (none when the home folder is
    // "/" or not an absolute path).
    std::string FHome;
    QTreeWidgetItem* FHomeItem = nullptr;
    QTreeWidgetItem* FRootItem = nullptr;
    std::deque<TFill> FFills;
    // Runs the next slice: a timer of 0 ms fires once per pass of the event
    // loop, after the events that came meanwhile.
    QTimer FFillTimer;
    // "*": the folder it started on and the level being opened.
    QTreeWidgetItem* FOpenAllTop = nullptr;
    std::vector<QTreeWidgetItem*> FOpenAllLevel;
    TGuiThreadQueue FQueue;
    // Last: it goes first, so that no answer reaches a tree being destroyed.
    TPathProbe FProbe;
};
