#pragma once

// The environment every test binary runs in, whoever starts it: the C locale
// with UTF-8, UTC, and no LANGUAGE list, so that texts, number and date
// formats and translations do not follow the developer's own shell. Called
// first in main, before the application object reads the locale. A test
// that starts its own binary with a LANGUAGE on purpose says so with
// QUORVEX_TEST_KEEP_LANGUAGE.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

inline void PinTestEnvironment()
{
    qputenv("LC_ALL", QByteArrayLiteral("C.UTF-8"));
    qputenv("TZ", QByteArrayLiteral("UTC"));
    if (qEnvironmentVariableIsEmpty("QUORVEX_TEST_KEEP_LANGUAGE"))
        qputenv("LANGUAGE", QByteArray());
    ::tzset();
}
