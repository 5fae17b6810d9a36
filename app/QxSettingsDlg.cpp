/*
 * A dialog that edits a clone of the settings. Execute clones the given settings, and
 * UpdateControls fills the controls from the clone. Each control's handler writes its value back
 * into the clone, and OK copies the clone into the given settings with Assign. Apply switches the
 * language, retranslates the texts, refills the controls and passes the clone to OnApplySettings
 * without closing the dialog. After OK or Cancel, Execute passes the given settings to
 * OnApplySettings. The dialog's place is read from FStore's per-screen section in the constructor
 * and saved there in the destructor, and the bar style list is drawn item by item with a painter
 * of each class.
 */
#include "app/QxSettingsDlg.h"

#include "app/LangUtils.h"
#include "app/QxDialogs.h"
#include "app/WindowState.h"
#include "controls/KvCheckBox.h"
#include "controls/KvComboBox.h"
#include "controls/KvSpinEdit.h"
#include "controls/QxBarChartPainter.h"
#include "controls/QxCanvas.h"
#include "controls/QxColors.h"
#include "core/GnuGettext.h"
#include "core/StringUtils.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The group size is shown in megabytes of 2^20 bytes.
const double BytesPerMegabyte = 1048576.0;

QHBoxLayout* Row(QVBoxLayout* Parent)
{
    // The parent layout takes ownership of the new row.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    Parent->addLayout(row);
    return row;
}

} // namespace

TDlgSettings::TDlgSettings(TSettings& Store, QWidget* Parent) : QDialog(Parent), FStore(Store)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Controls first, then their texts, then LoadBounds, whose adjustSize needs the texts to size
    // the dialog.
    CreateControls();
    RetranslateUi();
    LoadBounds();
}

TDlgSettings::~TDlgSettings()
{
    // FStore is a reference, so the store must outlive the dialog.
    SaveBounds();
}

void TDlgSettings::CreateControls()
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 10);
    // Not resizable; fits its texts in every language.
    main->setSizeConstraint(QLayout::SetFixedSize);
    main->setSpacing(10);

    FGroupBoxAnalysis = new QGroupBox(this);
    auto* analysis = new QVBoxLayout(FGroupBoxAnalysis);
    QHBoxLayout* row = Row(analysis);
    FCheckBoxGroupFiles = new TKvCheckBox(QString(), FGroupBoxAnalysis);
    FEditGroupFileSize = new TKvSpinEdit(FGroupBoxAnalysis);
    // A fractional, unsigned number of megabytes, shown with two decimals by UpdateControls.
    FEditGroupFileSize->SetValueType(vtFloat);
    FEditGroupFileSize->SetUnsignedValue(true);
    FEditGroupFileSize->SetText(QStringLiteral("1"));
    FEditGroupFileSize->setFixedWidth(60);
    FLabelMegaByte = new QLabel(QStringLiteral("MB"), FGroupBoxAnalysis);
    row->addWidget(FCheckBoxGroupFiles);
    row->addWidget(FEditGroupFileSize);
    row->addSpacing(-3); // 5 pixels between the field and its unit
    row->addWidget(FLabelMegaByte);
    row->addStretch();

    row = Row(analysis);
    FLabel3 = new QLabel(FGroupBoxAnalysis);
    FEditMaxMruItems = new TKvSpinEdit(FGroupBoxAnalysis);
    FEditMaxMruItems->SetValueType(vtInteger);
    // The field allows at most 99, although the setting itself holds up to 65535.
    FEditMaxMruItems->SetMaxValue(99);
    FEditMaxMruItems->SetText(QStringLiteral("1"));
    FEditMaxMruItems->setFixedWidth(60);
    FLabel3->setBuddy(FEditMaxMruItems);
    row->addWidget(FLabel3);
    row->addWidget(FEditMaxMruItems);
    row->addStretch();

    row = Row(analysis);
    FLabelFileSizeRounding = new QLabel(FGroupBoxAnalysis);
    FCmbBoxRoundingStyle = new TKvComboBox(FGroupBoxAnalysis);
    // At least the designed width, wider when a language's names need it.
    FCmbBoxRoundingStyle->setMinimumWidth(175);
    FCmbBoxRoundingStyle->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    FLabelFileSizeRounding->setBuddy(FCmbBoxRoundingStyle);
    row->addWidget(FLabelFileSizeRounding);
    row->addWidget(FCmbBoxRoundingStyle);
    row->addStretch();
    main->addWidget(FGroupBoxAnalysis);

    FGroupBoxPaintOptions = new QGroupBox(this);
    auto* paint = new QVBoxLayout(FGroupBoxPaintOptions);
    row = Row(paint);
    FLabelBarChartPaintStyle = new QLabel(FGroupBoxPaintOptions);
    FCmbBoxBarChartPaintStyle = new TKvComboBox(FGroupBoxPaintOptions);
    FCmbBoxBarChartPaintStyle->setFixedWidth(220);
    FCmbBoxBarChartPaintStyle->setMaxVisibleItems(10);
    // Each item is drawn by CmbBoxBarChartPaintStyleDrawItem; the height callback gives 16 pixels
    // for a negative index and 22 for each item.
    FCmbBoxBarChartPaintStyle->SetOwnerDraw(
        [this](QPainter& painter, int index, const QRect& rect, bool selected, bool editPart) {
            CmbBoxBarChartPaintStyleDrawItem(painter, index, rect, selected, editPart);
        },
        [](int index) { return index < 0 ? 16 : 22; });
    FLabelBarChartPaintStyle->setBuddy(FCmbBoxBarChartPaintStyle);
    row->addWidget(FLabelBarChartPaintStyle);
    row->addWidget(FCmbBoxBarChartPaintStyle);
    row->addStretch();

    FCheckBoxPaintBackgroundShape = new TKvCheckBox(QString(), FGroupBoxPaintOptions);
    paint->addWidget(FCheckBoxPaintBackgroundShape);

    row = Row(paint);
    FLabel1 = new QLabel(FGroupBoxPaintOptions);
    FComboBoxLanguage = new TKvComboBox(FGroupBoxPaintOptions);
    FComboBoxLanguage->setMinimumWidth(145);
    FComboBoxLanguage->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    FLabel1->setBuddy(FComboBoxLanguage);
    row->addWidget(FLabel1);
    row->addWidget(FComboBoxLanguage);
    row->addStretch();
    main->addWidget(FGroupBoxPaintOptions);
    main->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FBtnOK = new QPushButton(this);
    FBtnCancel = new QPushButton(this);
    FBtnApply = new QPushButton(this);
    for (QPushButton* button : {FBtnOK, FBtnCancel, FBtnApply}) {
        button->setMinimumSize(85, 25);
        buttons->addWidget(button);
    }
    FBtnOK->setDefault(true);
    main->addLayout(buttons);

    // OK and Cancel end exec with accept and reject; Apply leaves the dialog open.
    connect(FBtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FBtnApply, &QPushButton::clicked, this, &TDlgSettings::BtnApplyClick);
    connect(FCheckBoxGroupFiles, &TKvCheckBox::Click, this, &TDlgSettings::CheckBoxGroupFilesClick);
    connect(FEditGroupFileSize, &TKvSpinEdit::Change, this, &TDlgSettings::EditGroupFileSizeChange);
    connect(FEditMaxMruItems, &TKvSpinEdit::Change, this, &TDlgSettings::EditMaxMruItemsChange);
    connect(FCmbBoxRoundingStyle, &TKvComboBox::Change, this, &TDlgSettings::CmbBoxRoundingStyleChange);
    connect(FCmbBoxBarChartPaintStyle, &TKvComboBox::Change, this,
            &TDlgSettings::CmbBoxBarChartPaintStyleChange);
    connect(FCheckBoxPaintBackgroundShape, &TKvCheckBox::Click, this,
            &TDlgSettings::CheckBoxPaintBackgroundShapeClick);
    connect(FComboBoxLanguage, &TKvComboBox::Change, this, &TDlgSettings::ComboBoxLanguageChange);
}

void TDlgSettings::RetranslateUi()
{
    setWindowTitle(_("Settings"));
    FGroupBoxAnalysis->setTitle(_("Analysis"));
    FCheckBoxGroupFiles->setText(_("&Group small files up to"));
    FLabel3->setText(_("&Maximum number of recent folders:"));
    FLabelFileSizeRounding->setText(_("&Rounding of sizes:"));
    FGroupBoxPaintOptions->setTitle(_("Display"));
    FLabelBarChartPaintStyle->setText(_("&Bar style:"));
    FCheckBoxPaintBackgroundShape->setText(_("&Paint the background shape of the bars"));
    FLabel1->setText(_("&Language:"));
    FBtnOK->setText(_("OK"));
    FBtnCancel->setText(_("Cancel"));
    FBtnApply->setText(_("&Apply"));
}

bool TDlgSettings::Execute(TSettings& ASettings)
{
    // A fresh clone for each run replaces the previous one; before the first Execute,
    // FTempSettings is null and the handlers do nothing.
    FTempSettings = ASettings.GetClone();
    UpdateControls();
    // Until exec returns, the handlers change only the clone; the given settings stay untouched on
    // Cancel.
    const bool accepted = exec() == QDialog::Accepted;
    if (accepted) {
        // A number still being typed counts as typed.
        FEditGroupFileSize->Revalidate();
        FEditMaxMruItems->Revalidate();
        ASettings.Assign(*FTempSettings);
    }
    // Runs on Cancel too, with the unchanged settings, so listeners get the original values back
    // after any Apply passed them the clone.
    DoApplySettings(ASettings);
    return accepted;
}

void TDlgSettings::DoApplySettings(TSettings& ASettings)
{
    if (OnApplySettings)
        OnApplySettings(&ASettings);
}

void TDlgSettings::UpdateControls()
{
    TSettings& s = *FTempSettings;
    // Setting a check box from its grayed start always runs its handler.
    FCheckBoxGroupFiles->setChecked(s.GroupSmallFiles());
    // Bytes to megabytes with two decimals: 1500000 bytes is 1.430511 MB, which becomes 143
    // hundredths, shown as 1.43.
    FEditGroupFileSize->SetFloatValue(std::nearbyint(double(s.GroupFileSize()) / BytesPerMegabyte * 100) /
                                      100);
    FEditMaxMruItems->SetIntValue(s.MaxMruItems());
    FCheckBoxPaintBackgroundShape->setChecked(s.PaintOptions().Contains(poPaintBackgroundShape));

    QStringList painters;
    TQxBarChartPainterRegistry::GetInstance().GetStrings(painters, true);
    const TQxBarChartPainterClass painterClass = s.BarChartPainterClass();
    // A painter class missing from the list gives -1 from indexOf, as a null class does.
    FCmbBoxBarChartPaintStyle->SetItems(
        painters, painterClass ? int(painters.indexOf(painterClass->PainterName())) : -1);

    QStringList styles;
    GetRoundingStyleNames(styles);
    const QString style = RoundingStyleToText(s.FileSizeRounding());
    // rsNone, or an ordinal with no name, selects nothing.
    FCmbBoxRoundingStyle->SetItems(styles, style.isEmpty() ? -1 : int(styles.indexOf(style)));

    QStringList languages;
    GetLanguageList(languages, false);
    // Looks up the full language's display name first, then the base language's; when neither is
    // listed, language stays -1.
    qsizetype language = languages.indexOf(GetLanguageDisplayName(s.LanguageCode()));
    if (language < 0)
        language = languages.indexOf(GetBaseLanguageDisplayName(s.LanguageCode()));
    FComboBoxLanguage->SetItems(languages, int(language));
}

void TDlgSettings::BtnApplyClick()
{
    if (!FTempSettings)
        return;
    // A number still being typed counts as typed.
    FEditGroupFileSize->Revalidate();
    FEditMaxMruItems->Revalidate();
    // The language is switched before RetranslateUi so that the _() lookups return the new texts.
    UseLanguage(FTempSettings->LanguageCode());
    // Retranslating must not change the edited values.
    const std::unique_ptr<TSettings> backup = FTempSettings->GetClone();
    RetranslateUi();
    FTempSettings->Assign(*backup);
    UpdateControls();
    // Listeners get the clone; the settings given to Execute change only on OK.
    DoApplySettings(*FTempSettings);
}

void TDlgSettings::CheckBoxGroupFilesClick()
{
    const bool checked = FCheckBoxGroupFiles->isChecked();
    // When unchecked, the size field and its unit are disabled but keep their value.
    FEditGroupFileSize->setEnabled(checked);
    FLabelMegaByte->setEnabled(checked);
    if (FTempSettings)
        FTempSettings->SetGroupSmallFiles(checked);
}

void TDlgSettings::EditGroupFileSizeChange()
{
    if (FTempSettings)
        FTempSettings->SetGroupFileSize(
            int64_t(std::nearbyint(FEditGroupFileSize->FloatValue() * BytesPerMegabyte)));
}

void TDlgSettings::EditMaxMruItemsChange()
{
    // Clamped before narrowing, so a negative value gives 0 rather than a wrapped number.
    if (FTempSettings)
        FTempSettings->SetMaxMruItems(uint16_t(std::clamp(FEditMaxMruItems->IntValue(), 0, 65535)));
}

void TDlgSettings::CmbBoxRoundingStyleChange()
{
    if (FTempSettings)
        FTempSettings->SetFileSizeRounding(TextToRoundingStyle(FCmbBoxRoundingStyle->currentText()));
}

void TDlgSettings::CmbBoxBarChartPaintStyleChange()
{
    if (!FTempSettings)
        return;
    const TQxBarChartPainterClass painterClass =
        TQxBarChartPainterRegistry::GetInstance().FindClassByName(FCmbBoxBarChartPaintStyle->currentText());
    if (painterClass)
        FTempSettings->SetBarChartPainterClass(painterClass);
}

void TDlgSettings::CheckBoxPaintBackgroundShapeClick()
{
    if (FTempSettings)
        FTempSettings->SetPaintOption(poPaintBackgroundShape, FCheckBoxPaintBackgroundShape->isChecked());
}

void TDlgSettings::ComboBoxLanguageChange()
{
    // The combo shows display names; only the code extracted from the name is stored.
    if (FTempSettings)
        FTempSettings->SetLanguageCode(ExtractLanguageCode(FComboBoxLanguage->currentText()));
}

void TDlgSettings::CmbBoxBarChartPaintStyleDrawItem(QPainter& Painter, int Index, const QRect& Rect,
                                                    bool Selected, bool EditPart)
{
    // A negative index or an empty rect draws nothing.
    if (Index < 0 || Rect.isEmpty())
        return;
    const QString name = FCmbBoxBarChartPaintStyle->itemText(Index);
    const TQxBarChartPainterClass painterClass =
        TQxBarChartPainterRegistry::GetInstance().FindClassByName(name);
    if (!painterClass)
        return;
    // A new painter of the item's class is created for every draw.
    const std::unique_ptr<TQxBarChartPainter> painter = painterClass->Create();
    const TRect area = TRect::FromQRect(Rect);
    // List items are inset by 3 pixels on each side, for example a 220×22 rect gives a 214×16 bar;
    // the edit part uses the full area.
    const TRect bar = EditPart ? area : TRect{area.Left + 3, area.Top + 3, area.Right - 3, area.Bottom - 3};
    const QColor background = palette().color(Selected ? QPalette::Highlight : QPalette::Base);
    TQxCanvasComposer composer(Painter, area, background);
    TQxCanvas& canvas = composer.Canvas();
    canvas.SetFont(font());
    // A rect too small for the 3-pixel inset draws no bar.
    if (bar.IsEmpty())
        return;
    // A selected item uses the highlight brush and the painter's selected look.
    if (Selected) {
        canvas.SetBrushColor(clHighlight);
        painter->DrawSelectedBar(canvas, bar, name, 1.0);
    } else {
        canvas.SetBrushColor(clWindow);
        painter->DrawBar(canvas, bar, name, 1.0);
    }
}

void TDlgSettings::LoadBounds()
{
    try {
        // Sizes the fixed layout first, so width and height give the real size for the default
        // rect.
        adjustSize();
        TRect defaultRect;
        GetDefaultWindowRect(width(), height(), defaultRect);
        const QList<QRect> screens = TWindowStateStore::AvailableScreenAreas();
        // The stored text comes from the section of the current screen resolution, so each
        // resolution keeps its own place.
        const QRect stored = TWindowStateStore::RestoredGeometry(
            FStore.ReadScreenSetting(BoundsKey, QString()), defaultRect.ToQRect(), screens);
        // Only the place is taken; the size stays the dialog's own. Saved and
        // restored as the client area's place, so the frame adds no drift.
        // The dialog fits on the screen with its title bar in reach.
        if (TWindowStateStore::CanPlaceWindows())
            setGeometry(TWindowStateStore::FitOnScreen(QRect(stored.topLeft(), size()), screens,
                                                       TWindowStateStore::FrameMargins(*this)));
    } catch (const std::exception& e) {
        // A failure is shown, and the dialog still opens at its current place.
        ShowExceptionError(e);
    }
}

void TDlgSettings::SaveBounds()
{
    try {
        // SaveScreenStr can raise EIniFileException; it is caught because this runs from the
        // destructor.
        FStore.SaveScreenStr(BoundsKey, RectToStr(TRect::FromQRect(geometry())));
    } catch (const std::exception& e) {
        ShowExceptionError(e);
    }
}
