#pragma once

#include "core/MountTable.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QSessionManager;
class QSocketNotifier;

// Reports drives that come and go, and the session's log-off query.
//
// On Linux the source of drive events is the mount table: the kernel marks
// /proc/self/mountinfo with POLLPRI whenever a mount or unmount happens. The
// notifier watches that file through a QSocketNotifier, waits until the burst
// of changes has settled (a desktop automounter often mounts and remounts),
// rereads the table and diffs the set of drive mount points. Each mount point
// that appeared raises OnDriveAdd, each that vanished OnDriveRemoved. A table
// that keeps changing is still reread at the latest MaxSettleDelay after the
// first change of the burst. The other events exist so that callers can
// assign them; nothing here raises them on Linux.
//
// Threads: GUI thread only; handlers run inside the event loop.
class TSHChangeNotify : public QObject
{
    Q_OBJECT

public:
    enum TTextCase
    {
        tcAsIs,
        tcUppercase,
        tcLowercase
    };
    using TOneParmEvent =
        std::function<void(TSHChangeNotify* Sender, uint32_t Flags, const std::string& Path1)>;
    using TTwoParmEvent = std::function<void(TSHChangeNotify* Sender, uint32_t Flags,
                                             const std::string& Path1, const std::string& Path2)>;
    using TEndSessionQueryEvent = std::function<void(TSHChangeNotify* Sender, bool& CanEndSession)>;

    // Event bits, as the events are numbered on every platform.
    static constexpr uint32_t SHCNE_RENAMEITEM = 0x1;
    static constexpr uint32_t SHCNE_CREATE = 0x2;
    static constexpr uint32_t SHCNE_DELETE = 0x4;
    static constexpr uint32_t SHCNE_MKDIR = 0x8;
    static constexpr uint32_t SHCNE_RMDIR = 0x10;
    static constexpr uint32_t SHCNE_MEDIAINSERTED = 0x20;
    static constexpr uint32_t SHCNE_MEDIAREMOVED = 0x40;
    static constexpr uint32_t SHCNE_DRIVEREMOVED = 0x80;
    static constexpr uint32_t SHCNE_DRIVEADD = 0x100;
    static constexpr uint32_t SHCNE_NETSHARE = 0x200;
    static constexpr uint32_t SHCNE_NETUNSHARE = 0x400;
    static constexpr uint32_t SHCNE_ATTRIBUTES = 0x800;
    static constexpr uint32_t SHCNE_UPDATEDIR = 0x1000;
    static constexpr uint32_t SHCNE_UPDATEITEM = 0x2000;
    static constexpr uint32_t SHCNE_SERVERDISCONNECT = 0x4000;
    static constexpr uint32_t SHCNE_UPDATEIMAGE = 0x8000;
    static constexpr uint32_t SHCNE_DRIVEADDGUI = 0x10000;
    static constexpr uint32_t SHCNE_RENAMEFOLDER = 0x20000;
    static constexpr uint32_t SHCNE_ASSOCCHANGED = 0x8000000;
    static constexpr uint32_t SHCNE_INTERRUPT = 0x80000000;

    explicit TSHChangeNotify(QObject* AOwner = nullptr);
    ~TSHChangeNotify() override;

    TTextCase TextCase = tcAsIs;
    // Only drives are ever reported on Linux; kept for callers that set it.
    bool HardDriveOnly = true;

    TTwoParmEvent OnAssocChanged;
    TOneParmEvent OnAttributes;
    TOneParmEvent OnCreate;
    TOneParmEvent OnDelete;
    TOneParmEvent OnDriveAdd;
    TOneParmEvent OnDriveAddGUI;
    TOneParmEvent OnDriveRemoved;
    TOneParmEvent OnMediaInserted;
    TOneParmEvent OnMediaRemoved;
    TOneParmEvent OnMkDir;
    TOneParmEvent OnNetShare;
    TOneParmEvent OnNetUnshare;
    TTwoParmEvent OnRenameFolder;
    TTwoParmEvent OnRenameItem;
    TOneParmEvent OnRmDir;
    TOneParmEvent OnServerDisconnect;
    TOneParmEvent OnUpdateDir;
    TOneParmEvent OnUpdateImage;
    TOneParmEvent OnUpdateItem;
    TEndSessionQueryEvent OnEndSessionQuery;

    // (Re)starts watching: stops first; watches the mount table only when
    // OnDriveAdd or OnDriveRemoved is assigned. The drives present now are
    // the baseline of the first diff. A mount table that cannot be opened
    // leaves the notifier stopped (no drive events, no error).
    void Execute();
    void Stop();
    bool IsWatching() const;

    // Time the notifier waits after a change for more changes before it
    // rereads the table.
    void SetSettleInterval(int AMilliseconds);
    // Longest time from the first change of a burst to the reread.
    void SetMaxSettleDelay(int AMilliseconds);
    // The clock of the settle logic, in milliseconds of a steady clock (tests
    // give their own); empty: the system's.
    using TClock = std::function<int64_t()>;
    void SetClock(TClock AClock);

    // A change of the table was seen (the mount table's POLLPRI): the reread
    // waits for the burst to settle, but not beyond the burst's deadline; a
    // change at or past the deadline rereads at once.
    void MountTableSignalled();
    // The wait (ms) the pending reread was given at the last change, or -1
    // when none waits.
    int PendingRereadWait() const;

    // Rereads the mount table now and reports the difference to the last one.
    void CheckMountTable();
    // True while a change was seen and the reread is still waiting.
    bool ChangePending() const { return FSettleTimer.isActive(); }

    // Runs one notification through the repeat test, the case rule and the
    // handler of AEventId (bit 31 ignored). Returns true when a handler ran.
    // Paths compare exactly (byte-wise) in the repeat test.
    bool Notify(uint32_t AEventId, const std::string& APath1, const std::string& APath2 = {});

    // The log-off query: asks OnEndSessionQuery; true when the session may end.
    // The watcher keeps running either way, since the session manager may still
    // cancel the log-off.
    bool QueryEndSession();

    // The drive mount points of a mount table (entries the drive list shows).
    static std::set<std::string> DriveMountPoints(const std::vector<TMountEntry>& ATable);
    // Name of a single event bit ("SHCNE_DRIVEADD"), else eight hex digits.
    static std::string EventIdToStr(uint32_t AEventId);

private:
    void CommitDataRequest(QSessionManager& AManager);
    int64_t Now() const;

    int FMountInfoFd = -1;
    std::unique_ptr<QSocketNotifier> FMountInfoNotifier;
    QTimer FSettleTimer;
    int FSettleInterval;
    int FMaxSettleDelay;
    TClock FClock;
    int64_t FBurstDeadline = 0; // when the waiting reread must come at the latest
    std::set<std::string> FDrives;
    uint32_t FPrevMsg = 0;
    std::string FPrevPath1;
    std::string FPrevPath2;
};
