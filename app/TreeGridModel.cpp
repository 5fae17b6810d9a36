#include "app/TreeGridModel.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>

int CompareSortKeys(const TTreeGridSortKey& Key1, const TTreeGridSortKey& Key2)
{
    if (Key1.Text && Key2.Text)
        return Key1.Text->compare(*Key2.Text);
    if (Key1.Number < Key2.Number)
        return -1;
    return Key1.Number > Key2.Number ? 1 : 0;
}

// ---------------------------------------------------------------------------
// TTreeGridModel

TTreeGridModel::TTreeGridModel(TTreeGridEvents& Events, QObject* Parent)
    : QAbstractItemModel(Parent), FEvents(Events), FTop(std::make_unique<TTreeGridRow>())
{
    FTop->FChildrenInitialised = true;
    FTop->Kids();
}

TTreeGridModel::~TTreeGridModel()
{
    FStore.Clear(*FTop);
}

TTreeGridRow* TTreeGridModel::RowOf(const QModelIndex& Index) const
{
    if (!Index.isValid())
        return nullptr;
    return reinterpret_cast<TTreeGridRow*>(Index.internalId() & ~quintptr{1});
}

TTreeGridRow* TTreeGridModel::RootRow() const
{
    return FTop->HasChildRows() ? FTop->FKids->Rows.front() : nullptr;
}

QModelIndex TTreeGridModel::IndexOf(const TTreeGridRow* Row, int Column) const
{
    if (Row == nullptr)
        return QModelIndex();
    return RowIndex(Row->Position(), Column, Row, !Row->Container);
}

void TTreeGridRow::NumberChildren() const
{
    const TTreeGridRowList& rows = FKids->Rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i]->FPosition = static_cast<int>(i);
        rows[i]->FNumbered = FKids->Numbering;
    }
}

static_assert(TreeGridMaxOpenLevel < UINT16_MAX, "a row's level is kept in 16 bits");
static_assert(sizeof(void*) != 8 || sizeof(TTreeGridRow) == 48, "a file's row stays small");

const std::vector<TTreeGridRow*>& TTreeGridRow::ContainerChildren() const
{
    static const std::vector<TTreeGridRow*> none;
    return FKids ? FKids->Containers : none;
}

namespace {

// A numeric key as an unsigned number that sorts the same way in the given
// direction.
uint64_t OrderedKey(int64_t Key, bool Descending)
{
    const uint64_t ordered = static_cast<uint64_t>(Key) ^ (uint64_t{1} << 63);
    return Descending ? ~ordered : ordered;
}

struct TKeyedPosition
{
    uint64_t Key;
    uint32_t Position;   // among the parent's rows
    uint32_t ModelIndex; // in the node's child list
};

using TKeyedPositions = std::vector<TKeyedPosition, THugePageAllocator<TKeyedPosition>>;

// Sorts Items by Key, equal keys keeping their order: a radix sort by bytes,
// skipping the bytes all keys share (sizes and times leave most of the high
// bytes alike, and a million files all count 1): those need neither a
// histogram nor a pass, and when no byte differs no buffer is made.
void StableSortByKey(TKeyedPositions& Items)
{
    const size_t count = Items.size();
    if (count < 256) {
        std::stable_sort(Items.begin(), Items.end(),
                         [](const TKeyedPosition& A, const TKeyedPosition& B) { return A.Key < B.Key; });
        return;
    }
    const uint64_t first = Items.front().Key;
    uint64_t differing = 0;
    for (const TKeyedPosition& item : Items)
        differing |= item.Key ^ first;
    std::vector<int> bytes;
    for (int byte = 0; byte < 8; ++byte)
        if (((differing >> (8 * byte)) & 0xFF) != 0)
            bytes.push_back(byte);
    if (bytes.empty())
        return;
    std::vector<std::array<uint32_t, 256>> counts(bytes.size());
    for (auto& histogram : counts)
        histogram.fill(0);
    for (const TKeyedPosition& item : Items)
        for (size_t i = 0; i < bytes.size(); ++i)
            ++counts[i][(item.Key >> (8 * bytes[i])) & 0xFF];
    TKeyedPositions buffer(count);
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::array<uint32_t, 256>& histogram = counts[i];
        uint32_t offset = 0;
        for (uint32_t& slot : histogram) {
            const uint32_t n = slot;
            slot = offset;
            offset += n;
        }
        const int shift = 8 * bytes[i];
        for (const TKeyedPosition& item : Items)
            buffer[histogram[(item.Key >> shift) & 0xFF]++] = item;
        Items.swap(buffer);
    }
}

} // namespace

void TTreeGridModel::AppendRows(TTreeGridRow* Row, const TTreeGridNodeList& Nodes,
                                int FirstModelIndex) const
{
    const bool numeric = FSortColumn >= 0 && FSortColumn < tgcColumnCount && FSortColumn != tgcName;
    TTreeGridChildRows& kids = Row->Kids();
    // A folder shown while it is scanned gets rows again and again: room
    // for an eighth more from the start spares a large folder the copy of
    // its whole list when the first few arrive; later the list doubles.
    if (kids.Rows.empty()) {
        kids.Rows.reserve(Nodes.size() + Nodes.size() / 8);
        kids.Leaves.reserve(Nodes.size() + Nodes.size() / 8);
    }
    for (size_t i = 0; i < Nodes.size(); ++i) {
        TTreeGridRow* child = FStore.Make();
        child->Node = Nodes[i];
        child->FParent = Row;
        child->FLevel = static_cast<uint16_t>(Row->FLevel + 1);
        child->FModelIndex = FirstModelIndex + static_cast<int>(i);
        child->FPosition = static_cast<int>(kids.Rows.size());
        child->FNumbered = kids.Numbering;
        ReadStates(Row, *child);
        // Keys are read here, in the order of the node list.
        if (numeric)
            child->FSortKey = FEvents.VirtualFileTreeGetNumericSortKey(child->Node, FSortColumn);
        if (child->Container)
            kids.Containers.push_back(child);
        kids.Leaves.push_back(child->Container ? 0 : 1);
        kids.Rows.push_back(child);
    }
    FMaterialisedRows += static_cast<int>(Nodes.size());
}

void TTreeGridModel::ReadStates(TTreeGridRow* ParentRow, TTreeGridRow& Row) const
{
    FEvents.VirtualFileTreeInitNode(ParentRow, Row);
    Row.EmptyCells = true;
    for (int column = 1; column < tgcColumnCount && Row.EmptyCells; ++column)
        Row.EmptyCells = FEvents.VirtualFileTreeGetCellIsEmpty(Row, column);
}

void TTreeGridModel::InitChildren(TTreeGridRow* Row) const
{
    if (Row->FChildrenInitialised)
        return;
    Row->FChildrenInitialised = true;
    Row->FTiesInListOrder = true;
    if (!Row->HasChildren)
        return;
    TTreeGridNodeList nodes;
    FEvents.VirtualFileTreeReadChildren(*Row, 0, nullptr, nodes);
    AppendRows(Row, nodes, 0);
    TTreeGridChildRows& kids = Row->Kids();
    kids.KnownCount = static_cast<int>(nodes.size());
    kids.KnownLast = nodes.empty() ? nullptr : nodes.back();
    Row->FFreshChildren = true;
    SortNewChildren(Row);
}

void TTreeGridModel::SortNewChildren(TTreeGridRow* Row) const
{
    // The rows were just made in the order of the list: that is their shown
    // order too.
    bool tiesInListOrder = true;
    const TTreeGridPositions order = SortedOrder(Row, toDisplayOrder, krNone, tiesInListOrder);
    if (!order.empty())
        ApplyOrder(Row, order);
    Row->FTiesInListOrder = true;
}

TTreeGridPositions TTreeGridModel::SortedOrder(TTreeGridRow* Row, TTieOrder Ties, TKeyRead Keys,
                                                  bool& TiesInListOrder) const
{
    TiesInListOrder = true;
    if (!Row->FKids)
        return {};
    const TTreeGridRowList& children = Row->FKids->Rows;
    const size_t count = children.size();
    if (count < 2 || FSortColumn < 0 || FSortColumn >= tgcColumnCount)
        return {};
    const bool descending = FSortDirection == sdDescending;
    if (FSortColumn != tgcName) {
        // Each row's key is read once; live sums of scanning folders are far
        // too costly to compute per comparison.
        if (Keys != krNone)
            for (TTreeGridRow* child : children)
                if (Keys == krAll || child->Container)
                    child->FSortKey = FEvents.VirtualFileTreeGetNumericSortKey(child->Node, FSortColumn);
        // Rows already in order keep it, as rows just made often are (a
        // million files that all count 1): nothing is allocated to find out.
        if (Ties == toDisplayOrder) {
            bool ordered = true;
            bool tiesInListOrder = true;
            for (size_t i = 1; i < count && ordered; ++i) {
                const uint64_t before = OrderedKey(children[i - 1]->FSortKey, descending);
                const uint64_t key = OrderedKey(children[i]->FSortKey, descending);
                ordered = before <= key;
                if (before == key && children[i - 1]->FModelIndex > children[i]->FModelIndex)
                    tiesInListOrder = false;
            }
            if (ordered) {
                TiesInListOrder = tiesInListOrder;
                return {};
            }
        }
    }
    // The positions in the order that ties keep.
    TTreeGridPositions start(count);
    if (Ties == toDisplayOrder) {
        std::iota(start.begin(), start.end(), uint32_t{0});
    } else {
        TTreeGridPositions byList(static_cast<size_t>(std::max(Row->FKids->KnownCount, 0)), UINT32_MAX);
        bool complete = byList.size() == count;
        for (size_t i = 0; i < count && complete; ++i) {
            const int index = children[i]->FModelIndex;
            complete = index >= 0 && static_cast<size_t>(index) < byList.size() &&
                       byList[static_cast<size_t>(index)] == UINT32_MAX;
            if (complete)
                byList[static_cast<size_t>(index)] = static_cast<uint32_t>(i);
        }
        if (complete)
            start.swap(byList);
        else // not one row per listed node: the shown order
            std::iota(start.begin(), start.end(), uint32_t{0});
    }
    TTreeGridPositions order(count);
    if (FSortColumn != tgcName) {
        // The keys read above, into a flat array.
        TKeyedPositions items(count);
        for (size_t i = 0; i < count; ++i) {
            const TTreeGridRow* child = children[start[i]];
            items[i] = {OrderedKey(child->FSortKey, descending), start[i],
                        static_cast<uint32_t>(child->FModelIndex)};
        }
        StableSortByKey(items);
        for (size_t i = 0; i < count; ++i) {
            order[i] = items[i].Position;
            if (i > 0 && items[i - 1].Key == items[i].Key && items[i - 1].ModelIndex > items[i].ModelIndex)
                TiesInListOrder = false;
        }
    } else {
        std::vector<TTreeGridSortKey> keys;
        keys.reserve(count);
        for (const TTreeGridRow* child : children)
            keys.push_back(FEvents.VirtualFileTreeGetSortKey(child->Node, FSortColumn));
        order = start;
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const int result = CompareSortKeys(keys[a], keys[b]);
            return descending ? result > 0 : result < 0;
        });
        for (size_t i = 1; i < count && TiesInListOrder; ++i)
            TiesInListOrder = CompareSortKeys(keys[order[i - 1]], keys[order[i]]) != 0 ||
                              children[order[i - 1]]->FModelIndex < children[order[i]]->FModelIndex;
    }
    bool same = true;
    for (size_t i = 0; i < count && same; ++i)
        same = order[i] == i;
    if (same)
        order.clear();
    return order;
}

void TTreeGridModel::ApplyOrder(TTreeGridRow* Row, const TTreeGridPositions& Order)
{
    TTreeGridChildRows& kids = *Row->FKids;
    // The lists keep their room for rows still to come.
    TTreeGridRowList sorted;
    sorted.reserve(kids.Rows.capacity());
    TTreeGridLeafList leaves;
    leaves.reserve(kids.Leaves.capacity());
    for (const uint32_t i : Order) {
        sorted.push_back(kids.Rows[i]);
        leaves.push_back(kids.Leaves[i]);
    }
    kids.Rows.swap(sorted);
    kids.Leaves.swap(leaves);
    ++kids.Numbering;
}

void TTreeGridModel::RemapPersistentIndexes(const QModelIndexList& From)
{
    // Each persistent index follows its row to the row's new place.
    QModelIndexList to;
    to.reserve(From.size());
    for (const QModelIndex& index : From)
        to.append(IndexOf(RowOf(index), index.column()));
    changePersistentIndexList(From, to);
}

void TTreeGridModel::ReorderWithSignals(TTreeGridRow* Row, const TTreeGridPositions& Order)
{
    const QList<QPersistentModelIndex> parents{QPersistentModelIndex(IndexOf(Row))};
    emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    ApplyOrder(Row, Order);
    RemapPersistentIndexes(from);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

void TTreeGridModel::SortRows(TTreeGridRow* Row, bool Recursive)
{
    // The new orders first: the view hears of a change only when there is one.
    std::vector<std::pair<TTreeGridRow*, TTreeGridPositions>> orders;
    const auto sortOne = [&](TTreeGridRow* Current) {
        // Rows of equal keys keep the order they had; whether that is the
        // order of the child list decides whether a refresh sorts again.
        bool tiesInListOrder = true;
        TTreeGridPositions order = SortedOrder(Current, toDisplayOrder, krAll, tiesInListOrder);
        Current->FTiesInListOrder = tiesInListOrder;
        if (!order.empty())
            orders.emplace_back(Current, std::move(order));
        return true;
    };
    TTreeGridRow* start = Row != nullptr ? Row : TopRow();
    if (Recursive)
        ForEachParentRow(sortOne, start);
    else if (start->FChildrenInitialised)
        sortOne(start);
    if (orders.empty())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    for (const auto& [current, order] : orders)
        ApplyOrder(current, order);
    RemapPersistentIndexes(from);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TTreeGridModel::SortChildrenBeforeOpen(TTreeGridRow* Row)
{
    if (Row->FFreshChildren) {
        Row->FFreshChildren = false;
        return;
    }
    if (Row->FChildrenInitialised && Row->ChildCount() > 1)
        SortRows(Row, false);
}

void TTreeGridModel::SetSort(int Column, TSortDirection Direction)
{
    FSortColumn = Column;
    FSortDirection = Direction;
}

void TTreeGridModel::DropChildren(TTreeGridRow* Row)
{
    if (!Row->FChildrenInitialised)
        return;
    if (Row->HasChildRows()) {
        // The view counts no rows once they are gone; the count is read
        // again only when it next asks.
        beginRemoveRows(IndexOf(Row), 0, Row->ChildCount() - 1);
        for (TTreeGridRow* child : Row->FKids->Rows)
            FStore.Free(child);
        Row->FKids.reset();
        endRemoveRows();
    }
    Row->FKids.reset();
    Row->FChildrenInitialised = false;
    Row->FFreshChildren = false;
}

void TTreeGridModel::RemoveRows(TTreeGridRow* Row, const std::vector<int>& Positions)
{
    TTreeGridChildRows& kids = *Row->FKids;
    auto& children = kids.Rows;
    const QModelIndex parent = IndexOf(Row);
    for (int position : Positions)
        children[static_cast<size_t>(position)]->FGone = true;
    std::erase_if(kids.Containers, [](const TTreeGridRow* Child) { return Child->FGone; });
    // Runs of neighbours from the bottom up: the positions above stay valid.
    size_t end = Positions.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && Positions[begin - 1] == Positions[begin] - 1)
            --begin;
        const int first = Positions[begin];
        const int last = Positions[end - 1];
        beginRemoveRows(parent, first, last);
        for (int i = first; i <= last; ++i)
            FStore.Free(children[static_cast<size_t>(i)]);
        children.erase(children.begin() + first, children.begin() + last + 1);
        kids.Leaves.erase(kids.Leaves.begin() + first, kids.Leaves.begin() + last + 1);
        if (static_cast<size_t>(first) < children.size())
            ++kids.Numbering; // rows moved up
        endRemoveRows();
        end = begin;
    }
}

bool TTreeGridModel::UpdateChildren(TTreeGridRow* Row, std::vector<TTreeGridRow*>& NewRows, int& Budget,
                                    bool& More)
{
    if (!Row->FChildrenInitialised)
        return false;
    TTreeGridNodeList nodes;
    // One node beyond the budget tells whether more wait.
    const int budget = std::max(Budget, 0);
    const TTreeGridListChange change =
        FEvents.VirtualFileTreeReadChildren(*Row, Row->KnownChildCount(), Row->KnownLastChild(), nodes,
                                            budget < INT_MAX ? budget + 1 : budget, false);
    if (change == TTreeGridListChange::Busy)
        More = true; // read again soon
    if (change == TTreeGridListChange::Unchanged || change == TTreeGridListChange::Busy)
        return false;
    TTreeGridChildRows& kids = Row->Kids();
    auto& children = kids.Rows;
    const int firstNew = kids.KnownCount;
    if (change == TTreeGridListChange::Replaced) {
        // The rows in the order of the old list. Nodes that stay keep their
        // order in the list and new ones come after them, so one walk pairs
        // the rows with the new list.
        const size_t known = static_cast<size_t>(std::max(kids.KnownCount, 0));
        std::vector<TTreeGridRow*> byList(known, nullptr);
        for (TTreeGridRow* child : children)
            if (child->FModelIndex >= 0 && static_cast<size_t>(child->FModelIndex) < known)
                byList[static_cast<size_t>(child->FModelIndex)] = child;
        std::vector<TTreeGridRow*> kept(nodes.size(), nullptr);
        size_t old = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            while (old < known && (byList[old] == nullptr || byList[old]->Node != nodes[i]))
                ++old;
            if (old == known)
                break;
            kept[i] = byList[old];
            byList[old++] = nullptr;
        }
        // Rows not paired: their nodes left, unless the list was reordered
        // since (a sort of the tree by name).
        std::unordered_map<const TFileSystemNode*, TTreeGridRow*> unpaired;
        for (TTreeGridRow* row : byList)
            if (row != nullptr)
                unpaired.emplace(row->Node, row);
        for (TTreeGridRow* child : children)
            if (child->FModelIndex < 0 || static_cast<size_t>(child->FModelIndex) >= known)
                unpaired.emplace(child->Node, child);
        if (!unpaired.empty())
            for (size_t i = 0; i < nodes.size(); ++i)
                if (kept[i] == nullptr) {
                    const auto found = unpaired.find(nodes[i]);
                    if (found != unpaired.end()) {
                        kept[i] = found->second;
                        unpaired.erase(found);
                        // Rows of equal keys follow the list's new order.
                        Row->FTiesInListOrder = false;
                    }
                }
        std::vector<int> positions;
        positions.reserve(unpaired.size());
        for (const auto& entry : unpaired)
            positions.push_back(entry.second->Position());
        std::sort(positions.begin(), positions.end());
        const bool removed = !positions.empty();
        if (removed)
            RemoveRows(Row, positions);
        // The kept rows take their place in the new list.
        TTreeGridNodeList added;
        std::vector<int> addedIndexes;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (kept[i] != nullptr)
                kept[i]->FModelIndex = static_cast<int>(i);
            else {
                added.push_back(nodes[i]);
                addedIndexes.push_back(static_cast<int>(i));
            }
        }
        kids.KnownCount = static_cast<int>(nodes.size());
        kids.KnownLast = nodes.empty() ? nullptr : nodes.back();
        if (added.empty())
            return removed;
        const int first = static_cast<int>(children.size());
        beginInsertRows(IndexOf(Row), first, first + static_cast<int>(added.size()) - 1);
        AppendRows(Row, added, 0);
        for (size_t i = 0; i < added.size(); ++i) {
            TTreeGridRow* row = children[static_cast<size_t>(first) + i];
            row->FModelIndex = addedIndexes[i];
            NewRows.push_back(row);
        }
        endInsertRows();
        return true;
    }
    // Appended: the known rows all stay. Nodes beyond the budget get their
    // rows later; the list as known ends with the last node that has one.
    if (nodes.size() > static_cast<size_t>(budget)) {
        nodes.resize(static_cast<size_t>(budget));
        More = true;
    }
    if (nodes.empty())
        return false;
    Budget -= static_cast<int>(nodes.size());
    const int first = static_cast<int>(children.size());
    beginInsertRows(IndexOf(Row), first, first + static_cast<int>(nodes.size()) - 1);
    AppendRows(Row, nodes, firstNew);
    // A folder that keeps growing (a scan runs in it) soon needs more room
    // for rows, and its list a larger storage: both are made ready while
    // there is time.
    constexpr size_t soon = 4 * TreeGridNewRowsPerRefresh;
    FStore.PrepareRoomFor(soon);
    if (children.capacity() - children.size() < soon) {
        TTreeGridRowList::allocator_type::Prepare(2 * children.capacity());
        TTreeGridLeafList::allocator_type::Prepare(2 * kids.Leaves.capacity());
    }
    kids.KnownCount = firstNew + static_cast<int>(nodes.size());
    kids.KnownLast = nodes.back();
    for (size_t i = static_cast<size_t>(first); i < children.size(); ++i)
        NewRows.push_back(children[i]);
    endInsertRows();
    return true;
}

bool TTreeGridModel::MergeAddedRows(TTreeGridRow* Row, size_t Kept)
{
    TTreeGridChildRows& kids = *Row->FKids;
    auto& children = kids.Rows;
    const size_t count = children.size();
    const bool descending = FSortDirection == sdDescending;
    // The added rows sorted among themselves, ties in list order.
    TKeyedPositions added(count - Kept);
    for (size_t i = 0; i < added.size(); ++i) {
        const TTreeGridRow* child = children[Kept + i];
        added[i] = {OrderedKey(child->FSortKey, descending), static_cast<uint32_t>(Kept + i),
                    static_cast<uint32_t>(child->FModelIndex)};
    }
    const auto before = [](const TKeyedPosition& A, const TKeyedPosition& B) {
        return A.Key != B.Key ? A.Key < B.Key : A.ModelIndex < B.ModelIndex;
    };
    std::sort(added.begin(), added.end(), before);
    const auto keyed = [descending](const TTreeGridRow* Child, uint32_t Position) {
        return TKeyedPosition{OrderedKey(Child->FSortKey, descending), Position,
                              static_cast<uint32_t>(Child->FModelIndex)};
    };
    // Each added row's place: the number of kept rows before it. The added
    // rows come in order, so each search starts at the last place found: it
    // gallops forward in doubling steps, then halves. With a million rows,
    // reading every kept row would cost more than all the rest.
    std::vector<size_t> places(added.size());
    size_t placed = 0;
    for (size_t j = 0; j < added.size(); ++j) {
        size_t low = placed; // every kept row before low goes before the added row
        size_t high = low;
        for (size_t step = 1; high < Kept && !before(added[j], keyed(children[high], 0)); step *= 2) {
            low = high + 1;
            high = low + step;
        }
        size_t first = low;
        size_t n = std::min(high, Kept) - low;
        while (n > 0) {
            const size_t half = n / 2;
            if (before(added[j], keyed(children[first + half], 0))) {
                n = half;
            } else {
                first += half + 1;
                n -= half + 1;
            }
        }
        places[j] = placed = first;
    }
    bool inPlace = true;
    for (size_t j = 0; j < added.size() && inPlace; ++j)
        inPlace = places[j] == Kept && added[j].Position == Kept + j;
    if (inPlace)
        return false; // the added rows are last already, in order
    // Where a row at Old goes.
    const auto newPosition = [&](size_t Old) {
        if (Old < Kept)
            return Old + static_cast<size_t>(std::upper_bound(places.begin(), places.end(), Old) - places.begin());
        for (size_t j = 0; j < added.size(); ++j)
            if (added[j].Position == Old)
                return places[j] + j;
        return Old;
    };
    const QList<QPersistentModelIndex> parents{QPersistentModelIndex(IndexOf(Row))};
    emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    // The persistent indexes of Row's children move as the rows will;
    // asking the rows would number them all.
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const TTreeGridRow* row = RowOf(index);
        if (row->FParent == Row)
            to.append(RowIndex(static_cast<int>(newPosition(static_cast<size_t>(index.row()))), index.column(), row,
                               IsLeaf(index)));
        else
            to.append(IndexOf(row, index.column()));
    }
    // The merge in place, from the end: the added rows are taken out, and
    // the kept rows after each added row's place move up behind it.
    auto& leaves = kids.Leaves;
    std::vector<TTreeGridRow*> addedRows(added.size());
    std::vector<uint8_t> addedLeaves(added.size());
    for (size_t j = 0; j < added.size(); ++j) {
        addedRows[j] = children[added[j].Position];
        addedLeaves[j] = leaves[added[j].Position];
    }
    size_t end = Kept;
    for (size_t j = added.size(); j-- > 0;) {
        const size_t target = places[j] + j; // the added row's new position
        std::move_backward(children.begin() + static_cast<std::ptrdiff_t>(places[j]),
                           children.begin() + static_cast<std::ptrdiff_t>(end),
                           children.begin() + static_cast<std::ptrdiff_t>(target + 1 + (end - places[j])));
        std::move_backward(leaves.begin() + static_cast<std::ptrdiff_t>(places[j]),
                           leaves.begin() + static_cast<std::ptrdiff_t>(end),
                           leaves.begin() + static_cast<std::ptrdiff_t>(target + 1 + (end - places[j])));
        children[target] = addedRows[j];
        leaves[target] = addedLeaves[j];
        end = places[j];
    }
    ++kids.Numbering;
    changePersistentIndexList(from, to);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
    return true;
}

bool TTreeGridModel::ResortChildren(TTreeGridRow* Row, int AddedRows)
{
    if (!Row->FChildrenInitialised || Row->ChildCount() < 2)
        return false;
    const bool rowsAdded = AddedRows > 0;
    const size_t kept = static_cast<size_t>(Row->ChildCount()) - static_cast<size_t>(std::max(AddedRows, 0));
    const bool numeric = FSortColumn != tgcName && FSortColumn >= 0 && FSortColumn < tgcColumnCount;
    std::vector<TTreeGridRow*> changed;
    if (numeric)
        for (TTreeGridRow* child : Row->FKids->Containers) {
            const int64_t key = FEvents.VirtualFileTreeGetNumericSortKey(child->Node, FSortColumn);
            if (key != child->FSortKey)
                changed.push_back(child);
            child->FSortKey = key;
        }
    if (Row->FTiesInListOrder && (!rowsAdded || numeric)) {
        // The order holds when each row with a new key still stands between
        // its neighbours (a live total that grew without passing another).
        // Added rows come last, and are not neighbours yet.
        const auto& children = Row->FKids->Rows;
        const bool descending = FSortDirection == sdDescending;
        const auto before = [descending](const TTreeGridRow* A, const TTreeGridRow* B) {
            if (A->FSortKey != B->FSortKey)
                return descending ? A->FSortKey > B->FSortKey : A->FSortKey < B->FSortKey;
            return A->FModelIndex < B->FModelIndex;
        };
        bool ordered = true;
        for (const TTreeGridRow* child : changed) {
            const size_t position = static_cast<size_t>(child->Position());
            if (position >= kept)
                continue;
            ordered = (position == 0 || before(children[position - 1], child)) &&
                      (position + 1 >= kept || before(child, children[position + 1]));
            if (!ordered)
                break;
        }
        // The kept rows are in order: added rows are merged in.
        if (ordered)
            return rowsAdded && MergeAddedRows(Row, kept);
    }
    // As the rows would be made now: ties in the order of the child list.
    bool tiesInListOrder = true;
    const TTreeGridPositions order = SortedOrder(Row, toListOrder, krNone, tiesInListOrder);
    Row->FTiesInListOrder = true;
    if (order.empty())
        return false;
    ReorderWithSignals(Row, order);
    return true;
}

void TTreeGridModel::Clear()
{
    beginResetModel();
    FStore.Clear(*FTop);
    FTop->Kids();
    FMaterialisedRows = 0;
    endResetModel();
}

void TTreeGridModel::ResetWithRootRow()
{
    beginResetModel();
    FStore.Clear(*FTop);
    TTreeGridChildRows& top = FTop->Kids();
    FMaterialisedRows = 1;
    TTreeGridRow* root = FStore.Make();
    root->FParent = FTop.get();
    root->FNumbered = top.Numbering;
    ReadStates(nullptr, *root);
    // Only the root row follows the top: it is walked as a container.
    top.Containers.push_back(root);
    top.Leaves.push_back(root->Container ? 0 : 1);
    top.Rows.push_back(root);
    endResetModel();
}

QModelIndex TTreeGridModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= tgcColumnCount)
        return QModelIndex();
    TTreeGridRow* parentRow = parent.isValid() ? RowOf(parent) : FTop.get();
    InitChildren(parentRow);
    if (row >= parentRow->ChildCount())
        return QModelIndex();
    return RowIndex(row, column, parentRow->FKids->Rows[static_cast<size_t>(row)],
                    parentRow->FKids->Leaves[static_cast<size_t>(row)] != 0);
}

QModelIndex TTreeGridModel::parent(const QModelIndex& child) const
{
    TTreeGridRow* row = RowOf(child);
    if (row == nullptr || row->FParent == nullptr || row->FParent == FTop.get())
        return QModelIndex();
    return IndexOf(row->FParent);
}

int TTreeGridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    TTreeGridRow* row = parent.isValid() ? RowOf(parent) : FTop.get();
    InitChildren(row);
    return row->ChildCount();
}

int TTreeGridModel::columnCount(const QModelIndex&) const
{
    return tgcColumnCount;
}

bool TTreeGridModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return FTop->HasChildRows();
    if (parent.column() != 0 || IsLeaf(parent))
        return false;
    const TTreeGridRow* row = RowOf(parent);
    if (row->FLevel >= TreeGridMaxOpenLevel)
        return false;
    // The button stays until the row's children have been counted.
    return row->FChildrenInitialised ? row->HasChildRows() : row->HasChildren;
}

QVariant TTreeGridModel::data(const QModelIndex& index, int role) const
{
    const TTreeGridRow* row = RowOf(index);
    if (row == nullptr)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return FEvents.VirtualFileTreeGetText(*row, index.column(), ttNormal);
    case Qt::DecorationRole:
        if (index.column() == tgcName)
            return FEvents.VirtualFileTreeGetImage(*row);
        return QVariant();
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case tgcSize:
        case tgcFileCount:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        case tgcPercent:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        default:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        }
    default:
        return QVariant();
    }
}

QVariant TTreeGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FTitles.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return FTitles[section];
    if (role == Qt::TextAlignmentRole)
        return section == tgcSize || section == tgcFileCount
                   ? QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return QVariant();
}

Qt::ItemFlags TTreeGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A file's row never has children: the view need not ask.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable |
           (IsLeaf(index) ? Qt::ItemNeverHasChildren : Qt::NoItemFlags);
}

void TTreeGridModel::SetColumnTitles(const QStringList& Titles)
{
    FTitles = Titles;
    emit headerDataChanged(Qt::Horizontal, 0, tgcColumnCount - 1);
}
