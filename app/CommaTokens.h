#pragma once

// Reading the comma-separated number lists that stored column states are
// made of. GUI thread or any thread: no shared state.
#include <QString>
#include <optional>

// Removes the next token of Rest, up to its first ",", from Rest together
// with the comma, and returns it as an integer (white space around it is
// ignored); nullopt when the token is not one.
std::optional<int> TakeIntToken(QString& Rest);
