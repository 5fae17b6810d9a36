#pragma once

#include "core/SysUtils.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// What the set helpers need to know of a set type: its storage size (1, 2 or
// 4 bytes) and the names of its element type in element order (at most 32).
struct TSetTypeInfo
{
    int Size;
    QStringList ElementNames;
};

// Raised when set bits do not fit the set's storage.
class ERangeError : public Exception
{
public:
    ERangeError() : Exception(QStringLiteral("Range check error")) {}
};

// The set's bits as an unsigned integer of the set's size.
uint32_t GetOrdValue(const TSetTypeInfo& SetType, const void* Value);

// Stores Bits in the set's size; bits that do not fit raise ERangeError.
void SetOrdValue(const TSetTypeInfo& SetType, void* Value, uint32_t Bits);

// The names of the members in element order, joined by "," without blanks;
// with Brackets enclosed in "[" and "]" (the empty set then gives "[]").
QString SetToText(const TSetTypeInfo& SetType, const void* Value, bool Brackets);

// The word from Position up to the first null character, blank, "," or "]";
// Position then moves past it and past any following blanks, "," and "]".
QString NextSetWord(const QString& Text, qsizetype& Position);

// Reads a set text such as "[a,b]", "a,b" or " [ A ] " (names in any ASCII
// case). An unknown name rejects the whole text: the set is then empty.
void TextToSet(const TSetTypeInfo& SetType, void* Value, const QString& Text);
