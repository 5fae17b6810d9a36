#pragma once

#include "core/SysUtils.h"

#include <QString>
#include <vector>

// An index outside a string list.
class EStringListError : public Exception
{
public:
    using Exception::Exception;
};

// A list of text lines, each with an optional object pointer (not owned),
// with access to the value part of a "name=value" line by index.
class TQxStrings
{
public:
    int Count() const { return int(FItems.size()); }
    void Add(const QString& S, void* AObject = nullptr) { FItems.push_back({S, AObject}); }
    void Clear() { FItems.clear(); }
    // Index outside 0..Count()-1 raises EStringListError.
    const QString& Strings(int Index) const;
    void SetStrings(int Index, const QString& S);
    void* Objects(int Index) const;

    // The text after the line's first "="; the whole line when it holds none.
    QString GetValue(int Index) const;
    // With a name part (the text before "="): name + "=" + Value; without
    // one: the old line + "=" + Value.
    void SetValue(int Index, const QString& Value);

private:
    struct TItem
    {
        QString Text;
        void* Object;
    };
    const TItem& Item(int Index) const;
    std::vector<TItem> FItems;
};
