#pragma once

#include "controls/KvNumberText.h"

#include <QAbstractSpinBox>

// A numeric edit with up/down arrows and a value range. Up and Down step by
// Increment, Page Up and Page Down by ten times that. While the user types,
// a partial number stays as typed ("1," before the "5", "25" on the way to
// "250"); the text is clamped and normalised when editing finishes (focus
// leaves, Enter) and whenever code writes it. The values read are always
// within MinValue..MaxValue. GUI thread only.
class TKvSpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit TKvSpinEdit(QWidget* Parent = nullptr);

    TKvEditValueType ValueType() const { return FValueType; }
    void SetValueType(TKvEditValueType Value);
    bool UnsignedValue() const { return FUnsignedValue; }
    void SetUnsignedValue(bool Value);
    int16_t MinValue() const { return FMinValue; }
    // Moves MaxValue up to the new minimum when needed.
    void SetMinValue(int16_t Value);
    int16_t MaxValue() const { return FMaxValue; }
    // Moves MinValue down to the new maximum when needed.
    void SetMaxValue(int16_t Value);
    int Increment() const { return FIncrement; }
    void SetIncrement(int Value) { FIncrement = Value; }

    QString Text() const;
    // Writes the normal form of Value; nothing when that is the current text.
    void SetText(const QString& Value);
    // The text as a number within the range; MinValue when it is none.
    int32_t IntValue() const;
    void SetIntValue(int32_t Value) { SetText(QString::number(Value)); }
    double FloatValue() const;
    void SetFloatValue(double Value) { SetText(KvNumberText::FormatFloat(Value)); }

    // The normal form: the number clamped to the range (MinValue when the
    // text is none), integers in decimal, floats as KvNumberText writes them.
    QString ValidateText(const QString& S) const;
    // Rewrites the current text in its normal form.
    void Revalidate();

    void stepBy(int Steps) override;
    QValidator::State validate(QString& Input, int& Pos) const override;
    void fixup(QString& Input) const override;

signals:
    // The text changed, typed or written by code.
    void Change();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    TKvEditValueType FValueType = vtInteger;
    bool FUnsignedValue = false;
    int16_t FMinValue = 0;
    int16_t FMaxValue = 100;
    int FIncrement = 1;
};
