/*
 * Opens a file with an application through GIO and turns the outcome into a log entry and a user
 * message. LaunchFileApplication does the part that may block and fills a TOpenFileOutcome;
 * ReportOpenFileOutcome reads that outcome on the GUI thread. ShellOpenFile and ShellOpenFileWith
 * chain the two on the calling thread. TFileOpener runs the launch on a lane worker per mount and
 * the report in the answer posted back, keeping a set of paths in flight.
 */
#include "shell/ShellOpenFile.h"

#include "core/GnuGettext.h"
#include "core/LaneWorkers.h"
#include "core/QxLogger.h"
#include "core/StringUtils.h"
#include "shell/GioApplications.h"
#include "shell/MessageText.h"

#include <atomic>

TOpenFileOutcome LaunchFileApplication(const std::string& AAppId, const std::string& APath,
                                       const std::function<bool()>& AStillWanted)
{
    TOpenFileOutcome outcome;
    // Only the default case asks for the list of applications; with an explicit AAppId the launch
    // is tried directly.
    if (AAppId.empty() && ApplicationsForFile(APath).empty()) {
        outcome.NoApplication = true;
        outcome.Code = NoApplicationErrorCode;
        return outcome;
    }
    // Checked after the application lookup, which may block, and just before the start; an empty
    // AStillWanted counts as wanted, and a cancelled launch returns the outcome with no flag, code
    // or error set.
    if (AStillWanted && !AStillWanted())
        return outcome;
    outcome.Launched = LaunchApplicationForFile(AAppId, APath, outcome.Error, &outcome.Code);
    return outcome;
}

bool ReportOpenFileOutcome(const std::string& APath, const TOpenFileOutcome& AOutcome,
                           const TShowOpenError& AShowError)
{
    if (AOutcome.Launched)
        return true;
    if (!AOutcome.NoApplication && AOutcome.Error.empty())
        return false; // given up unasked: nothing to tell
    const auto message = [&AOutcome](const QString& AName) {
        return AOutcome.NoApplication
                   ? _("There is no application to open \"%1\".").arg(AName)
                   : _("\"%1\" could not be opened: %2").arg(AName, QString::fromUtf8(AOutcome.Error));
    };
    // The log has the failure with its code beside the box; in the box the
    // name is set apart from the sentence.
    const QString name = OneLineText(APath);
    Logger().Error(QStringLiteral("Error %1: ").arg(AOutcome.Code) + message(name));
    if (AShowError)
        AShowError(message(NameInSentence(name)));
    return false;
}

bool ShellOpenFileWith(const std::string& AAppId, const std::string& APath, const TShowOpenError& AShowError)
{
    return ReportOpenFileOutcome(APath, LaunchFileApplication(AAppId, APath), AShowError);
}

bool ShellOpenFile(const std::string& APath, const TShowOpenError& AShowError)
{
    return ShellOpenFileWith(std::string(), APath, AShowError);
}

// ---------------------------------------------------------------------------
// TFileOpener

TFileOpener::TFileOpener(TGuiThreadQueue& AQueue, TLaunch ALaunch)
    : FLaunch(ALaunch ? std::move(ALaunch) : TLaunch(LaunchFileApplication)),
      FWanted(std::make_shared<std::atomic<bool>>(true)), FWorkers(std::make_unique<TLaneWorkers>(AQueue))
{
}

TFileOpener::~TFileOpener()
{
    FWanted->store(false);
}

bool TFileOpener::Open(const std::string& AAppId, const std::string& APath, TShowOpenError AShowError,
                       std::function<void(bool ALaunched)> ADone)
{
    // The .second of insert is false when APath is already in the set, so a second Open of the
    // same path before its answer has run starts nothing and returns false.
    if (!FOpening.insert(APath).second)
        return false;
    // The lane is found from the mount table, which never blocks.
    FWorkers->Run(TLaneWorkers::LaneFor(APath),
                  [this, launch = FLaunch, wanted = FWanted, AAppId, APath, AShowError = std::move(AShowError),
                   ADone = std::move(ADone)]() mutable -> TLaneWorkers::TAnswer {
                      // Runs on the worker; the stop check reads the shared flag that the
                      // destructor clears, so a launch that had not reached its start when the
                      // opener went launches nothing.
                      const TOpenFileOutcome outcome =
                          launch(AAppId, APath, [&wanted] { return wanted->load(); });
                      // The answers run while the workers, and so this opener, live.
                      return [this, APath, outcome, AShowError = std::move(AShowError),
                              ADone = std::move(ADone)] {
                          // Erased before the report, so Opening is already false and the path can
                          // be opened again by the time AShowError and ADone run.
                          FOpening.erase(APath);
                          const bool launched = ReportOpenFileOutcome(APath, outcome, AShowError);
                          if (ADone)
                              ADone(launched);
                      };
                  });
    return true;
}

bool TFileOpener::Opening(const std::string& APath) const
{
    return FOpening.count(APath) != 0;
}
