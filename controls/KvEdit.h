#pragma once

#include "controls/KvNumberText.h"

#include <QLineEdit>

// A line edit that takes only the characters its value type allows and keeps
// its text in a normal form. While the user types, a partial number stays as
// typed ("1," before the "5"); the text is normalised when editing finishes
// (focus leaves, Enter) and whenever code writes it. GUI thread only.
class TKvEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TKvEdit(QWidget* Parent = nullptr);

    TKvEditValueType ValueType() const { return FValueType; }
    void SetValueType(TKvEditValueType Value);
    bool UnsignedValue() const { return FUnsignedValue; }
    void SetUnsignedValue(bool Value);

    // Writes the normal form of Value; nothing when that is the current text.
    void SetText(const QString& Value);
    int32_t IntValue() const { return KvNumberText::ReadInt(text()).value_or(0); }
    void SetIntValue(int32_t Value) { SetText(QString::number(Value)); }
    double FloatValue() const { return KvNumberText::ReadFloat(text()).value_or(0); }
    void SetFloatValue(double Value) { SetText(KvNumberText::FormatFloat(Value)); }

    // The normal form of a text.
    virtual QString ValidateText(const QString& S) const;
    // Rewrites the current text in its normal form.
    void Revalidate();

signals:
    // The text changed, typed or written by code.
    void Change();

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    TKvEditValueType FValueType = vtString;
    bool FUnsignedValue = false;
};
