#pragma once

#include "app/QxSettings.h"

#include <QString>
#include <functional>

class QWidget;

// The main window's side of the settings dialog: opening it and following
// what it applies. GUI thread only.

// What the main window does when settings are applied.
struct TSettingsAppliedTarget
{
    // Makes the window follow the settings. It must lend the new painter to
    // every view (grid, home view) before it frees the old one.
    std::function<void(TSettings& ASettings)> ApplySettings;
    // Switches the language and retranslates the window.
    std::function<void(const QString& LanguageCode)> ApplyLanguage;
    // True while the window holds a scan tree.
    std::function<bool()> HasScanTree;
};

// The options command: clears ScanSettingsChanged of Settings, runs the
// settings dialog on it (its position kept in Settings' ini file) with
// OnApply as the apply event; true when the user accepted.
bool ExecuteSettingsDialog(TSettings& Settings, QWidget* Parent, TSettingsEvent OnApply);

// The handler of the dialog's apply event: applies the settings and their
// language, then, when the changes need a new scan to show and a scan tree
// is shown, says so in an information box.
void SettingsApplied(TSettings& ASettings, const TSettingsAppliedTarget& Target, QWidget* Parent);

// Shows an information box (tests replace it); an empty handler restores the
// standard one. Returns the previous handler.
using TInformationBoxHandler = std::function<void(QWidget* Parent, const QString& Msg)>;
TInformationBoxHandler SetInformationBoxHandler(TInformationBoxHandler Handler);
