/*
 * Sends the program's messages to log4cplus under one named logger. The first call to any entry
 * point installs, just once, a root set-up: debug level and an appender that writes each formatted
 * event as one diagnostic line through OutputDebugLine. Each TQxLogger method converts its message
 * to UTF-8 and logs it at its level. InitLogging also applies "log.cfg" when that file is
 * readable.
 */
#include "core/QxLogger.h"

#include "core/DebugOutput.h"

#include <QFileInfo>
#include <log4cplus/appender.h>
#include <log4cplus/configurator.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/spi/loggingevent.h>
#include <log4cplus/tstring.h>

#include <memory>
#include <mutex>
#include <sstream>

namespace {

constexpr const char* LoggerName = "Quorvex";
constexpr const char* BasicLayout = "%r [%t] %p %c %x - %m%n";

// The default appender: each formatted event becomes one diagnostic line.
class DebugOutputAppender : public log4cplus::Appender
{
public:
    DebugOutputAppender() = default;
    // The derived appender calls destructorImpl itself, so close runs while this object still
    // exists.
    ~DebugOutputAppender() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        log4cplus::tostringstream text;
        layout->formatAndAppend(text, event);
        std::string line = LOG4CPLUS_TSTRING_TO_STRING(text.str());
        // The layout ends in %n, and the line breaks are stripped because each event becomes
        // exactly one diagnostic line.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        OutputDebugLine(line);
    }
};

log4cplus::Logger NamedLogger()
{
    return log4cplus::Logger::getInstance(LOG4CPLUS_STRING_TO_TSTRING(LoggerName));
}

std::string ToUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

void EnsureBasicConfiguration()
{
    static std::once_flag once;
    // call_once makes concurrent first calls wait for one set-up. The initializer is static so
    // that log4cplus stays initialised until the process exits.
    std::call_once(once, [] {
        static log4cplus::Initializer initializer;
        log4cplus::Logger root = log4cplus::Logger::getRoot();
        root.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
        log4cplus::SharedAppenderPtr appender(new DebugOutputAppender());
        appender->setName(LOG4CPLUS_TEXT("DebugOutput"));
        appender->setLayout(std::make_unique<log4cplus::PatternLayout>(LOG4CPLUS_TEXT(BasicLayout)));
        root.addAppender(appender);
    });
}

} // namespace

void TQxLogger::Debug(const QString& msg) const
{
    EnsureBasicConfiguration();
    LOG4CPLUS_DEBUG(NamedLogger(), ToUtf8(msg));
}

void TQxLogger::Info(const QString& msg) const
{
    EnsureBasicConfiguration();
    LOG4CPLUS_INFO(NamedLogger(), ToUtf8(msg));
}

void TQxLogger::Error(const QString& msg) const
{
    EnsureBasicConfiguration();
    LOG4CPLUS_ERROR(NamedLogger(), ToUtf8(msg));
}

void TQxLogger::Error(const QString& msg, const std::exception& e) const
{
    EnsureBasicConfiguration();
    LOG4CPLUS_ERROR(NamedLogger(), ToUtf8(msg) << ": " << e.what());
}

const TQxLogger& Logger()
{
    static const TQxLogger logger;
    return logger;
}

void InitLogging(const QString& configDir)
{
    EnsureBasicConfiguration();
    const QString configFile = configDir + QStringLiteral("/log.cfg");
    // A missing or unreadable "log.cfg" leaves only the basic set-up in effect.
    if (!QFileInfo(configFile).isReadable())
        return;
    log4cplus::PropertyConfigurator configurator(LOG4CPLUS_STRING_TO_TSTRING(ToUtf8(configFile)));
    configurator.configure();
}
