/*
 * Connects the settings dialog to the main window: it runs the dialog, passes its apply event to
 * the window's optional callbacks, and shows information through a replaceable handler kept in a
 * function-local static.
 */
#include "app/SettingsCommands.h"

#include "app/QxSettingsDlg.h"
#include "core/GnuGettext.h"

#include <QMessageBox>

namespace {

TInformationBoxHandler& InformationBoxHandler()
{
    static TInformationBoxHandler handler;
    return handler;
}

void ShowInformation(QWidget* Parent, const QString& Msg)
{
    // An empty handler falls back to a standard message box with an empty title.
    if (InformationBoxHandler())
        InformationBoxHandler()(Parent, Msg);
    else
        QMessageBox::information(Parent, QString(), Msg);
}

} // namespace

TInformationBoxHandler SetInformationBoxHandler(TInformationBoxHandler Handler)
{
    TInformationBoxHandler previous = std::move(InformationBoxHandler());
    InformationBoxHandler() = std::move(Handler);
    return previous;
}

bool ExecuteSettingsDialog(TSettings& Settings, QWidget* Parent, TSettingsEvent OnApply)
{
    TDlgSettings dialog(Settings, Parent);
    dialog.OnApplySettings = std::move(OnApply);
    // Cleared before the dialog runs, so that SettingsApplied reports only changes made in this
    // run.
    Settings.SetScanSettingsChanged(false);
    return dialog.Execute(Settings);
}

void SettingsApplied(TSettings& ASettings, const TSettingsAppliedTarget& Target, QWidget* Parent)
{
    if (Target.ApplySettings)
        Target.ApplySettings(ASettings);
    if (Target.ApplyLanguage)
        Target.ApplyLanguage(ASettings.LanguageCode());
    // Without a HasScanTree callback no box is shown.
    if (ASettings.ScanSettingsChanged() && Target.HasScanTree && Target.HasScanTree())
        ShowInformation(Parent,
                        _("Some of your changed settings will not be employed until the next analysis."));
}
