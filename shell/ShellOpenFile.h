#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

class TGuiThreadQueue;
class TLaneWorkers;

// Opening a file with the desktop's default application for its type, or a
// chosen one (desktop file id), through GIO: the file is one argument, never
// a shell. When there is no application, or it cannot start, the user gets a
// translated message naming the file.
//
// The work (the type read from the file's contents, the application lookup
// and the launch) may block on a hung mount or session bus; the report of
// its outcome is for the GUI thread, where the texts are made.

using TShowOpenError = std::function<void(const QString& AMessage)>;

// What starting an application for a file came to, untranslated.
struct TOpenFileOutcome
{
    bool Launched = false;
    bool NoApplication = false; // nothing opens the file's type
    int Code = 0;               // GIO's error code of a failure
    std::string Error;          // GIO's message of a failed start (UTF-8)
};

// Any thread: finds the application (AAppId, or the default when empty) and
// starts it with APath, unless AStillWanted says no just before the start
// (then nothing is launched and the outcome is not Launched, without error).
TOpenFileOutcome LaunchFileApplication(const std::string& AAppId, const std::string& APath,
                                       const std::function<bool()>& AStillWanted = {});
// GUI thread: logs a failure with its code and hands its message to
// AShowError; returns Launched.
bool ReportOpenFileOutcome(const std::string& APath, const TOpenFileOutcome& AOutcome,
                           const TShowOpenError& AShowError);

// Both on the calling thread, which may block; for callers that are on a
// worker of their own or know the file's mount to answer.
bool ShellOpenFile(const std::string& APath, const TShowOpenError& AShowError);
bool ShellOpenFileWith(const std::string& AAppId, const std::string& APath, const TShowOpenError& AShowError);

// Opens files on workers, a lane per mount (a hung mount holds up only the
// opens of its files), and reports each outcome on the GUI thread.
//
// A file being opened is not opened again until its outcome came (a second
// double-click while the first waits starts nothing); an open that waited
// still happens, once. When the opener goes, queued opens are dropped and a
// waiting one launches nothing.
//
// Threads: GUI thread; the launch layer runs on workers; AShowError and the
// done calls run on the GUI thread. The queue must outlive the opener.
class TFileOpener
{
public:
    // The work of an open (LaunchFileApplication unless replaced).
    using TLaunch = std::function<TOpenFileOutcome(const std::string& AAppId, const std::string& APath,
                                                   const std::function<bool()>& AStillWanted)>;

    explicit TFileOpener(TGuiThreadQueue& AQueue, TLaunch ALaunch = {});
    ~TFileOpener();
    TFileOpener(const TFileOpener&) = delete;
    TFileOpener& operator=(const TFileOpener&) = delete;

    // Opens APath with AAppId (empty: the default application); ADone gets
    // whether it launched. False, with nothing done, while APath is being
    // opened already.
    bool Open(const std::string& AAppId, const std::string& APath, TShowOpenError AShowError,
              std::function<void(bool ALaunched)> ADone = {});
    // Whether APath is being opened.
    bool Opening(const std::string& APath) const;

private:
    TLaunch FLaunch;
    std::set<std::string> FOpening;
    // Read by waiting workers: false once the opener goes.
    std::shared_ptr<std::atomic<bool>> FWanted;
    // Last: it goes first, so that no answer reaches an opener being destroyed.
    std::unique_ptr<TLaneWorkers> FWorkers;
};
