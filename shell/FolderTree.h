#pragma once

#include "core/GuiThreadQueue.h"
#include "core/MountTable.h"
#include "shell/PathProbe.h"

#include <QTreeWidget>

#include <string>
#include <vector>

// The folders of the local file system as a tree from "/" down, to choose
// one of them. A folder's sub-folders are listed on the worker of its mount
// when it is first opened, and the folder to start on is tested there too:
// nothing here touches a file system on the GUI thread, so a mount that
// stops answering leaves its branch unread ("Reading…") and the rest of the
// tree usable. Items hold the file system's bytes, so every folder can be
// chosen whatever its name.
//
// Threads: GUI thread. The listings and tests run on the workers of the
// tree's own probe; a worker still blocked when the tree goes is left behind.
class TFolderTree : public QTreeWidget
{
    Q_OBJECT

public:
    // How long the start folder's test may take before it is passed over.
    static constexpr int StartFolderWaitMs = 1000;

    explicit TFolderTree(QWidget* AParent = nullptr);
    ~TFolderTree() override;

    // Opens the tree down to the first of ACandidates that is an existing
    // folder (links followed) outside the pseudo file systems and answers
    // within StartFolderWaitMs, and selects it; "/" when none does.
    void StartAt(std::vector<std::string> ACandidates);
    // Opens the tree down to AFolder (absolute and normal) as the listings
    // come, and selects it, or the deepest folder of its path that exists.
    // A click or key of the user's meanwhile ends it.
    void Reveal(const std::string& AFolder);
    // True once the start folder is settled and shown (or the user chose).
    bool Started() const { return FStarted && FRevealTarget.empty(); }

    // The selected folder's path (bytes); empty when nothing is selected.
    std::string CurrentFolder() const;
    // The item of AFolder when the tree holds it, else nullptr.
    QTreeWidgetItem* ItemOf(const std::string& AFolder) const;

protected:
    // The user's own choice ends the opening of the start folder.
    void mousePressEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void UserChose();
    void RequestListing(QTreeWidgetItem* AItem);
    void Listed(const std::string& AFolder, std::vector<TSubFolderEntry> AFolders, int AError);
    void StartFolderAnswered();
    void SettleStart(bool AWaitOver);
    void ContinueReveal();
    void SelectItem(QTreeWidgetItem* AItem);

    std::vector<TMountEntry> FMounts;
    std::vector<std::string> FCandidates;
    bool FStarted = false;
    bool FStartWaitOver = false;
    std::string FRevealTarget;
    TGuiThreadQueue FQueue;
    // Last: it goes first, so that no answer reaches a tree being destroyed.
    TPathProbe FProbe;
};
