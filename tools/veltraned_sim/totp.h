#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace veltrane::sim {

// RFC 4648 base32 (the alphabet authenticator apps use); blanks and '=' padding are ignored,
// letters in either case. None for any other character.
std::optional<QByteArray> decodeBase32(const QString& text);

// RFC 6238 time-based one-time code: HMAC-SHA1 over the 30-second step counter, `digits` long.
QString totpCode(const QByteArray& key, std::int64_t unixSeconds, int digits = 6, int period = 30);

// True when `code` is the code of the current step or of one step before or after (clocks of
// phones drift), compared without leaking how many digits matched.
bool totpAccepts(const QByteArray& key, const QString& code, std::int64_t unixSeconds);

// Comparison whose time does not depend on where two texts first differ.
bool equalConstantTime(const QByteArray& a, const QByteArray& b);

} // namespace veltrane::sim
