#pragma once

#include <QString>
#include <memory>
#include <vector>

// The column and sort state of one view of the tree grid: column widths and
// positions as text (VirtualTreeUtils), sort column and direction.
class TTreeViewState
{
public:
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& Value) { FCaption = Value; }
    const QString& ColumnWidths() const { return FColumnWidths; }
    void SetColumnWidths(const QString& Value) { FColumnWidths = Value; }
    const QString& ColumnPositions() const { return FColumnPositions; }
    void SetColumnPositions(const QString& Value) { FColumnPositions = Value; }
    // Suffix of the view's ini keys; stored as an identifier.
    const QString& KeySuffix() const { return FKey; }
    void SetKeySuffix(const QString& Value);
    // 0 ascending, 1 descending.
    int SortDirection() const { return FSortDirection; }
    void SetSortDirection(int Value) { FSortDirection = Value; }
    int SortColumn() const { return FSortColumn; }
    void SetSortColumn(int Value) { FSortColumn = Value; }

private:
    QString FCaption;
    QString FColumnWidths;
    QString FColumnPositions;
    QString FKey;
    int FSortDirection = 0;
    int FSortColumn = 0;
};

// An owning list of view states.
class TTreeViewStateList
{
public:
    virtual ~TTreeViewStateList() = default;
    TTreeViewState* Add(const QString& Caption, const QString& KeySuffix);
    int Count() const { return static_cast<int>(FList.size()); }
    // Throws std::out_of_range outside 0..Count()-1.
    TTreeViewState* GetItem(int Index) const { return FList.at(static_cast<size_t>(Index)).get(); }

private:
    std::vector<std::unique_ptr<TTreeViewState>> FList;
};

// The program's two views: the folder view and the largest-files view.
class TQuorvexTreeviewStates : public TTreeViewStateList
{
public:
    TQuorvexTreeviewStates();
    TTreeViewState* DirScanView() const { return FDirScanView; }
    TTreeViewState* LargeFilesView() const { return FLargeFilesView; }

private:
    TTreeViewState* FDirScanView = nullptr;
    TTreeViewState* FLargeFilesView = nullptr;
};
