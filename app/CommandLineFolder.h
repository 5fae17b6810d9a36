#pragma once

#include "shell/PathProbe.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class TGuiThreadQueue;

// The folder named on the command line, shown once it is known to be one.
//
// Whether the path names an existing folder (links followed) is asked on a
// path probe's worker thread: a dead network mount cannot freeze the start.
// When the answer says it is a folder, OnShow shows it (as a tile's folder is
// shown); anything else (a file, a missing path) is ignored. When no answer
// has come within the wait (a mount that hangs), the folder is shown all the
// same: its scan then says what it finds, and the late answer changes nothing.
//
// Threads: GUI thread only; the test runs on the probe's worker. The queue
// must outlive this object.
class TCommandLineFolder
{
public:
    static constexpr int DefaultWaitMilliseconds = 1000;

    // AFolderTest: the existence test (tests give their own); empty: stat().
    TCommandLineFolder(TGuiThreadQueue& AQueue, std::function<void(const std::string& APath)> AOnShow,
                       TPathProbe::TFolderTest AFolderTest = {});
    ~TCommandLineFolder();
    TCommandLineFolder(const TCommandLineFolder&) = delete;
    TCommandLineFolder& operator=(const TCommandLineFolder&) = delete;

    // Asks about APath (absolute and normal); shows it as described above.
    void Start(const std::string& APath, int AWaitMilliseconds = DefaultWaitMilliseconds);
    // True from Start until the folder was shown or ignored.
    bool IsWaiting() const { return !FPath.empty(); }
    // True while the test has not answered (it may outlast the wait).
    bool IsTesting() const { return FProbe->PendingCount() > 0; }

private:
    void Answered(TPathProbe::TKind AKind, const std::string& APath);
    void Show();

    std::function<void(const std::string& APath)> FOnShow;
    std::unique_ptr<TPathProbe> FProbe;
    QTimer FWait;
    std::string FPath; // the folder asked about; empty once handled
};
