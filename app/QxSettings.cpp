/*
 * Holds the program's options in fields, fills them from one reading of the ini file in Load and
 * writes them in one batch rewrite in Save. It also passes other parts' reads and writes through
 * to the ini file, for the "Settings" section, for a per-screen section or for any section.
 * Between BeginBatch and CommitBatch, Save and the Save... accessors only collect their writes in
 * FBatch, and CommitBatch sends them to the file in one Write. Each load or save step runs through
 * Guarded, so a failing step shows an error box and the remaining steps still run. The rounding
 * style helpers at the end map the enumeration to translated names and back for the settings
 * dialog.
 */
#include "app/QxSettings.h"

#include "app/QxDialogs.h"
#include "core/GnuGettext.h"
#include "core/WinUtils.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

// The set type description that SetToText and TextToSet use for FPaintOptions.Bits in the key
// "PaintOptions".
const TSetTypeInfo QxPaintOptionsTypeInfo = {1, {QStringLiteral("poPaintBackgroundShape")}};

// Starts from an empty set and includes each listed option; a repeated option sets the same bit
// again, and an empty list gives Bits 0.
TQxPaintOptions TQxPaintOptions::Of(std::initializer_list<TQxPaintOption> options)
{
    TQxPaintOptions result;
    for (TQxPaintOption option : options)
        result.Include(option);
    return result;
}

namespace {

// Created by the first GetInstance and set back to null by the singleton's destructor.
TSettings* SettingsInstance = nullptr;

// Frees the singleton at program end.
struct TSettingsFinalizer
{
    // Runs during static destruction; FreeInstance on a singleton already freed deletes null and
    // so does nothing.
    ~TSettingsFinalizer() { TSettings::FreeInstance(); }
} SettingsFinalizer;

// Built on each call from SettingsSectionName.
const QString Section()
{
    return QString::fromLatin1(SettingsSectionName);
}

// Runs one step of loading or saving; an exception is shown and the caller
// decides whether to go on.
template <class Step> bool Guarded(Step step)
{
    // Only std::exception is caught; any other thrown type leaves Guarded and the caller's
    // remaining steps do not run.
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        ShowExceptionError(e);
        return false;
    }
}

} // namespace

// When the constructor throws ESettingsError, SettingsInstance stays null and the next call tries
// again.
TSettings* TSettings::GetInstance()
{
    if (SettingsInstance == nullptr)
        SettingsInstance = new TSettings();
    return SettingsInstance;
}

void TSettings::FreeInstance()
{
    // The destructor sets SettingsInstance back to null, so repeating FreeInstance deletes
    // nothing.
    delete SettingsInstance; // the destructor empties the reference
}

// FIniFile is built first from GetFileName, which can throw before any option is set. The defaults
// are a group size of 1048576 bytes (1 MB), a refresh rate of 500 ms and 20 recent folders.
TSettings::TSettings()
    : FIniFile(std::make_unique<TQxIniFile>(GetFileName())), FGroupFileSize(1048576),
      FLanguageCode(GetCurrentLanguage()), FScanSettingsChanged(false), FTreeViewRefreshRate(500),
      FGroupSmallFiles(true), FPaintOptions(TQxPaintOptions::Of({poPaintBackgroundShape})),
      FFileSizeRounding(rsTruncate), FBarChartPainterClass(DefaultBarChartPainterClass()), FMaxMruItems(20)
{
}

TSettings::~TSettings()
{
    // Only the singleton clears the pointer; a clone from GetClone leaves it alone.
    if (SettingsInstance == this)
        SettingsInstance = nullptr;
}

QString TSettings::GetFileName()
{
    const QString folder = GetAppDataFolder() + QStringLiteral("Quorvex/");
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        throw ESettingsError(_("The application data directory '%s' could not be created.")
                                 .replace(QLatin1String("%s"), folder));
    }
    return folder + QStringLiteral("Quorvex.ini");
}

void TSettings::Load()
{
    // One reading of the file for every option. Each option on its own: a
    // bad value must not leave the others at their defaults, or the exit's
    // Save would overwrite them.
    TQxIniValues ini;
    // When the file cannot be read, every option keeps its current value.
    if (!Guarded([&] { ini = FIniFile->ReadValues(); }))
        return;
    Guarded([&] { FGroupSmallFiles = ini.ReadBool(Section(), "GroupSmallFiles", GroupSmallFiles()); });
    Guarded([&] { FGroupFileSize = ini.ReadInt64(Section(), "GroupFileSize", GroupFileSize()); });
    Guarded([&] {
        // Read as 64 bits so that an out-of-range value such as 70000 or -1 is dropped and the
        // current value kept, instead of being narrowed to uint16_t.
        const int64_t value = ini.ReadInt64(Section(), "MaxMruItems", MaxMruItems());
        if (value >= 0 && value <= UINT16_MAX)
            FMaxMruItems = uint16_t(value);
    });
    Guarded([&] { FLanguageCode = ini.ReadString(Section(), "Language", FLanguageCode); });
    Guarded([&] {
        // An empty or missing key leaves the default set untouched; otherwise TextToSet writes
        // into FPaintOptions.Bits directly.
        const QString text = ini.ReadString(Section(), "PaintOptions", QString());
        if (!text.isEmpty())
            TextToSet(QxPaintOptionsTypeInfo, &FPaintOptions.Bits, text);
    });
    Guarded([&] {
        // The integer is cut to its low byte without a range check, so 260 loads as 4.
        FFileSizeRounding = TRoundingStyle(
            uint8_t(ini.ReadInteger(Section(), "FileSizeRounding", int32_t(FFileSizeRounding))));
    });
    Guarded([&] {
        const QString name = ini.ReadString(Section(), "BarChartPainterClass", QString());
        // An empty or unknown name finds nullptr and falls back to the default painter class.
        const TQxBarChartPainterClass found =
            TQxBarChartPainterRegistry::GetInstance().FindClassByClassName(name);
        FBarChartPainterClass = found != nullptr ? found : DefaultBarChartPainterClass();
    });
}

void TSettings::Save()
{
    // One rewrite of the file for all options, or their part of the open
    // batch.
    TQxIniBatch own;
    // With a batch open, the writes join FBatch and reach the file only at CommitBatch; otherwise
    // the local batch is written once below.
    TQxIniBatch& batch = FBatch ? *FBatch : own;
    batch.WriteBool(Section(), "GroupSmallFiles", GroupSmallFiles());
    batch.WriteInt64(Section(), "GroupFileSize", GroupFileSize());
    batch.WriteString(Section(), "Language", FLanguageCode);
    batch.WriteInteger(Section(), "TreeViewRefreshRate", FTreeViewRefreshRate);
    batch.WriteSet(Section(), "PaintOptions", QxPaintOptionsTypeInfo, &FPaintOptions.Bits);
    batch.WriteInteger(Section(), "FileSizeRounding", int32_t(FFileSizeRounding));
    batch.WriteString(Section(), "BarChartPainterClass",
                      FBarChartPainterClass != nullptr ? FBarChartPainterClass->ClassName() : QString());
    batch.WriteInt64(Section(), "MaxMruItems", MaxMruItems());
    if (!FBatch)
        Guarded([&] { FIniFile->Write(batch); });
}

void TSettings::BeginBatch()
{
    // Calling it again while a batch is open replaces that batch with an empty one, and its
    // collected writes are lost.
    FBatch.emplace();
}

void TSettings::CommitBatch()
{
    if (!FBatch)
        return;
    // The batch is moved out and closed before writing, so it is closed even when Write throws;
    // Guarded then shows the error.
    const TQxIniBatch batch = std::move(*FBatch);
    FBatch.reset();
    Guarded([&] { FIniFile->Write(batch); });
}

bool TSettings::Write(const QString& Section, const QString& Ident, const QString& Value)
{
    // Without a batch the write reaches the file at once, and an EIniFileException passes to the
    // caller.
    if (!FBatch)
        return FIniFile->WriteString(Section, Ident, Value);
    // Refused at the commit too, where it is logged.
    FBatch->WriteString(Section, Ident, Value);
    // The result comes from the same refusal check that the writer applies to the entry at commit.
    return TQxIniFile::RefusalReason(Section, Ident, Value).isEmpty();
}

void TSettings::Assign(const TSettings& Source)
{
    // Self-assignment copies nothing.
    if (&Source == this)
        return;
    // Only the options and the changed flag are copied; FIniFile and FBatch stay this object's
    // own. The atomic options are read through their accessors.
    FFileSizeRounding = Source.FFileSizeRounding;
    FGroupFileSize = Source.GroupFileSize();
    FGroupSmallFiles = Source.GroupSmallFiles();
    FMaxMruItems = Source.MaxMruItems();
    FLanguageCode = Source.FLanguageCode;
    FPaintOptions = Source.FPaintOptions;
    FTreeViewRefreshRate = Source.FTreeViewRefreshRate;
    FBarChartPainterClass = Source.FBarChartPainterClass;
    FScanSettingsChanged = Source.FScanSettingsChanged;
}

std::unique_ptr<TSettings> TSettings::GetClone() const
{
    // The constructor opens a new TQxIniFile on GetFileName and can throw ESettingsError; Assign
    // then replaces its defaults.
    auto clone = std::make_unique<TSettings>();
    clone->Assign(*this);
    return clone;
}

void TSettings::SetGroupFileSize(int64_t Value)
{
    // Only a real change marks the scan settings changed; setting the same size again leaves the
    // flag as it is.
    if (Value != GroupFileSize()) {
        FGroupFileSize = Value;
        FScanSettingsChanged = true;
    }
}

void TSettings::SetTreeViewRefreshRate(int32_t Value)
{
    // For example, 50 becomes 100 and 20000 becomes 10000.
    FTreeViewRefreshRate = std::clamp(Value, 100, 10000);
}

void TSettings::SetGroupSmallFiles(bool Value)
{
    if (Value != GroupSmallFiles()) {
        FGroupSmallFiles = Value;
        FScanSettingsChanged = true;
    }
}

void TSettings::SetPaintOption(TQxPaintOption Option, bool Include)
{
    if (Include)
        FPaintOptions.Include(Option);
    else
        FPaintOptions.Exclude(Option);
}

void TSettings::SetMaxMruItems(uint16_t Value)
{
    const uint16_t old = MaxMruItems();
    if (Value != old) {
        FMaxMruItems = Value;
        // For example, 20 to 30 marks the scan settings changed, while 30 to 20 does not.
        if (Value > old)
            FScanSettingsChanged = true;
    }
}

int32_t TSettings::ReadSettingInt(const QString& Ident, int32_t Default) const
{
    // Reads always go to the file, even while a batch holds unwritten values.
    return FIniFile->ReadInteger(Section(), Ident, Default);
}

QString TSettings::ReadSettingStr(const QString& Ident, const QString& Default) const
{
    return FIniFile->ReadString(Section(), Ident, Default);
}

bool TSettings::SaveSettingInt(const QString& Ident, int32_t Value)
{
    // Stored in decimal, which ReadInteger reads back.
    return Write(Section(), Ident, QString::number(Value));
}

bool TSettings::SaveSettingStr(const QString& Ident, const QString& Value)
{
    return Write(Section(), Ident, Value);
}

QString TSettings::ReadScreenSetting(const QString& Ident, const QString& Default) const
{
    return FIniFile->ReadString(GetScreenSection(), Ident, Default);
}

int32_t TSettings::ReadScreenSettingInt(const QString& Ident, int32_t Default) const
{
    return FIniFile->ReadInteger(GetScreenSection(), Ident, Default);
}

bool TSettings::SaveScreenStr(const QString& Ident, const QString& Value)
{
    return Write(GetScreenSection(), Ident, Value);
}

bool TSettings::SaveScreenInt(const QString& Ident, int32_t Value)
{
    return Write(GetScreenSection(), Ident, QString::number(Value));
}

QString TSettings::ReadStr(const QString& Section, const QString& Ident, const QString& Default) const
{
    return FIniFile->ReadString(Section, Ident, Default);
}

bool TSettings::SaveStr(const QString& Section, const QString& Ident, const QString& Value)
{
    return Write(Section, Ident, Value);
}

QString TSettings::GetScreenSection()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the section is "0x0".
    const QSize size = screen != nullptr ? screen->size() : QSize(0, 0);
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString RoundingStyleToText(TRoundingStyle Style)
{
    switch (Style) {
    case rsBankers:
        return _("Bankers' Rounding");
    case rsTruncate:
        return _("Round down (Explorer-like)");
    // Covers rsNone and any other ordinal loaded from the file, giving an empty name.
    default:
        return QString();
    }
}

TRoundingStyle TextToRoundingStyle(const QString& Text)
{
    // rsNone has an empty name, so empty text matches it at once; that is the same result as no
    // match.
    for (TRoundingStyle style : {rsNone, rsBankers, rsTruncate}) {
        if (RoundingStyleToText(style) == Text)
            return style;
    }
    return rsNone;
}

void GetRoundingStyleNames(QStringList& List)
{
    List.clear();
    for (TRoundingStyle style : {rsNone, rsBankers, rsTruncate}) {
        const QString name = RoundingStyleToText(style);
        // rsNone is left out by its empty name, which leaves the two named styles.
        if (!name.isEmpty())
            List.append(name);
    }
}
