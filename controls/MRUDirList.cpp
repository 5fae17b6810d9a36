/*
 * Keeps the recent-folder list as a vector of byte paths, oldest first. Mutating operations either
 * bracket their work in BeginUpdate/EndUpdate or call Changed, so OnChange runs once per
 * operation, and nested updates fire only at the outermost EndUpdate. Paths go through
 * NormalizeEntry before lookup, so duplicates are found by exact byte comparison. CommaText and
 * SetCommaText convert the list to and from quoted comma text through UTF-8.
 */
#include "controls/MRUDirList.h"

#include "core/MountTable.h"
#include "core/StringUtils.h"

#include <QStringList>
#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace {

bool IsBlankOrControl(QChar C)
{
    // Control characters and space; code 0 is not included.
    return C.unicode() >= 1 && C.unicode() <= 32;
}

bool NeedsQuotes(const QString& Entry)
{
    // These characters would split or end an unquoted token in SetCommaText.
    return std::any_of(Entry.begin(), Entry.end(),
                       [](QChar c) { return IsBlankOrControl(c) || c == u'"' || c == u','; });
}

// Converts an entry to text; nullopt when the bytes are not valid UTF-8 (the
// text could not be turned back into the same path).
std::optional<QString> EntryToText(const std::string& Entry)
{
    const QString text = QString::fromUtf8(Entry.data(), static_cast<qsizetype>(Entry.size()));
    // fromUtf8 replaces bad bytes, so a re-encoding that differs means the bytes were not valid
    // UTF-8.
    if (text.toUtf8() != QByteArray(Entry.data(), static_cast<qsizetype>(Entry.size())))
        return std::nullopt;
    return text;
}

bool IsExistingDirectory(const std::string& Path)
{
    struct stat st
    {
    };
    // stat follows links, so a link to a folder passes; an empty path fails before stat is called.
    return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string TMRUDirList::NormalizeEntry(const std::string& Dir)
{
    return ExcludeTrailingPathDelimiter(Dir);
}

int TMRUDirList::IndexOf(const std::string& Path) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), Path);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TMRUDirList::Changed()
{
    // Inside an update the notice is held back; the outermost EndUpdate gives it.
    if (FUpdateCount == 0 && OnChange)
        OnChange();
}

void TMRUDirList::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below zero.
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount == 0 && OnChange)
        OnChange();
}

void TMRUDirList::AddDirectory(const std::string& Dir)
{
    const std::string entry = NormalizeEntry(Dir);
    BeginUpdate();
    // The existing copy is erased before the append: [a, b, c] plus "a/" gives [b, c, a].
    const int i = IndexOf(entry);
    if (i >= 0)
        FItems.erase(FItems.begin() + i);
    FItems.push_back(entry);
    // TrimToMaxItems opens a nested update, so only the EndUpdate below fires.
    TrimToMaxItems();
    EndUpdate();
}

void TMRUDirList::Delete(int Index)
{
    // An index out of range changes nothing and fires nothing.
    if (Index < 0 || Index >= Count())
        return;
    FItems.erase(FItems.begin() + Index);
    Changed();
}

void TMRUDirList::Clear()
{
    // Clearing an empty list fires nothing.
    if (FItems.empty())
        return;
    FItems.clear();
    Changed();
}

void TMRUDirList::SetMaxItems(int Value)
{
    // A maximum of 0 (or a negative one) empties the list on trim.
    FMaxItems = std::max(Value, 0);
    TrimToMaxItems();
}

void TMRUDirList::TrimToMaxItems()
{
    if (Count() <= FMaxItems)
        return;
    BeginUpdate();
    // The oldest entries sit at the front: 11 entries with maximum 9 erases the first 2.
    FItems.erase(FItems.begin(), FItems.begin() + (Count() - FMaxItems));
    EndUpdate();
}

void TMRUDirList::RemoveDriveEntries()
{
    // One read of the mount table for the whole list.
    const std::vector<TMountEntry> table = ReadMountTable();
    RemoveDriveEntries([&table](const std::string& path) {
        // The root counts as a drive entry whatever the mount table says.
        if (path == "/")
            return true;
        const TMountEntry* entry = FindMountPoint(table, path);
        // Only an entry whose drive type is known counts.
        return entry != nullptr && entry->DriveType != dtUnknown;
    });
}

void TMRUDirList::RemoveDriveEntries(const TPathPredicate& IsDriveRoot)
{
    BeginUpdate();
    // Empty entries are never passed to the predicate and stay in the list.
    std::erase_if(FItems, [&](const std::string& e) { return !e.empty() && IsDriveRoot(e); });
    EndUpdate();
}

void TMRUDirList::RemoveInvalidDirectories()
{
    RemoveInvalidDirectories(IsExistingDirectory);
}

void TMRUDirList::RemoveInvalidDirectories(const TPathPredicate& IsDirectory)
{
    BeginUpdate();
    // Here every entry is tested, empty ones included; IsExistingDirectory rejects empty paths.
    std::erase_if(FItems, [&](const std::string& e) { return !IsDirectory(e); });
    EndUpdate();
}

QString TMRUDirList::CommaText() const
{
    std::vector<QString> texts;
    for (const std::string& entry : FItems)
        if (const std::optional<QString> text = EntryToText(entry))
            texts.push_back(*text);
    // Joining a lone empty entry would give empty text, the same as an empty list.
    if (texts.size() == 1 && texts.front().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString& text : texts) {
        if (NeedsQuotes(text)) {
            QString quoted = text;
            // Inner quotes are doubled: a"b is written as "a""b".
            quoted.replace(u'"', QStringLiteral("\"\""));
            parts << u'"' + quoted + u'"';
        } else {
            parts << text;
        }
    }
    return parts.join(u',');
}

void TMRUDirList::SetCommaText(const QString& Text)
{
    std::vector<QString> tokens;
    const qsizetype n = Text.size();
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < n && IsBlankOrControl(Text[p]))
            ++p;
    };
    skipBlanks();
    while (p < n) {
        QString token;
        // A quoted token runs to its closing quote, "" inside gives one quote, and an unclosed
        // quote takes the rest of the text.
        if (Text[p] == u'"') {
            ++p;
            while (p < n) {
                if (Text[p] == u'"') {
                    if (p + 1 < n && Text[p + 1] == u'"') {
                        token += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                token += Text[p++];
            }
        } else {
            const qsizetype start = p;
            // An unquoted token ends at a comma or a character of code 1..32, so "a b" gives two
            // tokens.
            while (p < n && !IsBlankOrControl(Text[p]) && Text[p] != u',')
                ++p;
            token = Text.mid(start, p - start);
        }
        tokens.push_back(token);
        skipBlanks();
        if (p < n && Text[p] == u',') {
            // A comma at the very end yields one more empty token; it is dropped below like any
            // empty token.
            if (p + 1 == n)
                tokens.emplace_back();
            ++p;
            skipBlanks();
        }
    }

    BeginUpdate();
    FItems.clear();
    for (const QString& token : tokens) {
        if (token.isEmpty())
            continue; // a blank entry names no folder
        const QByteArray bytes = token.toUtf8();
        const std::string entry = NormalizeEntry(std::string(bytes.constData(), size_t(bytes.size())));
        // The later copy wins: "a,b,a" gives [b, a].
        if (const int i = IndexOf(entry); i >= 0)
            FItems.erase(FItems.begin() + i); // the later copy is the newer one
        FItems.push_back(entry);
    }
    // The oldest entries beyond MaxItems are dropped after all tokens are in.
    TrimToMaxItems();
    EndUpdate();
}
