/*
 * Watches the mount table and reports drives that appear or disappear through shell-style change
 * events. Execute takes a snapshot of the listed drive mount points and watches the mountinfo
 * descriptor for exception events. Each signal restarts a single-shot settle timer, capped by a
 * burst deadline. When the timer fires, CheckMountTable rereads the table, compares it with the
 * snapshot, and reports removals and then additions through Notify. Notify picks the handler for
 * the event, drops an immediate repeat and adjusts the case of the paths. The constructor also
 * routes the session manager's commit request to OnEndSessionQuery.
 */
#include "shell/SHChangeNotify.h"

#include "shell/ShellDriveList.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A mount is often followed by remounts and bind mounts of the same device
// within a few milliseconds; one reread after the burst is enough.
constexpr int DefaultSettleInterval = 150;
// A table that changes without pause (a mount flapping every 50 ms) must not
// postpone the reread for ever.
constexpr int DefaultMaxSettleDelay = 1000;

// Only ASCII letters change: UTF-8 bytes and any other character are copied as they are. A case
// value other than the two tested also leaves the text unchanged.
std::string AsciiCase(std::string AText, TSHChangeNotify::TTextCase ACase)
{
    for (char& c : AText) {
        if (ACase == TSHChangeNotify::tcUppercase && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (ACase == TSHChangeNotify::tcLowercase && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return AText;
}

struct TEventName
{
    uint32_t Id;
    const char* Name;
};

// EventIdToStr compares whole ids exactly and stops at the first match, so a combination of flags
// gets a name only when it equals an entry here.
constexpr TEventName EventNames[] = {
    {TSHChangeNotify::SHCNE_RENAMEITEM, "SHCNE_RENAMEITEM"},
    {TSHChangeNotify::SHCNE_CREATE, "SHCNE_CREATE"},
    {TSHChangeNotify::SHCNE_DELETE, "SHCNE_DELETE"},
    {TSHChangeNotify::SHCNE_MKDIR, "SHCNE_MKDIR"},
    {TSHChangeNotify::SHCNE_RMDIR, "SHCNE_RMDIR"},
    {TSHChangeNotify::SHCNE_MEDIAINSERTED, "SHCNE_MEDIAINSERTED"},
    {TSHChangeNotify::SHCNE_MEDIAREMOVED, "SHCNE_MEDIAREMOVED"},
    {TSHChangeNotify::SHCNE_DRIVEREMOVED, "SHCNE_DRIVEREMOVED"},
    {TSHChangeNotify::SHCNE_DRIVEADD, "SHCNE_DRIVEADD"},
    {TSHChangeNotify::SHCNE_NETSHARE, "SHCNE_NETSHARE"},
    {TSHChangeNotify::SHCNE_NETUNSHARE, "SHCNE_NETUNSHARE"},
    {TSHChangeNotify::SHCNE_ATTRIBUTES, "SHCNE_ATTRIBUTES"},
    {TSHChangeNotify::SHCNE_UPDATEDIR, "SHCNE_UPDATEDIR"},
    {TSHChangeNotify::SHCNE_UPDATEITEM, "SHCNE_UPDATEITEM"},
    {TSHChangeNotify::SHCNE_SERVERDISCONNECT, "SHCNE_SERVERDISCONNECT"},
    {TSHChangeNotify::SHCNE_UPDATEIMAGE, "SHCNE_UPDATEIMAGE"},
    {TSHChangeNotify::SHCNE_DRIVEADDGUI, "SHCNE_DRIVEADDGUI"},
    {TSHChangeNotify::SHCNE_RENAMEFOLDER, "SHCNE_RENAMEFOLDER"},
    {0x40000, "SHCNE_FREESPACE"},
    {0x4000000, "SHCNE_EXTENDED_EVENT"},
    {TSHChangeNotify::SHCNE_ASSOCCHANGED, "SHCNE_ASSOCCHANGED"},
    {0x2381F, "SHCNE_DISKEVENTS"},
    {0xC0581E0, "SHCNE_GLOBALEVENTS"},
    {0x7FFFFFFF, "SHCNE_ALLEVENTS"},
    {TSHChangeNotify::SHCNE_INTERRUPT, "SHCNE_INTERRUPT"},
};

} // namespace

TSHChangeNotify::TSHChangeNotify(QObject* AOwner)
    : QObject(AOwner), FSettleInterval(DefaultSettleInterval), FMaxSettleDelay(DefaultMaxSettleDelay)
{
    // The timer is single-shot, so every burst of changes ends in one timeout.
    FSettleTimer.setSingleShot(true);
    connect(&FSettleTimer, &QTimer::timeout, this, &TSHChangeNotify::CheckMountTable);
#ifndef QT_NO_SESSIONMANAGER
    // The session hook is connected only when the application is a QGuiApplication.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, &TSHChangeNotify::CommitDataRequest);
#endif
}

TSHChangeNotify::~TSHChangeNotify()
{
    Stop();
}

void TSHChangeNotify::Execute()
{
    // Stop comes first, so calling Execute again replaces the descriptor and notifier rather than
    // keeping the old ones.
    Stop();
    // With neither drive handler set, nothing is watched and IsWatching stays false. Handlers
    // assigned later take effect only after another Execute.
    if (!OnDriveAdd && !OnDriveRemoved)
        return;
    const TMountSources sources = MountSources();
    const int fd = ::open(sources.MountInfoFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    FMountInfoFd = fd;
    // The first snapshot is read before watching starts, so the first change is compared with the
    // table as it was at start.
    FDrives = DriveMountPoints(ReadMountTable(sources));
    // The kernel signals a change of mountinfo as an exceptional poll condition, not as readable
    // data, hence QSocketNotifier::Exception.
    FMountInfoNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
    connect(FMountInfoNotifier.get(), &QSocketNotifier::activated, this,
            &TSHChangeNotify::MountTableSignalled);
}

void TSHChangeNotify::Stop()
{
    FSettleTimer.stop();
    FMountInfoNotifier.reset();
    if (FMountInfoFd >= 0) {
        ::close(FMountInfoFd);
        FMountInfoFd = -1;
    }
}

bool TSHChangeNotify::IsWatching() const
{
    return FMountInfoNotifier != nullptr;
}

void TSHChangeNotify::SetSettleInterval(int AMilliseconds)
{
    // A negative value is clamped to 0.
    FSettleInterval = std::max(AMilliseconds, 0);
}

void TSHChangeNotify::SetMaxSettleDelay(int AMilliseconds)
{
    FMaxSettleDelay = std::max(AMilliseconds, 0);
}

void TSHChangeNotify::SetClock(TClock AClock)
{
    FClock = std::move(AClock);
}

int64_t TSHChangeNotify::Now() const
{
    // A clock set with SetClock replaces steady_clock, and its value is taken as milliseconds.
    if (FClock)
        return FClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TSHChangeNotify::MountTableSignalled()
{
    // Each change is reported once per poll; the timer restarts with every
    // change, so a burst ends in one reread, at the latest at the deadline
    // its first change set.
    const int64_t now = Now();
    // The deadline is set only by the first signal of a burst. Take an interval of 150 and a
    // maximum of 1000 with signals every 50 ms from t=0: the deadline is 1000, the timer restarts
    // at 150 each time, and the signal at t=900 leaves 100. The timer then fires at 1000.
    if (!FSettleTimer.isActive())
        FBurstDeadline = now + FMaxSettleDelay;
    const int64_t left = FBurstDeadline - now;
    // A signal that arrives at or after the deadline while the timer still runs rereads at once.
    if (left <= 0) {
        FSettleTimer.stop();
        CheckMountTable();
        return;
    }
    FSettleTimer.start(int(std::min<int64_t>(FSettleInterval, left)));
}

int TSHChangeNotify::PendingRereadWait() const
{
    // The value is the interval the timer was last started with, not the time left; -1 means no
    // reread is pending.
    return FSettleTimer.isActive() ? FSettleTimer.interval() : -1;
}

void TSHChangeNotify::CheckMountTable()
{
    // A reread happens only while the watcher runs.
    if (!IsWatching())
        return;
    // The mount sources are looked up anew for every reread.
    std::set<std::string> now = DriveMountPoints(ReadMountTable(MountSources()));
    std::vector<std::string> removed;
    std::vector<std::string> added;
    for (const std::string& point : FDrives)
        if (!now.count(point))
            removed.push_back(point);
    for (const std::string& point : now)
        if (!FDrives.count(point))
            added.push_back(point);
    // The snapshot is replaced before any handler runs, so a nested reread reports only later
    // changes.
    FDrives = std::move(now);
    // A handler may stop or restart the watcher; the lists are ours.
    for (const std::string& point : removed)
        Notify(SHCNE_DRIVEREMOVED, point);
    for (const std::string& point : added)
        Notify(SHCNE_DRIVEADD, point);
}

bool TSHChangeNotify::Notify(uint32_t AEventId, const std::string& APath1, const std::string& APath2)
{
    // The SHCNE_INTERRUPT bit is stripped, so handlers and the repeat test see the event without
    // it.
    const uint32_t id = AEventId & ~SHCNE_INTERRUPT;
    TOneParmEvent* one = nullptr;
    TTwoParmEvent* two = nullptr;
    switch (id) {
    // OnAssocChanged and the two rename events take two paths; every other case takes one.
    case SHCNE_ASSOCCHANGED:
        two = &OnAssocChanged;
        break;
    case SHCNE_ATTRIBUTES:
        one = &OnAttributes;
        break;
    case SHCNE_CREATE:
        one = &OnCreate;
        break;
    case SHCNE_DELETE:
        one = &OnDelete;
        break;
    case SHCNE_DRIVEADD:
        one = &OnDriveAdd;
        break;
    case SHCNE_DRIVEADDGUI:
        one = &OnDriveAddGUI;
        break;
    case SHCNE_DRIVEREMOVED:
        one = &OnDriveRemoved;
        break;
    case SHCNE_MEDIAINSERTED:
        one = &OnMediaInserted;
        break;
    case SHCNE_MEDIAREMOVED:
        one = &OnMediaRemoved;
        break;
    case SHCNE_MKDIR:
        one = &OnMkDir;
        break;
    case SHCNE_NETSHARE:
        one = &OnNetShare;
        break;
    case SHCNE_NETUNSHARE:
        one = &OnNetUnshare;
        break;
    case SHCNE_RENAMEFOLDER:
        two = &OnRenameFolder;
        break;
    case SHCNE_RENAMEITEM:
        two = &OnRenameItem;
        break;
    case SHCNE_RMDIR:
        one = &OnRmDir;
        break;
    case SHCNE_SERVERDISCONNECT:
        one = &OnServerDisconnect;
        break;
    case SHCNE_UPDATEDIR:
        one = &OnUpdateDir;
        break;
    case SHCNE_UPDATEIMAGE:
        one = &OnUpdateImage;
        break;
    case SHCNE_UPDATEITEM:
        one = &OnUpdateItem;
        break;
    // An id without a handler slot is not reported.
    default:
        return false;
    }
    // An event with no handler assigned returns false and leaves the repeat state as it was.
    if ((one && !*one) || (two && !*two))
        return false;
    // Only the notification just before counts as a repeat; paths compare
    // exactly (/media/data and /media/DATA are two mount points).
    const bool repeat = id == FPrevMsg && APath1 == FPrevPath1 && APath2 == FPrevPath2;
    // Every handled event is recorded as the previous one, repeats included. For example,
    // drive-add a, drive-removed a, drive-add a all go out, but drive-add a twice in a row goes
    // out once.
    FPrevMsg = id;
    FPrevPath1 = APath1;
    FPrevPath2 = APath2;
    if (repeat)
        return false;
    // The case change comes after the repeat test, so repeats are judged on the raw paths.
    const std::string path1 = AsciiCase(APath1, TextCase);
    const std::string path2 = AsciiCase(APath2, TextCase);
    // Copy the handler: it may reassign itself.
    if (two) {
        TTwoParmEvent handler = *two;
        handler(this, id, path1, path2);
    } else {
        TOneParmEvent handler = *one;
        handler(this, id, path1);
    }
    return true;
}

bool TSHChangeNotify::QueryEndSession()
{
    // The session may end unless the handler sets canEnd to false.
    bool canEnd = true;
    if (OnEndSessionQuery)
        OnEndSessionQuery(this, canEnd);
    return canEnd;
}

void TSHChangeNotify::CommitDataRequest(QSessionManager& AManager)
{
#ifndef QT_NO_SESSIONMANAGER
    // The shutdown is cancelled only when the session manager allows interaction.
    if (!QueryEndSession() && AManager.allowsInteraction()) {
        AManager.cancel();
        AManager.release();
    }
#else
    Q_UNUSED(AManager);
#endif
}

// A set is used, so a mount point listed more than once counts once, and additions and removals
// are reported in sorted order.
std::set<std::string> TSHChangeNotify::DriveMountPoints(const std::vector<TMountEntry>& ATable)
{
    std::set<std::string> points;
    for (const TMountEntry& entry : ATable)
        if (IsListedDrive(entry))
            points.insert(entry.MountPoint);
    return points;
}

std::string TSHChangeNotify::EventIdToStr(uint32_t AEventId)
{
    for (const TEventName& name : EventNames)
        if (name.Id == AEventId)
            return name.Name;
    // An unknown id becomes eight upper-case hex digits, e.g. 0x1234 gives "00001234"; nine bytes
    // hold the digits and the terminating NUL.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", AEventId);
    return text;
}
