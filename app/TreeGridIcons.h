#pragma once

// The images of the tree grid's rows: the desktop's icon of each file, folder
// and drive, the fallback pictures (folders, the fixed-drives root, links),
// ghosted icons of hidden items, the overlays of small-files groups and of
// stopped folders, and the frames of the scan animation in the size column.
//
// A row's icon is worked out once per node and kept in the node's ImageIndex:
// folders and drives from the shell folder list (drive roots and special
// folders) or the default folder icons, files through the icon thread (the
// first paint files one request and shows the unknown-type icon; the answer's
// repaint finds the index and the node keeps it).
//
// Whether a folder still exists (a folder deleted since the scan shows the
// unknown icon) is asked on a worker of a TPathProbe: a hung mount would
// block the GUI thread. Until the answer the row shows the folder icon
// without keeping it; the answer repaints the grid.
//
// GUI thread only. The folder list and the file icons belong to the window;
// they are handed in and must be handed out again before they go.

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class QPainter;
class QRect;
class TFileSystemNode;
class TGuiThreadQueue;
class TPathProbe;
class TShellFileIcons;
class TShellFolderList;
class TTreeGridRow;

// The lists a row image comes from.
enum class TTreeGridImageList
{
    None,     // no image
    System,   // the icon registry's small list (shell/IconRegistry.h)
    TreeView, // the grid's own fallback pictures (numbers below)
};

// Pictures of the fallback list and of the overlay list by number.
inline constexpr int ImgTreeViewClosedFolder = 0;
inline constexpr int ImgTreeViewOpenFolder = 1;
inline constexpr int ImgTreeViewComputer = 4;
inline constexpr int ImgTreeViewLink = 5;
inline constexpr int ImgOverlayGroup = 18;
inline constexpr int ImgOverlayStopped = 19;

// The image of a row in the name column.
struct TTreeGridImage
{
    TTreeGridImageList List = TTreeGridImageList::None;
    int Index = -1;
    bool Ghosted = false; // drawn faded: a hidden item

    bool operator==(const TTreeGridImage&) const = default;
};

class TTreeGridIcons
{
public:
    TTreeGridIcons();
    ~TTreeGridIcons();
    TTreeGridIcons(const TTreeGridIcons&) = delete;
    TTreeGridIcons& operator=(const TTreeGridIcons&) = delete;

    // Where folder and drive icons come from; null: the default folder icons.
    void SetShellFolders(const TShellFolderList* AFolders) { FShellFolders = AFolders; }
    // Where file icons come from; null: every file shows the unknown icon.
    void SetFileIcons(TShellFileIcons* AFileIcons) { FFileIcons = AFileIcons; }
    TShellFileIcons* FileIcons() const { return FFileIcons; }
    // Where folder-existence answers come back; ARepaint runs after each.
    // Null: folders are taken to exist (no file system is touched).
    void SetFolderProbe(TGuiThreadQueue* AQueue, std::function<void()> ARepaint);

    // The image of a row in the name column. Stores the icon it found in the
    // row's node; a file's first call files an icon request.
    TTreeGridImage GetImageIndex(const TTreeGridRow& ARow);
    // The overlay of a node in the name column: ImgOverlayGroup,
    // ImgOverlayStopped or -1.
    static int GetOverlayIndex(const TFileSystemNode* ANode);
    // The animation frame of a node in the size column; -1 unless the node is
    // a folder, root or group being scanned.
    int GetStateIndex(const TFileSystemNode* ANode) const;

    // The picture of a row in the name column: the image, faded when ghosted,
    // with the overlay drawn over it.
    QIcon RowIcon(const TTreeGridRow& ARow, qreal ADevicePixelRatio = 1.0);
    // Draws the animation frame of a node being scanned at the left of its
    // size cell, in AForeground.
    void PaintStateImage(QPainter& APainter, const QRect& ACell, const TFileSystemNode* ANode,
                         const QColor& AForeground, qreal ADevicePixelRatio);

    // The current animation frame (0 .. AniSearchFrameCount-1); it keeps its
    // value between scans.
    int AniSearchImageIndex() const { return FAniSearchImageIndex; }
    // The next frame, after the last the first.
    void NextAniSearchFrame();

    // The icon of a file when known (the node is to keep it), else -1 after
    // making sure one request is on its way.
    int GetFileIconIndex(const std::string& APath);
    // The unknown-type icon, looked up on first use.
    int GetUnknownIconIndex();
    // Drops every icon request (a new tree replaces the old one).
    void ClearRequests();
    // Drops the requests older than 10 s; returns how many.
    int RemoveOutdatedItems();

    // The pictures of the fallback and overlay lists; a null icon for an
    // unknown number.
    QIcon TreeViewImage(int AIndex) const;
    QIcon OverlayImage(int AIndex) const;

private:
    int DefaultFolderIcon(bool AOpen) const;
    // Known, asked for or (without a probe) taken as existing.
    enum class TFolderState
    {
        Unknown,
        Exists,
        Missing
    };
    TFolderState FolderState(const std::string& APath);
    QIcon BaseIcon(const TTreeGridImage& AImage) const;
    QIcon ComposedIcon(const TTreeGridImage& AImage, int AOverlay, qreal ADevicePixelRatio);

    const TShellFolderList* FShellFolders = nullptr; // not owned
    TShellFileIcons* FFileIcons = nullptr;           // not owned
    std::unique_ptr<TPathProbe> FFolderProbe;
    int FSystemIconIndexUnknown = -1;
    int FAniSearchImageIndex = 0;
    std::array<QIcon, 6> FImgListTreeView;
    std::array<QIcon, 2> FImgListOverlay; // group, stopped
    // Faded and overlaid icons, made once per kind at the current pixel ratio.
    std::unordered_map<uint64_t, QIcon> FComposed;
    qreal FComposedRatio = 1.0;
    // Animation frames by colour and frame, at the current pixel ratio.
    std::unordered_map<uint64_t, QPixmap> FFrames;
    qreal FFramesRatio = 1.0;
};
