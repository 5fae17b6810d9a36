/*
 * Runs the numeric edit: keys go through KvNumberText's filter first, and any text written by code
 * or left when editing finishes is normalised by ValidateText. Change mirrors textChanged.
 */
#include "controls/KvEdit.h"

#include <QKeyEvent>

TKvEdit::TKvEdit(QWidget* Parent) : QLineEdit(Parent)
{
    connect(this, &QLineEdit::textChanged, this, &TKvEdit::Change);
    connect(this, &QLineEdit::editingFinished, this, &TKvEdit::Revalidate);
}

void TKvEdit::SetValueType(TKvEditValueType Value)
{
    if (Value == FValueType)
        return;
    FValueType = Value;
    Revalidate();
}

void TKvEdit::SetUnsignedValue(bool Value)
{
    if (Value == FUnsignedValue)
        return;
    FUnsignedValue = Value;
    Revalidate();
}

void TKvEdit::SetText(const QString& Value)
{
    const QString normal = ValidateText(Value);
    // Writing only a text that differs leaves an already normal text, and its caret, untouched.
    if (normal != text())
        setText(normal);
}

QString TKvEdit::ValidateText(const QString& S) const
{
    return KvNumberText::ValidateText(S, FValueType, FUnsignedValue);
}

void TKvEdit::Revalidate()
{
    SetText(text());
}

void TKvEdit::keyPressEvent(QKeyEvent* Event)
{
    // When FilterKey reports the key as handled, the line edit never sees it.
    if (!KvNumberText::FilterKey(*Event, *this, FValueType, FUnsignedValue))
        QLineEdit::keyPressEvent(Event);
}
