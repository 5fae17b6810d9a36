#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

// The folders the user has analysed: oldest first, newest last, no folder
// twice (paths compared exactly, byte for byte), at most MaxItems entries.
// Entries are paths as bytes without a trailing "/" ("/" itself stays "/").
// Every public operation brackets its work in one update, so OnChange runs
// once per operation, not once per entry. GUI thread only; no lock.
class TMRUDirList
{
public:
    using TChangeEvent = std::function<void()>;
    using TPathPredicate = std::function<bool(const std::string& Path)>;

    TMRUDirList() = default;
    TMRUDirList(const TMRUDirList&) = delete;
    TMRUDirList& operator=(const TMRUDirList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Index 0 is the oldest entry; throws std::out_of_range outside 0..Count()-1.
    const std::string& Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    const std::vector<std::string>& Entries() const { return FItems; }
    int IndexOf(const std::string& Path) const;

    // Runs after a change made while no update is open, and at every EndUpdate
    // closing the outermost update (changed or not).
    TChangeEvent OnChange;
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

    // Makes Dir the newest entry (moved there when already listed), then trims.
    void AddDirectory(const std::string& Dir);
    void Delete(int Index);
    void Clear();

    int MaxItems() const { return FMaxItems; }
    // Stores the maximum (negative counts as 0) and drops the oldest entries
    // beyond it; fires only when entries were dropped.
    void SetMaxItems(int Value);

    // Deletes every entry that is a drive's mount point ("/" included).
    void RemoveDriveEntries();
    void RemoveDriveEntries(const TPathPredicate& IsDriveRoot);
    // Deletes every entry that is not an existing folder (a link to a folder counts).
    void RemoveInvalidDirectories();
    void RemoveInvalidDirectories(const TPathPredicate& IsDirectory);

    // The entries as comma text: an entry holding a character of code 1..32,
    // a double quote or a comma is enclosed in double quotes with inner ones
    // doubled; a list whose only entry is empty is written as "". An entry
    // that is not valid UTF-8 cannot be written as text and is left out.
    QString CommaText() const;
    // Replaces the entries by those of a comma text (split at commas and,
    // outside quotes, at characters of code 1..32; quoting undone). Entries
    // are normalised as AddDirectory does; empty entries, the older copy
    // of a duplicate and the oldest entries beyond MaxItems are dropped.
    void SetCommaText(const QString& Text);

    // The entry form of a path: trailing "/" dropped, except for "/" itself.
    static std::string NormalizeEntry(const std::string& Dir);

private:
    void Changed();
    void TrimToMaxItems();

    std::vector<std::string> FItems;
    int FMaxItems = 9;
    int FUpdateCount = 0;
};
