/*
 * Turns a base32 secret into key bytes and checks one-time codes against it. totpAccepts computes
 * the codes around the given time with totpCode and compares each through equalConstantTime; the
 * caller supplies both the decoded key and the clock, so nothing here keeps state.
 */
#include "tools/veltraned_sim/totp.h"

#include <QMessageAuthenticationCode>

namespace veltrane::sim {

std::optional<QByteArray> decodeBase32(const QString& text) {
    QByteArray out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        int value = -1;
        const char16_t u = c.toUpper().unicode();
        if (u >= u'A' && u <= u'Z') {
            value = u - u'A';
        } else if (u >= u'2' && u <= u'7') {
            value = u - u'2' + 26;
        } else if (u == u'=' || u == u' ' || u == u'-') {
            continue;
        } else {
            return std::nullopt;
        }
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            // For "MZ" the values 12 and 25 make 409 in 10 bits; shifting out 2 leaves 102, the
            // letter f. Spent high bits are masked off here, and fewer than 8 bits left at the end
            // are dropped.
            out.append(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

QString totpCode(const QByteArray& key, std::int64_t unixSeconds, int digits, int period) {
    const auto counter = static_cast<std::uint64_t>(unixSeconds / period);
    QByteArray message(8, '\0');
    for (int i = 0; i < 8; ++i) {
        // The counter is written big-endian: second 59 gives counter 1, so the last byte is 1 and
        // the rest are 0.
        message[7 - i] = static_cast<char>((counter >> (8 * i)) & 0xff);
    }
    const QByteArray mac = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1);
    // The offset is at most 15, so the four bytes read end at index 18, inside the 20-byte SHA-1
    // result.
    const int offset = mac[mac.size() - 1] & 0x0f;
    const std::uint32_t binary = ((static_cast<std::uint32_t>(mac[offset]) & 0x7f) << 24) |
                                 ((static_cast<std::uint32_t>(mac[offset + 1]) & 0xff) << 16) |
                                 ((static_cast<std::uint32_t>(mac[offset + 2]) & 0xff) << 8) |
                                 (static_cast<std::uint32_t>(mac[offset + 3]) & 0xff);
    std::uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i) {
        // The modulus fits 32 bits for up to 9 digits.
        modulus *= 10;
    }
    // Leading zeros belong to the code: 50012345 with 6 digits leaves 12345 and gives "012345".
    return QStringLiteral("%1").arg(binary % modulus, digits, 10, QLatin1Char('0'));
}

bool totpAccepts(const QByteArray& key, const QString& code, std::int64_t unixSeconds) {
    bool accepted = false;
    for (int step = -1; step <= 1; ++step) {
        const QString expected = totpCode(key, unixSeconds + step * 30);
        // The comparison stands before `||` so that it runs for all three steps, even after a
        // match.
        accepted = equalConstantTime(expected.toUtf8(), code.toUtf8()) || accepted;
    }
    return accepted;
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b) {
    // Different lengths already leave a bit set: 6 ^ 5 is 3. The loop below runs over `a` alone
    // and wraps its index into `b`, so a shorter `b` is not read past its end.
    unsigned diff = static_cast<unsigned>(a.size() ^ b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i]) ^
                static_cast<unsigned char>(b.isEmpty() ? 0 : b[i % b.size()]);
    }
    return diff == 0;
}

} // namespace veltrane::sim
