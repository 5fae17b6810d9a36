#pragma once

#include <QCheckBox>

// A check box that starts grayed (neither on nor off) until it is set, and
// whose Click signal reports every change of its state, made by the user or
// by code, so that a handler also runs when a dialog fills it. The user can
// only switch between on and off. It sizes itself to its caption. GUI thread
// only.
class TKvCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit TKvCheckBox(const QString& Text = QString(), QWidget* Parent = nullptr);

signals:
    void Click();

protected:
    void nextCheckState() override;
};
