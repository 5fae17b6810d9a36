#pragma once

#include "app/QxIniFile.h"
#include "app/SetUtils.h"
#include "controls/QxBarChartPainter.h"
#include "core/SysUtils.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// How sizes are written: rsBankers selects FileSizeToStrRound, rsTruncate
// FileSizeToStrTrunc, rsNone no formatter where a caller allows that. Loaded
// from the ini file as an ordinal without validation, so other values occur.
enum TRoundingStyle : uint8_t
{
    rsNone,
    rsBankers,
    rsTruncate
};

enum TQxPaintOption : uint8_t
{
    poPaintBackgroundShape
};

// A set of TQxPaintOption in one byte.
struct TQxPaintOptions
{
    uint8_t Bits = 0;

    static TQxPaintOptions Of(std::initializer_list<TQxPaintOption> options);
    bool Contains(TQxPaintOption option) const { return Bits & (1u << option); }
    void Include(TQxPaintOption option) { Bits = uint8_t(Bits | (1u << option)); }
    void Exclude(TQxPaintOption option) { Bits = uint8_t(Bits & ~(1u << option)); }
    bool operator==(const TQxPaintOptions&) const = default;
};

// The set type description of TQxPaintOptions for SetUtils.
extern const TSetTypeInfo QxPaintOptionsTypeInfo;

class TSettings;

// The settings dialog's apply event.
using TSettingsEvent = std::function<void(TSettings* ASettings)>;

// The settings folder cannot be created.
class ESettingsError : public Exception
{
public:
    using Exception::Exception;
};

// The program's options and the gate to its ini file
// ($XDG_CONFIG_HOME/Quorvex/Quorvex.ini). Loaded once at start, saved once at
// exit; other parts read and write their own keys at once through the
// accessors. Used on the main thread, except that scan threads read
// GroupSmallFiles, GroupFileSize and MaxMruItems when a scan starts, which
// are atomic for that reason.
class TSettings
{
public:
    // The singleton, created at the first call (may raise ESettingsError).
    static TSettings* GetInstance();
    // Frees the singleton (program end).
    static void FreeInstance();

    // Opens the ini file of GetFileName and sets the defaults; may raise ESettingsError.
    TSettings();
    // Saves nothing.
    ~TSettings();
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    // The ini file's path; creates its folder (ESettingsError when that fails).
    static QString GetFileName();

    // Read and write the options in the section "Settings": Load reads the
    // file once, Save rewrites it once. A bad value gives that option's
    // default, the others still load; failures are shown in an error box and
    // the program carries on.
    void Load();
    void Save();

    // Copies every option and ScanSettingsChanged (not the ini file object).
    void Assign(const TSettings& Source);
    // A new object on the same file with this object's options.
    std::unique_ptr<TSettings> GetClone() const;

    // Options.
    int64_t GroupFileSize() const { return FGroupFileSize.load(std::memory_order_relaxed); }
    void SetGroupFileSize(int64_t Value);
    const QString& LanguageCode() const { return FLanguageCode; }
    void SetLanguageCode(const QString& Value) { FLanguageCode = Value; }
    bool ScanSettingsChanged() const { return FScanSettingsChanged; }
    void SetScanSettingsChanged(bool Value) { FScanSettingsChanged = Value; }
    int32_t TreeViewRefreshRate() const { return FTreeViewRefreshRate; }
    // Clamped to 100..10000 milliseconds.
    void SetTreeViewRefreshRate(int32_t Value);
    bool GroupSmallFiles() const { return FGroupSmallFiles.load(std::memory_order_relaxed); }
    void SetGroupSmallFiles(bool Value);
    TQxPaintOptions PaintOptions() const { return FPaintOptions; }
    void SetPaintOptions(TQxPaintOptions Value) { FPaintOptions = Value; }
    void SetPaintOption(TQxPaintOption Option, bool Include);
    TRoundingStyle FileSizeRounding() const { return FFileSizeRounding; }
    void SetFileSizeRounding(TRoundingStyle Value) { FFileSizeRounding = Value; }
    TQxBarChartPainterClass BarChartPainterClass() const { return FBarChartPainterClass; }
    void SetBarChartPainterClass(TQxBarChartPainterClass Value) { FBarChartPainterClass = Value; }
    uint16_t MaxMruItems() const { return FMaxMruItems.load(std::memory_order_relaxed); }
    // A raise marks the scan settings changed, a lowering does not.
    void SetMaxMruItems(uint16_t Value);

    // The writes at exit in one rewrite of the file: from BeginBatch on,
    // Save and the Save... accessors below only collect their writes (reads
    // still see the file as it is), and CommitBatch writes them all at once.
    // So a lock that another program holds on the file is waited for once
    // (about 2 s), not once per key. A failure of the write is shown in an
    // error box; the batch is closed either way.
    void BeginBatch();
    void CommitBatch();

    // Other parts' keys. Writes reach the file at once (or the open batch);
    // they return false (writing nothing) for a value holding a line break
    // and raise EIniFileException when the file cannot be written.
    int32_t ReadSettingInt(const QString& Ident, int32_t Default) const;
    QString ReadSettingStr(const QString& Ident, const QString& Default) const;
    bool SaveSettingInt(const QString& Ident, int32_t Value);
    bool SaveSettingStr(const QString& Ident, const QString& Value);
    QString ReadScreenSetting(const QString& Ident, const QString& Default) const;
    int32_t ReadScreenSettingInt(const QString& Ident, int32_t Default) const;
    bool SaveScreenStr(const QString& Ident, const QString& Value);
    bool SaveScreenInt(const QString& Ident, int32_t Value);
    QString ReadStr(const QString& Section, const QString& Ident, const QString& Default) const;
    bool SaveStr(const QString& Section, const QString& Ident, const QString& Value);

    // The per-screen section: the primary screen's width, "x", its height (1920x1080).
    static QString GetScreenSection();

private:
    bool Write(const QString& Section, const QString& Ident, const QString& Value);

    std::unique_ptr<TQxIniFile> FIniFile;
    std::optional<TQxIniBatch> FBatch; // open between BeginBatch and CommitBatch
    std::atomic<int64_t> FGroupFileSize;
    QString FLanguageCode;
    bool FScanSettingsChanged;
    int32_t FTreeViewRefreshRate;
    std::atomic<bool> FGroupSmallFiles;
    TQxPaintOptions FPaintOptions;
    TRoundingStyle FFileSizeRounding;
    TQxBarChartPainterClass FBarChartPainterClass;
    std::atomic<uint16_t> FMaxMruItems;
};

// The section of the program's options in the ini file.
inline constexpr const char* SettingsSectionName = "Settings";

// The translated name of a rounding style; empty for rsNone.
QString RoundingStyleToText(TRoundingStyle Style);
// The first style whose name equals Text exactly; rsNone when none does.
TRoundingStyle TextToRoundingStyle(const QString& Text);
// Replaces List by the non-empty style names in enumeration order.
void GetRoundingStyleNames(QStringList& List);
