/*
 * Implements the range-checked spin edit on the line edit that QAbstractSpinBox owns. Every write
 * goes through SetText, which stores ValidateText's normal form and touches the line edit only
 * when that form differs from the current text. Revalidate runs after each property change and on
 * editingFinished. While the user types, validate lets partial or out-of-range numbers stand as
 * Intermediate; fixup and Revalidate clamp them later. IntValue and FloatValue clamp on their own,
 * so the values they read stay in range even before the text is revalidated.
 */
#include "controls/KvSpinEdit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

TKvSpinEdit::TKvSpinEdit(QWidget* Parent) : QAbstractSpinBox(Parent)
{
    setAlignment(Qt::AlignRight);
    lineEdit()->setText(QStringLiteral("0"));
    // Signal to signal, so Change fires for typed text and for text set by code alike.
    connect(lineEdit(), &QLineEdit::textChanged, this, &TKvSpinEdit::Change);
    // Editing end (focus out, Enter) is where freely typed text gets clamped and normalised.
    connect(this, &QAbstractSpinBox::editingFinished, this, &TKvSpinEdit::Revalidate);
}

void TKvSpinEdit::SetValueType(TKvEditValueType Value)
{
    if (Value == FValueType)
        return;
    FValueType = Value;
    Revalidate();
}

void TKvSpinEdit::SetUnsignedValue(bool Value)
{
    if (Value == FUnsignedValue)
        return;
    FUnsignedValue = Value;
    Revalidate();
}

void TKvSpinEdit::SetMinValue(int16_t Value)
{
    if (Value == FMinValue)
        return;
    FMinValue = Value;
    // Keeps MinValue <= MaxValue: with 0..100, SetMinValue(150) gives 150..150.
    FMaxValue = std::max(FMaxValue, Value);
    Revalidate();
}

void TKvSpinEdit::SetMaxValue(int16_t Value)
{
    if (Value == FMaxValue)
        return;
    FMaxValue = Value;
    // The mirror of SetMinValue: with 0..100, SetMaxValue(-5) gives -5..-5.
    FMinValue = std::min(FMinValue, Value);
    Revalidate();
}

QString TKvSpinEdit::Text() const
{
    return lineEdit()->text();
}

void TKvSpinEdit::SetText(const QString& Value)
{
    const QString normal = ValidateText(Value);
    if (normal != lineEdit()->text())
        lineEdit()->setText(normal);
}

int32_t TKvSpinEdit::IntValue() const
{
    // Text that reads as no number counts as the minimum: "abc" with 5..10 gives 5.
    const int32_t value = KvNumberText::ReadInt(Text()).value_or(FMinValue);
    // Out-of-range text is clamped on read: "300" with maximum 100 gives 100.
    return std::clamp<int32_t>(value, FMinValue, FMaxValue);
}

double TKvSpinEdit::FloatValue() const
{
    const double value = KvNumberText::ReadFloat(Text()).value_or(FMinValue);
    return std::clamp<double>(value, FMinValue, FMaxValue);
}

QString TKvSpinEdit::ValidateText(const QString& S) const
{
    switch (FValueType) {
    case vtString:
        return S;
    case vtInteger:
        // For example "250" with 0..100 becomes "100", and "x" becomes the minimum.
        return QString::number(
            std::clamp<int32_t>(KvNumberText::ReadInt(S).value_or(FMinValue), FMinValue, FMaxValue));
    case vtFloat:
        return KvNumberText::FormatFloat(
            std::clamp<double>(KvNumberText::ReadFloat(S).value_or(FMinValue), FMinValue, FMaxValue));
    }
    // Reached only for a value type outside the three cases.
    return S;
}

void TKvSpinEdit::Revalidate()
{
    SetText(Text());
}

void TKvSpinEdit::stepBy(int Steps)
{
    // The product is taken in 64 bits so Steps times the increment cannot overflow; Page Up passes
    // Steps 10, so with increment 1, d is 10.
    const int64_t d = int64_t(int16_t(FIncrement)) * Steps;
    switch (FValueType) {
    case vtString:
        return;
    case vtInteger:
        // IntValue is already in range; the sum is clamped again before it is narrowed to 32 bits.
        SetIntValue(int32_t(std::clamp<int64_t>(int64_t(IntValue()) + d, FMinValue, FMaxValue)));
        break;
    case vtFloat:
        SetFloatValue(std::clamp<double>(FloatValue() + double(d), FMinValue, FMaxValue));
        break;
    }
    // Selecting the stepped text means the next typed key replaces it.
    lineEdit()->selectAll();
}

QValidator::State TKvSpinEdit::validate(QString& Input, int& Pos) const
{
    Q_UNUSED(Pos);
    if (FValueType == vtString)
        return QValidator::Acceptable;
    // A text that is no number yet, or one outside the range, may still be on
    // its way to a good one: it stays until editing finishes.
    const QString trimmed = Input.trimmed();
    // An empty text or a lone minus lets the user begin typing a number, negative ones included.
    if (trimmed.isEmpty() || trimmed == u"-")
        return QValidator::Intermediate;
    if (FValueType == vtInteger) {
        const std::optional<int32_t> value = KvNumberText::ReadInt(Input);
        // Invalid makes Qt refuse the edit that produced this text.
        if (!value)
            return QValidator::Invalid;
        // Out of range is only Intermediate: with 100..300, "25" may still become "250".
        return *value >= FMinValue && *value <= FMaxValue ? QValidator::Acceptable : QValidator::Intermediate;
    }
    const std::optional<double> value = KvNumberText::ReadFloat(Input);
    if (!value)
        return QValidator::Invalid;
    const QString separator = KvNumberText::UserLocale().decimalPoint();
    // "1," followed by the separator is still unfinished even when ReadFloat accepted it.
    if (trimmed.endsWith(separator))
        return QValidator::Intermediate;
    return *value >= FMinValue && *value <= FMaxValue ? QValidator::Acceptable : QValidator::Intermediate;
}

void TKvSpinEdit::fixup(QString& Input) const
{
    // Qt calls fixup for text that is still Intermediate when editing ends; the normal form puts
    // it in range.
    Input = ValidateText(Input);
}

QAbstractSpinBox::StepEnabled TKvSpinEdit::stepEnabled() const
{
    // String mode and read-only mode show no usable arrows.
    if (FValueType == vtString || isReadOnly())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

void TKvSpinEdit::keyPressEvent(QKeyEvent* Event)
{
    // A key that FilterKey reports as handled never reaches the base class.
    if (!KvNumberText::FilterKey(*Event, *lineEdit(), FValueType, FUnsignedValue))
        QAbstractSpinBox::keyPressEvent(Event);
}
