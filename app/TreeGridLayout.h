#pragma once

// Which rows the tree grid shows, top to bottom. GUI thread only.

#include "app/TreeGridRow.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

class TTreeGridModel;

// The shown rows (every row whose ancestors are all open) as runs of
// neighbouring siblings: a folder of a million files with no open folder
// among them is one run. Made again after any change of rows, at a cost of
// the open rows, not of their children; a line is found by halving the runs.
class TTreeGridLayout
{
public:
    // Lays out the rows below Top, the model's invisible parent of the root
    // row; the children of open rows are made where they were not yet.
    void Build(const TTreeGridModel& Model, TTreeGridRow* Top);
    void Clear();
    int64_t Count() const { return FCount; }
    // The row on Line (null outside 0..Count()-1) and its position among
    // its siblings.
    TTreeGridRow* RowAt(int64_t Line, int* Position = nullptr) const;
    // The line of Row; -1 when it is not shown (an ancestor is closed).
    int64_t LineOf(const TTreeGridRow* Row) const;
    // Calls Visit(Parent, FirstPosition, LastPosition, FirstLine) for each
    // run of siblings on lines From..To (inclusive), clipped to them.
    template <typename F> void ForEachRun(int64_t From, int64_t To, F Visit) const;
    // Calls Visit(Row, Position, Line) for lines From..To (inclusive).
    template <typename F> void ForEachRow(int64_t From, int64_t To, F Visit) const;

private:
    struct TRun
    {
        TTreeGridRow* Parent;
        uint32_t First; // position of the run's first row among its siblings
        uint32_t Count;
        int64_t Line; // line of the run's first row
    };
    // Positions of Parent's open children, ascending.
    static std::vector<uint32_t> OpenChildren(const TTreeGridRow& Parent);
    void AddRun(TTreeGridRow* Parent, uint32_t First, uint32_t Count);
    // The run holding Line.
    size_t RunAt(int64_t Line) const;

    std::vector<TRun> FRuns;
    // Per shown parent, its runs in order.
    std::unordered_map<const TTreeGridRow*, std::vector<uint32_t>> FRunsOf;
    int64_t FCount = 0;
};

template <typename F> void TTreeGridLayout::ForEachRun(int64_t From, int64_t To, F Visit) const
{
    if (From < 0)
        From = 0;
    if (To >= FCount)
        To = FCount - 1;
    if (From > To)
        return;
    for (size_t i = RunAt(From); i < FRuns.size() && FRuns[i].Line <= To; ++i) {
        const TRun& run = FRuns[i];
        const int64_t first = std::max(From, run.Line);
        const int64_t last = std::min(To, run.Line + run.Count - 1);
        Visit(run.Parent, static_cast<int>(run.First + (first - run.Line)),
              static_cast<int>(run.First + (last - run.Line)), first);
    }
}

template <typename F> void TTreeGridLayout::ForEachRow(int64_t From, int64_t To, F Visit) const
{
    ForEachRun(From, To, [&](TTreeGridRow* Parent, int First, int Last, int64_t Line) {
        for (int position = First; position <= Last; ++position)
            Visit(Parent->Child(position), position, Line + (position - First));
    });
}
