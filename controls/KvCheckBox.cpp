/*
 * Sets up a check box that starts in the partial state and emits Click on every change of state.
 */
#include "controls/KvCheckBox.h"

TKvCheckBox::TKvCheckBox(const QString& Text, QWidget* Parent) : QCheckBox(Text, Parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTristate(true);
    setCheckState(Qt::PartiallyChecked);
    connect(this, &QCheckBox::stateChanged, this, [this](int State) {
        // Leaving the partial state turns tristate off; the user's clicks already skip that state
        // through nextCheckState.
        if (State != Qt::PartiallyChecked)
            setTristate(false);
        emit Click();
    });
}

void TKvCheckBox::nextCheckState()
{
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
