/*
 * Turns the tree of rows into a flat list of shown lines, kept as runs of neighbouring siblings.
 * Build walks depth first from the top row. Each open child ends a run of its parent, that child's
 * own runs follow, and then the parent's next run begins, so runs are appended in line order.
 * FRuns, sorted by first line, answers RowAt by halving. FRunsOf holds each parent's run indexes
 * in ascending position and answers LineOf.
 */
#include "app/TreeGridLayout.h"

#include "app/TreeGridModel.h"

#include <algorithm>

// The container list tells cheaply whether there is any open child; only
// then are the children read, by the flags that mark files, so that a folder
// of a million files with nothing open costs nothing.
std::vector<uint32_t> TTreeGridLayout::OpenChildren(const TTreeGridRow& Parent)
{
    std::vector<uint32_t> open;
    const TTreeGridChildRows* kids = Parent.FKids.get();
    // Nothing opens below a row with no children made, or whose children would reach
    // TreeGridMaxOpenLevel.
    if (kids == nullptr || Parent.Level() + 1 >= TreeGridMaxOpenLevel)
        return open;
    if (std::none_of(kids->Containers.begin(), kids->Containers.end(),
                     [](const TTreeGridRow* Child) { return Child->FExpanded; }))
        return open;
    // Leaves[i] is 0 for containers, so a file is skipped on one byte without its row being read.
    for (size_t i = 0; i < kids->Rows.size(); ++i)
        if (kids->Leaves[i] == 0 && kids->Rows[i]->FExpanded)
            open.push_back(static_cast<uint32_t>(i));
    return open;
}

void TTreeGridLayout::Clear()
{
    FRuns.clear();
    FRunsOf.clear();
    FCount = 0;
}

void TTreeGridLayout::AddRun(TTreeGridRow* Parent, uint32_t First, uint32_t Count)
{
    // A run of no rows would share its Line with the next run and could be found in its place.
    if (Count == 0)
        return;
    FRunsOf[Parent].push_back(static_cast<uint32_t>(FRuns.size()));
    // Line is the count of rows laid out before this run, so Line rises from run to run as RunAt's
    // search needs.
    FRuns.push_back({Parent, First, Count, FCount});
    FCount += Count;
}

void TTreeGridLayout::Build(const TTreeGridModel& Model, TTreeGridRow* Top)
{
    Clear();
    // Depth first without recursion: each frame is an open row whose
    // children are being laid out, up to its next open child.
    struct TFrame
    {
        TTreeGridRow* Parent;
        std::vector<uint32_t> Open;
        size_t NextOpen = 0;
        uint32_t Next = 0;
    };
    std::vector<TFrame> stack;
    stack.push_back({Top, OpenChildren(*Top)});
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        TTreeGridRow* parent = frame.Parent;
        if (frame.NextOpen < frame.Open.size()) {
            const uint32_t open = frame.Open[frame.NextOpen++];
            // The run ends with the open row itself, and its children come next. Example: five
            // children with 1 and 3 open give runs 0..1, then 1's children, then 2..3, then 3's
            // children, then 4.
            AddRun(parent, frame.Next, open + 1 - frame.Next);
            frame.Next = open + 1;
            TTreeGridRow* child = parent->Child(static_cast<int>(open));
            // Children are made before OpenChildren reads them.
            Model.InitChildren(child);
            stack.push_back({child, OpenChildren(*child)}); // frame is gone from here on
            continue;
        }
        // Takes the rows after the last open child, or all of them when none is open.
        const uint32_t count = static_cast<uint32_t>(parent->ChildCount());
        if (frame.Next < count)
            AddRun(parent, frame.Next, count - frame.Next);
        stack.pop_back();
    }
}

size_t TTreeGridLayout::RunAt(int64_t Line) const
{
    const auto after = std::upper_bound(FRuns.begin(), FRuns.end(), Line,
                                        [](int64_t L, const TRun& Run) { return L < Run.Line; });
    return static_cast<size_t>(after - FRuns.begin()) - 1;
}

TTreeGridRow* TTreeGridLayout::RowAt(int64_t Line, int* Position) const
{
    if (Line < 0 || Line >= FCount)
        return nullptr;
    const TRun& run = FRuns[RunAt(Line)];
    const int position = static_cast<int>(run.First + (Line - run.Line));
    if (Position != nullptr)
        *Position = position;
    return run.Parent->Child(position);
}

int64_t TTreeGridLayout::LineOf(const TTreeGridRow* Row) const
{
    if (Row == nullptr)
        return -1;
    const auto found = FRunsOf.find(Row->ParentRow());
    if (found == FRunsOf.end())
        return -1;
    const std::vector<uint32_t>& runs = found->second;
    const uint32_t position = static_cast<uint32_t>(Row->Position());
    const auto after = std::upper_bound(runs.begin(), runs.end(), position,
                                        [this](uint32_t P, uint32_t Run) { return P < FRuns[Run].First; });
    if (after == runs.begin())
        return -1;
    const TRun& run = FRuns[*(after - 1)];
    // Gives -1 for a position past the end of that run.
    if (position >= run.First + run.Count)
        return -1;
    return run.Line + (position - run.First);
}
