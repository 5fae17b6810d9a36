// Program entry: the application object, logging, the open-file limit, the
// translations, then the main window until it closes, and the end of the
// workers it left behind.
#include "app/AppException.h"
#include "app/AppIcon.h"
#include "app/ProgramRun.h"
#include "core/GnuGettext.h"
#include "core/QxLogger.h"
#include "core/WorkerThreads.h"
#include "shell/SessionBus.h"

#include <QApplication>

#include <exception>
#include <sys/resource.h>

namespace {

// Once the main window exists, an exception that escapes an event handler
// is logged and the program goes on; nothing is shown.
class TQuorvexApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* Receiver, QEvent* Event) override
    {
        try {
            return QApplication::notify(Receiver, Event);
        } catch (const std::exception& E) {
            AppException(E);
        } catch (...) {
            Logger().Error(QStringLiteral("Unknown exception"));
        }
        return false;
    }
};

// A session bus that leaves a step of Qt's start with it (the handshake,
// Hello, the questions of the accessibility bridge and the platform theme)
// unanswered that long is taken for a hung one, and so is an accessibility
// service that leaves its status unanswered; a working one answers each
// within milliseconds.
constexpr int SessionBusAnswerWaitMs = 1000;

// A scan opens one folder per level of depth; deep trees need more than the
// usual soft limit of open files.
void RaiseOpenFileLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before the application object: Qt opens the session bus on this thread
    // without a limit (the accessibility bridge while the window is made).
    const TSessionBusStart bus = LookAtSessionBusBeforeStart(SessionBusAnswerWaitMs);
    int result = 0;
    {
        TQuorvexApplication app(argc, argv);
        const QString exeDir = QCoreApplication::applicationDirPath();
        InitLogging(exeDir);
        if (bus == TSessionBusStart::Forgotten)
            Logger().Info(QStringLiteral("The session bus does not answer; it is not used in this run"));
        if (bus == TSessionBusStart::WithoutAccessibility) {
            MakeAccessibilityBridgeWithoutService();
            Logger().Info(QStringLiteral("The accessibility service on the session bus does not answer; "
                                         "accessibility is off in this run"));
        }
        RaiseOpenFileLimit();
        InitGnuGettext(FindLocaleFolder(exeDir));
        QApplication::setApplicationName(QStringLiteral("Quorvex"));
        QApplication::setWindowIcon(ApplicationIcon());

        // The command line as the system gave it: file names are bytes.
        result = RunMainWindow(std::vector<std::string>(argv, argv + argc));
    }
    // The settings are written and every owner of workers is gone, the
    // application object's last ones too; no worker left behind may run while
    // the static objects are destroyed.
    EndWorkerThreads(result);
    return result;
}
