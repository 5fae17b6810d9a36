#pragma once

#include <QString>
#include <exception>

// The program's one logger, "Quorvex", at the levels debug, info and error.
// A thin front over log4cplus so that callers write Logger().Info(text).
class TQxLogger
{
public:
    void Debug(const QString& msg) const;
    void Info(const QString& msg) const;
    void Error(const QString& msg) const;
    // The message, then the exception's text.
    void Error(const QString& msg, const std::exception& e) const;
};

// The logger named "Quorvex"; every call returns the same one.
const TQxLogger& Logger();

// The logging set-up done once at start, before any window exists: root level
// debug, one appender on the diagnostic channel with the layout
// "%r [%t] %p %c %x - %m%n", then the optional "log.cfg" in configDir (the
// folder of the executable). Safe to call more than once.
void InitLogging(const QString& configDir);
