/*
 * Splits off one comma-separated integer token at a time.
 */
#include "app/CommaTokens.h"

std::optional<int> TakeIntToken(QString& Rest)
{
    const qsizetype comma = Rest.indexOf(u',');
    const QString token = comma < 0 ? Rest : Rest.left(comma);
    Rest = comma < 0 ? QString() : Rest.mid(comma + 1);
    bool ok = false;
    const int value = token.trimmed().toInt(&ok);
    // An empty or non-numeric token, such as the middle one of "3,,4", still leaves Rest but gives
    // nullopt.
    return ok ? std::optional<int>(value) : std::nullopt;
}
