#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>

// Base of the program's own exceptions: a translated or plain message text.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FWhat(FMessage.toStdString()) {}
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FWhat.c_str(); }

private:
    QString FMessage;
    std::string FWhat;
};

// The system's text for an errno value ("No space left on device").
inline QString SystemErrorText(int code)
{
    return QString::fromStdString(std::generic_category().message(code));
}

// Raised by checked integer arithmetic instead of wrapping.
class EIntOverflow : public Exception
{
public:
    EIntOverflow() : Exception(QStringLiteral("Integer overflow")) {}
    // An overflow that names what it happened in.
    explicit EIntOverflow(QString Message) : Exception(std::move(Message)) {}
};

// Checked 64-bit arithmetic: throws EIntOverflow where the result would wrap.
inline int64_t CheckedAdd(int64_t a, int64_t b)
{
    int64_t result;
    if (__builtin_add_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

inline int64_t CheckedSub(int64_t a, int64_t b)
{
    int64_t result;
    if (__builtin_sub_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

inline int32_t CheckedAdd32(int32_t a, int32_t b)
{
    int32_t result;
    if (__builtin_add_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}
