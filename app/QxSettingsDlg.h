#pragma once

#include "app/QxSettings.h"

#include <QDialog>
#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;
class TKvCheckBox;
class TKvComboBox;
class TKvSpinEdit;

// The settings dialog: edits a copy of the settings; OK copies it back,
// Cancel leaves the settings as they were, Apply shows the edited values in
// the main window at once. However it ends, the dialog applies the settings
// in force, which undoes an Apply the user then cancelled. Filling the
// controls from the copy runs the check boxes' and edits' handlers (they
// normalise the copy: a group size above 100 MB becomes 100 MB) but never a
// combo box's. GUI thread only.
class TDlgSettings : public QDialog
{
    Q_OBJECT
public:
    // Store: the ini file the dialog keeps its position in.
    explicit TDlgSettings(TSettings& Store, QWidget* Parent = nullptr);
    // Saves the dialog's position.
    ~TDlgSettings() override;

    // Edits a copy of ASettings modally; true when the user accepted. Calls
    // OnApplySettings with ASettings before it returns, in every case.
    bool Execute(TSettings& ASettings);

    // Called with the settings to show whenever settings are applied. The
    // handler must make the new painter the one in use everywhere (grid, home
    // view) before it frees the old one: views hold the painter they were
    // lent until they are given another one.
    TSettingsEvent OnApplySettings;

    // The copy being edited (null outside Execute).
    TSettings* TempSettings() const { return FTempSettings.get(); }

    TKvCheckBox* CheckBoxGroupFiles() const { return FCheckBoxGroupFiles; }
    TKvSpinEdit* EditGroupFileSize() const { return FEditGroupFileSize; }
    QLabel* LabelMegaByte() const { return FLabelMegaByte; }
    TKvSpinEdit* EditMaxMruItems() const { return FEditMaxMruItems; }
    TKvComboBox* CmbBoxRoundingStyle() const { return FCmbBoxRoundingStyle; }
    TKvComboBox* CmbBoxBarChartPaintStyle() const { return FCmbBoxBarChartPaintStyle; }
    TKvCheckBox* CheckBoxPaintBackgroundShape() const { return FCheckBoxPaintBackgroundShape; }
    TKvComboBox* ComboBoxLanguage() const { return FComboBoxLanguage; }
    QPushButton* BtnOK() const { return FBtnOK; }
    QPushButton* BtnCancel() const { return FBtnCancel; }
    QPushButton* BtnApply() const { return FBtnApply; }

    // The ini key of the dialog's position (per screen).
    static constexpr const char* BoundsKey = "SettingsDlgBounds";

private:
    void CreateControls();
    void RetranslateUi();
    void UpdateControls();
    void LoadBounds();
    void SaveBounds();
    void DoApplySettings(TSettings& ASettings);

    void BtnApplyClick();
    void CheckBoxGroupFilesClick();
    void EditGroupFileSizeChange();
    void EditMaxMruItemsChange();
    void CmbBoxRoundingStyleChange();
    void CmbBoxBarChartPaintStyleChange();
    void CheckBoxPaintBackgroundShapeClick();
    void ComboBoxLanguageChange();
    void CmbBoxBarChartPaintStyleDrawItem(QPainter& Painter, int Index, const QRect& Rect, bool Selected,
                                          bool EditPart);

    TSettings& FStore;
    std::unique_ptr<TSettings> FTempSettings;

    QGroupBox* FGroupBoxAnalysis = nullptr;
    TKvCheckBox* FCheckBoxGroupFiles = nullptr;
    TKvSpinEdit* FEditGroupFileSize = nullptr;
    QLabel* FLabelMegaByte = nullptr;
    QLabel* FLabel3 = nullptr;
    TKvSpinEdit* FEditMaxMruItems = nullptr;
    QLabel* FLabelFileSizeRounding = nullptr;
    TKvComboBox* FCmbBoxRoundingStyle = nullptr;
    QGroupBox* FGroupBoxPaintOptions = nullptr;
    QLabel* FLabelBarChartPaintStyle = nullptr;
    TKvComboBox* FCmbBoxBarChartPaintStyle = nullptr;
    TKvCheckBox* FCheckBoxPaintBackgroundShape = nullptr;
    QLabel* FLabel1 = nullptr;
    TKvComboBox* FComboBoxLanguage = nullptr;
    QPushButton* FBtnOK = nullptr;
    QPushButton* FBtnCancel = nullptr;
    QPushButton* FBtnApply = nullptr;
};
