/*
 * Works out and draws the picture of each row. GetImageIndex chooses a list and an index from the
 * node's kind. It uses any index already stored in the node, file icons from the file-icon
 * service, and folder icons from the shell folder list or the default icons, checked against an
 * asynchronous existence probe. Indices it settles are written back with SetImageIndex, so later
 * paints take the stored path. RowIcon returns the base icon directly, or builds a faded and
 * overlaid pixmap that is cached by key at the current pixel ratio. The scan animation frames are
 * cached by colour and frame and drawn in the size cell.
 */
#include "app/TreeGridIcons.h"

#include "app/TreeGrid.h"
#include "controls/GridImages.h"
#include "core/TreeTypes.h"
#include "core/LaneWorkers.h"
#include "shell/IconRegistry.h"
#include "shell/PathProbe.h"
#include "shell/ShellFileIcons.h"
#include "shell/ShellFolderList.h"
#include "shell/ShellUtils.h"

#include <QPainter>
#include <QRect>


namespace {

// Row images are drawn at the small list's size.
constexpr int ImageSize = 16;

const TSystemImageList& SysImageList16()
{
    return *GetSystemImageList(SHIL_SMALL);
}

} // namespace

TTreeGridIcons::TTreeGridIcons()
{
    // Only slots 0, 1, 4 and 5 are filled; TreeViewImage gives a null icon for 2 and 3.
    FImgListTreeView[ImgTreeViewClosedFolder] = GridImageIcon(TGridImage::ClosedFolder);
    FImgListTreeView[ImgTreeViewOpenFolder] = GridImageIcon(TGridImage::OpenFolder);
    FImgListTreeView[ImgTreeViewComputer] = GridImageIcon(TGridImage::Computer);
    FImgListTreeView[ImgTreeViewLink] = GridImageIcon(TGridImage::Link);
    // The array order is the one OverlayImage maps to: group first, stopped second.
    FImgListOverlay[0] = GridImageIcon(TGridImage::GroupOverlay);
    FImgListOverlay[1] = GridImageIcon(TGridImage::StoppedOverlay);
}

TTreeGridIcons::~TTreeGridIcons() = default;

void TTreeGridIcons::SetFolderProbe(TGuiThreadQueue* AQueue, std::function<void()> ARepaint)
{
    // The old probe goes first, so a null queue leaves no probe, and FolderState then reports
    // every folder as existing.
    FFolderProbe.reset();
    if (AQueue == nullptr)
        return;
    // The probe's test follows links: a link to a folder counts as one.
    FFolderProbe = std::make_unique<TPathProbe>(*AQueue);
    // The answer's kind and path are not used here. Any answer only repaints, and the repaint
    // reads the now known state through KnownFolderState.
    FFolderProbe->OnAnswer = [ARepaint = std::move(ARepaint)](TPathProbe::TKind, const std::string&) {
        if (ARepaint)
            ARepaint();
    };
}

TTreeGridIcons::TFolderState TTreeGridIcons::FolderState(const std::string& APath)
{
    if (!FFolderProbe)
        return TFolderState::Exists;
    switch (FFolderProbe->KnownFolderState(APath)) {
    case TPathProbe::fsExists:
        return TFolderState::Exists;
    case TPathProbe::fsMissing:
        return TFolderState::Missing;
    case TPathProbe::fsUnknown:
        break;
    }
    // The request runs on the worker lane chosen for the path; until it is answered the state
    // stays Unknown.
    FFolderProbe->RequestFolderExists(TLaneWorkers::LaneFor(APath), APath);
    return TFolderState::Unknown;
}

QIcon TTreeGridIcons::TreeViewImage(int AIndex) const
{
    return AIndex >= 0 && AIndex < static_cast<int>(FImgListTreeView.size())
               ? FImgListTreeView[static_cast<size_t>(AIndex)]
               : QIcon();
}

QIcon TTreeGridIcons::OverlayImage(int AIndex) const
{
    if (AIndex == ImgOverlayGroup)
        return FImgListOverlay[0];
    if (AIndex == ImgOverlayStopped)
        return FImgListOverlay[1];
    return QIcon();
}

int TTreeGridIcons::DefaultFolderIcon(bool AOpen) const
{
    // Without a folder list, the global default folder icon is used.
    if (FShellFolders == nullptr)
        return GetFolderIconIndex(AOpen);
    return (AOpen ? FShellFolders->GetOpenFolderIcon() : FShellFolders->GetClosedFolderIcon()).IconIndex;
}

// ---------------------------------------------------------------------------
// Image event

TTreeGridImage TTreeGridIcons::GetImageIndex(const TTreeGridRow& ARow)
{
    TFileSystemNode* node = ARow.Node;
    if (node == nullptr)
        return {};
    // Links are checked first; they are never ghosted and their index is never stored.
    if (node->IsSymLink())
        return {TTreeGridImageList::TreeView, ImgTreeViewLink, false};
    const bool ghosted = node->IsHidden();
    const TFileType type = node->FileType();
    if (type == fstComputer)
        return {TTreeGridImageList::TreeView, ImgTreeViewComputer, ghosted};

    // Known: a folder with a default icon follows its row's state.
    const int stored = node->ImageIndex();
    // Example: a folder stored with the closed default icon whose row is expanded returns the open
    // icon. The node keeps its stored value, so open and closed follow the row's state.
    if (stored >= 0) {
        if (type == fstDirectory && (stored == DefaultFolderIcon(true) || stored == DefaultFolderIcon(false)))
            return {TTreeGridImageList::System, DefaultFolderIcon(ARow.Expanded()), ghosted};
        return {TTreeGridImageList::System, stored, ghosted};
    }

    int index = -1;
    const std::string path = node->GetFullPathName();
    switch (type) {
    case fstFile:
    case fstFileGroup:
        // This gives -1 while the icon is not known yet; the case then ends with the unknown icon,
        // which is not stored.
        index = GetFileIconIndex(path);
        break;
    case fstDrive:
    case fstDirectory: {
        // The folder list's entries exist (its thread looked them up), so a
        // drive root in it is not touched here.
        index = FShellFolders != nullptr ? FShellFolders->GetSysIconIndex(path) : -1;
        if (index >= 0)
            break;
        // A folder deleted since the scan gets the unknown icon, asked anew.
        const TFolderState state = FolderState(path);
        // A missing folder leaves index at -1, so it gets the unknown icon, which is not stored.
        if (state == TFolderState::Missing)
            break;
        index = DefaultFolderIcon(ARow.Expanded());
        // With no system default folder icon, the grid's own folder pictures are used and nothing
        // is stored.
        if (index < 0)
            return {TTreeGridImageList::TreeView,
                    ARow.Expanded() ? ImgTreeViewOpenFolder : ImgTreeViewClosedFolder, ghosted};
        // Until the folder list is in, a drive root or special folder may
        // still get its own icon, and until the worker answers the folder may
        // be gone: nothing is kept.
        if (state == TFolderState::Unknown || (FShellFolders != nullptr && !FShellFolders->Populated()))
            return {TTreeGridImageList::System, index, ghosted};
        // Only an existing folder, once the folder list is populated, reaches the code that stores
        // the index.
        break;
    }
    default:
        return {};
    }
    if (index >= 0) {
        // Storing the index sends the next paint of this node down the stored-index path.
        node->SetImageIndex(index);
        return {TTreeGridImageList::System, index, ghosted};
    }
    // The unknown icon is not stored, so a later paint looks again.
    return {TTreeGridImageList::System, GetUnknownIconIndex(), ghosted};
}

int TTreeGridIcons::GetOverlayIndex(const TFileSystemNode* ANode)
{
    if (ANode == nullptr)
        return -1;
    if (ANode->FileType() == fstFileGroup)
        return ImgOverlayGroup;
    // The stopped overlay applies only to folder nodes whose scan was canceled.
    if (auto* dir = dynamic_cast<const TDirNode*>(ANode); dir != nullptr && dir->ScanCanceled())
        return ImgOverlayStopped;
    return -1;
}

int TTreeGridIcons::GetStateIndex(const TFileSystemNode* ANode) const
{
    const TGroupNode* group = ANode != nullptr ? ANode->AsGroupNode() : nullptr;
    return group != nullptr && group->Scanning() ? FAniSearchImageIndex : -1;
}

// ---------------------------------------------------------------------------
// Pictures

QIcon TTreeGridIcons::BaseIcon(const TTreeGridImage& AImage) const
{
    switch (AImage.List) {
    case TTreeGridImageList::System:
        return SysImageList16().Icon(AImage.Index);
    case TTreeGridImageList::TreeView:
        return TreeViewImage(AImage.Index);
    case TTreeGridImageList::None:
        break;
    }
    return QIcon();
}

QIcon TTreeGridIcons::RowIcon(const TTreeGridRow& ARow, qreal ADevicePixelRatio)
{
    const TTreeGridImage image = GetImageIndex(ARow);
    const int overlay = GetOverlayIndex(ARow.Node);
    // Only ghosted or overlaid images need a composed pixmap.
    if (!image.Ghosted && overlay < 0)
        return BaseIcon(image);
    return ComposedIcon(image, overlay, ADevicePixelRatio);
}

QIcon TTreeGridIcons::ComposedIcon(const TTreeGridImage& AImage, int AOverlay, qreal ADevicePixelRatio)
{
    // Pixmaps are made at one pixel ratio, so a change of ratio drops all of them.
    if (ADevicePixelRatio != FComposedRatio) {
        FComposed.clear();
        FComposedRatio = ADevicePixelRatio;
    }
    // The list goes at bit 40, the overlay at bit 33, the ghost flag at bit 32, and the index in
    // the low 32 bits. Example: System (value 1), no overlay, ghosted, index 7 gives
    // (1<<40)|(1<<32)|7.
    const uint64_t key = (static_cast<uint64_t>(AImage.List) << 40) |
                         (static_cast<uint64_t>(AOverlay < 0 ? 0 : AOverlay) << 33) |
                         (static_cast<uint64_t>(AImage.Ghosted) << 32) | static_cast<uint32_t>(AImage.Index);
    const auto found = FComposed.find(key);
    if (found != FComposed.end())
        return found->second;

    // The size is in device pixels. At ratio 2 the pixmap is 32×32, and with its ratio set it is
    // drawn as 16×16.
    QPixmap picture(QSize(ImageSize, ImageSize) * ADevicePixelRatio);
    picture.setDevicePixelRatio(ADevicePixelRatio);
    picture.fill(Qt::transparent);
    {
        // The painter is scoped so it ends before the pixmap is wrapped in an icon.
        QPainter painter(&picture);
        // Hidden items are drawn half transparent, as desktops show them.
        if (AImage.Ghosted)
            painter.setOpacity(0.5);
        const QIcon base = BaseIcon(AImage);
        if (!base.isNull())
            painter.drawPixmap(0, 0, base.pixmap(QSize(ImageSize, ImageSize), ADevicePixelRatio));
        // The overlay is drawn at full opacity even over a faded image.
        painter.setOpacity(1.0);
        const QIcon overlay = OverlayImage(AOverlay);
        if (!overlay.isNull())
            painter.drawPixmap(0, 0, overlay.pixmap(QSize(ImageSize, ImageSize), ADevicePixelRatio));
    }
    QIcon icon(picture);
    FComposed.emplace(key, icon);
    return icon;
}

void TTreeGridIcons::PaintStateImage(QPainter& APainter, const QRect& ACell, const TFileSystemNode* ANode,
                                     const QColor& AForeground, qreal ADevicePixelRatio)
{
    const int frame = GetStateIndex(ANode);
    if (frame < 0)
        return;
    if (ADevicePixelRatio != FFramesRatio) {
        FFrames.clear();
        FFramesRatio = ADevicePixelRatio;
    }
    // The colour's RGBA value is shifted up 8 bits, and the frame number goes in the low bits.
    const uint64_t key = (static_cast<uint64_t>(AForeground.rgba()) << 8) | static_cast<uint64_t>(frame);
    auto found = FFrames.find(key);
    if (found == FFrames.end())
        found = FFrames.emplace(key, AniSearchFramePixmap(frame, ImageSize, ADevicePixelRatio, AForeground))
                    .first;
    // The frame is centred vertically and set 2 px in from the cell's left edge.
    const int top = ACell.top() + (ACell.height() - ImageSize) / 2;
    APainter.drawPixmap(ACell.left() + 2, top, found->second);
}

void TTreeGridIcons::NextAniSearchFrame()
{
    FAniSearchImageIndex = ::NextAniSearchFrame(FAniSearchImageIndex);
}

// ---------------------------------------------------------------------------
// File icon requests

int TTreeGridIcons::GetFileIconIndex(const std::string& APath)
{
    return FFileIcons != nullptr ? FFileIcons->GetFileIconIndex(APath) : -1;
}

int TTreeGridIcons::GetUnknownIconIndex()
{
    // The index is looked up once and kept for later calls.
    if (FSystemIconIndexUnknown < 0)
        FSystemIconIndexUnknown = ::GetUnknownIconIndex();
    return FSystemIconIndexUnknown;
}

void TTreeGridIcons::ClearRequests()
{
    if (FFileIcons != nullptr)
        FFileIcons->Clear();
}

int TTreeGridIcons::RemoveOutdatedItems()
{
    // Without file icons there is nothing to drop, so 0 is returned.
    return FFileIcons != nullptr ? FFileIcons->RemoveOutdatedItems() : 0;
}
