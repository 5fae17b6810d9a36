#pragma once

#include "app/TreeGrid.h"
#include "app/TreeGridIcons.h"

#include <QIcon>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class TDirNode;
class TFileSystemNode;
class TQxBarChartPainter;
class TSettings;
class TQuorvexTreeviewStates;
class TShellFileIcons;
class TShellFolderList;
class TTreeViewState;

// The size formatter chosen by the settings (same type as QxFileUtils').
using TMainFileSizeStrProc = QString (*)(int64_t size);

// What the tree grid shows: the rows of the shown folder (the paint node),
// their texts, colours, images (TTreeGridIcons) and sort keys, the scan
// animation, the percentage column's bars,
// the incremental search, the rebuild that keeps scroll position, focus,
// selection and open rows, and the column state of the view.
//
// GUI thread only. The nodes belong to the scan tree (TScanControl owns its
// root); rows read them while scan threads add to them, through the
// accessors the nodes offer for reading during a scan. Nodes that scan
// threads retire are freed after a refresh, once no row refers to them.
class TTreeGridContent : public QObject, public TTreeGridEvents
{
    Q_OBJECT
public:
    // Creates the grid as a child of GridParent; the grid asks this object for
    // everything it shows, so it goes when this object goes.
    explicit TTreeGridContent(QWidget* GridParent);
    ~TTreeGridContent() override;

    TTreeGrid* Grid() const { return FGrid; }

    // --- Shown folder and rebuild ---
    TDirNode* PaintNode() const { return FPaintNode; }
    // Shows Node's rows from the next rebuild on; the view's column state is
    // stored and applied again.
    void SetPaintNode(TDirNode* Node);
    // Brings the rows in line with the tree, keeping the scroll offsets.
    void RefreshTree();
    // The rows of a new shown folder are made anew; else the rows of nodes
    // still in the tree stay, with their selection, focus and open state.
    void RebuildTree();
    // Frees the nodes that scan threads took out of the tree, unless a row
    // may still show one, or a list it must look at is held by another
    // thread; returns whether it did.
    bool DrainRetiredNodesUnlessShown();
    // No row, selection or shown node refers to the tree any more.
    void ClearTree();
    // Repaints the row of ModelNode and scrolls it into the middle when visible.
    void UpdateNodeRow(const TFileSystemNode* ModelNode);
    TFileSystemNode* GetSelectedFileNode() const;
    // The nodes of the selected rows, in row order.
    std::vector<TFileSystemNode*> SelectedNodes() const;
    // Rebuilds the rows after nodes left the tree, keeping the scroll offsets
    // but not the old selection (its nodes may be freed); Node's row is then
    // selected and focused.
    void RebuildAndSelect(const TFileSystemNode* Node);
    // The folders of the selected rows, in row order: a file's or a group's
    // own folder stands for it and its row gives way to the folder's row in
    // the selection. A file inside a group stands for nothing.
    std::vector<TDirNode*> SelectedFoldersForRescan();

    // --- Column state and sorting ---
    void StoreTreeViewState(TTreeViewState* State);
    void ApplyTreeViewState(TTreeViewState* State);
    // Who moves the columns and the sort between the header and a state;
    // unset: the plain column texts. The window hands this to its state
    // store, which alone knows the widths of columns it hid.
    std::function<void(TTreeViewState* State)> OnStoreTreeViewState;
    std::function<void(TTreeViewState* State)> OnApplyTreeViewState;
    TTreeViewState* GetActiveTreeViewState() const { return FActiveTreeViewState; }
    // The column state of every view (the window state store loads and saves them).
    TQuorvexTreeviewStates& TreeViewStates() const { return *FTreeViewStates; }
    void SetDefaultSort();
    // Column titles in the current language.
    void TranslateColumnTitles();

    // --- Settings ---
    // Size format, percentage painter and background shape from Settings
    // (the settings in force, or those the settings dialog applies).
    void ApplySettings(const TSettings& Settings);
    TQxBarChartPainter* PercentBarPainter() const { return FPercentBarPainter.get(); }
    TMainFileSizeStrProc FileSizeStrProc() const { return FFileSizeStrProc; }
    void SetFileSizeStrProc(TMainFileSizeStrProc Proc) { FFileSizeStrProc = Proc; }
    // Replaces the percentage painter (the settings choose it).
    void SetPercentBarPainter(std::unique_ptr<TQxBarChartPainter> Painter);
    // How a new percentage painter takes the old one's place when another
    // view borrows it: that view is lent the new one before the old one is
    // freed. Unset: the painter is replaced at once.
    using TPainterReplacer = std::function<void(std::unique_ptr<TQxBarChartPainter>& Owned,
                                                std::unique_ptr<TQxBarChartPainter> New)>;
    void SetPercentBarPainterReplacer(TPainterReplacer Replacer) { FReplacePainter = std::move(Replacer); }
    bool PaintBackgroundShape() const { return FPaintBackgroundShape; }
    void SetPaintBackgroundShape(bool Value) { FPaintBackgroundShape = Value; }

    // --- Icons ---
    // The folder list and the file icons the rows' images come from (owned
    // by the caller; null for none). Answers of the icon thread repaint the
    // icon of the row that asked.
    void SetIconSources(const TShellFolderList* Folders, TShellFileIcons* FileIcons);
    TTreeGridIcons& Icons() { return FIcons; }
    // The animation of folders being scanned runs while a scan runs; the
    // garbage timer collects stale icon requests from the start.
    QTimer& TimerAniSearch() { return FTimerAniSearch; }
    QTimer& TimerGarbage() { return FTimerGarbage; }
    // The next animation frame, drawn at once.
    void TimerAniSearchTimer();
    // Drops icon requests older than 10 s.
    void TimerGarbageTimer();
    // Repaints the name cell of each visible row that waits for the icon of
    // Path, when an icon was found.
    void FileIconAnswered(const std::string& Path, int SysIconIndex);

    // --- Tree grid events ---
    void VirtualFileTreeInitNode(TTreeGridRow* ParentRow, TTreeGridRow& Row) override;
    TTreeGridListChange VirtualFileTreeReadChildren(const TTreeGridRow& Row, int KnownCount,
                                                    const TFileSystemNode* KnownLast,
                                                    TTreeGridNodeList& Nodes, int MaxAppended = INT_MAX,
                                                    bool Wait = true) override;
    QString VirtualFileTreeGetText(const TTreeGridRow& Row, int Column, TVSTTextType TextType) override;
    void VirtualFileTreePaintText(TTreeGridTextStyle& Style, const TTreeGridRow& Row, int Column,
                                  TVSTTextType TextType, bool Selected) override;
    void VirtualFileTreeAfterCellPaint(QPainter& Painter, const TTreeGridRow& Row, int Column,
                                       const QRect& CellRect, bool Selected) override;
    bool VirtualFileTreeGetCellIsEmpty(const TTreeGridRow& Row, int Column) override;
    TTreeGridSortKey VirtualFileTreeGetSortKey(const TFileSystemNode* Node, int Column) override;
    int64_t VirtualFileTreeGetNumericSortKey(const TFileSystemNode* Node, int Column) override;
    void VirtualFileTreeHeaderClick(int Column) override;
    void VirtualFileTreeExpanding(TTreeGridRow& Row) override;
    void VirtualFileTreeExpanded(TTreeGridRow& Row) override;
    void VirtualFileTreeCollapsed(TTreeGridRow& Row) override;
    void VirtualFileTreeChange(TTreeGridRow* Row) override;
    int VirtualFileTreeIncrementalSearch(const TTreeGridRow& Row, const QString& SearchText) override;
    void VirtualFileTreeDblClick() override;
    void VirtualFileTreeMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                const QPoint& Pos) override;
    QIcon VirtualFileTreeGetImage(const TTreeGridRow& Row) override;

    // The percentage text of a ratio: one decimal, ties to even, shortest
    // form in the user's locale, then "%" (12.5%, 100%, 0%).
    static QString PercentText(double Ratio);
    // A ratio with at most four decimals in the user's locale.
    static QString RatioText(double Ratio);
    // The size formatter of a rounding choice.
    static TMainFileSizeStrProc SizeFormatter(bool Round);

signals:
    // The focused row changed: its full path and its size in bytes, for the
    // status bar.
    void FocusedNodeShown(const QString& Path, const QString& Size);
    void SelectionChanged();
    void TreeRebuilt();
    // A double click; OnNode is false on the prompt row or an empty row.
    void OpenRequested(bool OnNode);
    // A right click on a group of small files: the folder that holds it.
    void GroupMenuRequested(const QString& FolderPath, const QPoint& GlobalPos);
    // A right click on a file, folder or drive.
    void ItemMenuRequested(const QPoint& GlobalPos);

private:
    int64_t PaintNodeSize();

    TTreeGrid* FGrid = nullptr; // a child of the widget given to the constructor
    TTreeGridIcons FIcons;
    QTimer FTimerAniSearch;
    QTimer FTimerGarbage;
    // Refreshes again at once while new nodes wait for their rows.
    QTimer FTimerMoreRows;
    TDirNode* FPaintNode = nullptr; // not owned
    bool FRebuildRows = true;       // the next refresh makes every row anew
    // The selection changed while rows were refreshed: told once they are.
    bool FSelectionChangedInRebuild = false;
    // Nodes of selected rows, while the rows are rebuilt.
    std::unordered_set<const TFileSystemNode*> FSelectedNodes;
    TMainFileSizeStrProc FFileSizeStrProc = nullptr;
    std::unique_ptr<TQxBarChartPainter> FPercentBarPainter;
    TPainterReplacer FReplacePainter;
    std::unique_ptr<TQxBarChartPainter> FBackgroundPainter;
    bool FPaintBackgroundShape = true;
    std::unique_ptr<TQuorvexTreeviewStates> FTreeViewStates;
    TTreeViewState* FActiveTreeViewState = nullptr; // element of FTreeViewStates
    // The shown root's size, computed once per paint of the grid.
    int FPaintNodeSizeCycle = -1;
    const TDirNode* FPaintNodeSizeNode = nullptr;
    int64_t FPaintNodeSize = 0;
};
