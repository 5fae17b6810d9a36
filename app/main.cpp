// Program entry: the application object, logging, the open-file limit, the
// translations, then the main window until it closes.
#include "app/AppException.h"
#include "app/AppIcon.h"
#include "app/MainUnit.h"
#include "app/QxSettings.h"
#include "core/GnuGettext.h"
#include "core/QxLogger.h"

#include <QApplication>

#include <cstdio>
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
    TQuorvexApplication app(argc, argv);
    const QString exeDir = QCoreApplication::applicationDirPath();
    InitLogging(exeDir);
    RaiseOpenFileLimit();
    InitGnuGettext(FindLocaleFolder(exeDir));
    QApplication::setApplicationName(QStringLiteral("Quorvex"));
    QApplication::setWindowIcon(ApplicationIcon());

    // The command line as the system gave it: file names are bytes.
    std::vector<std::string> arguments(argv, argv + argc);
    int result = 0;
    try {
        auto window = std::make_unique<TFormMain>(std::move(arguments));
        window->show();
        result = app.exec();
        window.reset();
    } catch (const std::exception& E) {
        // The window could not be built (settings folder, notifications).
        std::fprintf(stderr, "Quorvex: %s\n", E.what());
        result = 1;
    }
    TSettings::FreeInstance();
    return result;
}
