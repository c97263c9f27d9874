/*
 * Reads fault commands into a set of switches and values, clears them again and reports the active
 * ones as JSON. apply takes the fault name off the text, checks the arguments into locals and
 * stores them only when they are good, so a refused command leaves the earlier setting as it was.
 * clear and toJson use the same names as apply, so a new fault needs a branch in all three.
 * Nothing here acts on a fault: other code reads the fields, and Control asks the server and the
 * service to sync after a change.
 */
#include "tools/veltraned_sim/faults.h"

#include "tools/veltraned_sim/sim_service.h"
#include "veltrane_config/config.h"

#include <QUrl>

namespace veltrane::sim {

namespace {
// Splits off the first `count` words; `rest` is what follows, trimmed.
QStringList head(const QString& text, int count, QString* rest) {
    // For "refuse * sdk 1031", a count of 1 gives "refuse" and leaves "* sdk 1031"; a count of 2
    // on that gives "*" and "sdk" and leaves "1031". When the text runs out the list is shorter
    // than count, so callers must check its size.
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (words.size() < count) {
        while (i < n && text[i].isSpace()) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        const qsizetype start = i;
        while (i < n && !text[i].isSpace()) {
            ++i;
        }
        words.append(text.mid(start, i - start));
    }
    *rest = text.mid(i).trimmed();
    return words;
}

// Accepts 0 and up. On failure value is left untouched, so a default the caller put there
// survives; a number too big for int fails as well.
bool toCount(const QString& text, int* value) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0) {
        return false;
    }
    *value = v;
    return true;
}
} // namespace

// Replaces each hex digit d by 15 - d, so "a3" becomes "5c". No digit equals its own mirror, so a
// SHA always changes while keeping its length. Other characters stay, and letters come out in
// lower case.
QString Faults::mirroredSha(const QString& sha) {
    QString out;
    for (const QChar c : sha) {
        bool ok = false;
        const int digit = QString(c).toInt(&ok, 16);
        out.append(ok ? QString::number(15 - digit, 16) : QString(c));
    }
    return out;
}

// Builds the error data by class. "platform" with no data gives the code ERR_UNKNOWN, "sdk" with
// "1031" gives {"code": 1031} and with no data 1000, and "generic" with no data gives an empty
// object. On failure problem is set and nothing is returned.
std::optional<Refusal> Faults::parseRefusal(const QString& errorClass, const QString& data,
                                            QString* problem) {
    if (errorClass != u"platform" && errorClass != u"sdk" && errorClass != u"generic") {
        *problem = QStringLiteral("the error class must be platform, sdk or generic");
        return std::nullopt;
    }
    Refusal refusal{errorClass, Json::object()};
    // Data that starts with a brace is taken as the complete error data for any class, in place of
    // the shapes built below.
    if (data.startsWith(u'{')) {
        refusal.data = Json::parse(data.toStdString(), nullptr, false);
        // A parse failure gives a discarded value, which is not an object either, so this one test
        // covers both cases.
        if (!refusal.data.is_object()) {
            *problem = QStringLiteral("the error data is not a JSON object");
            return std::nullopt;
        }
    } else if (errorClass == u"platform") {
        refusal.data = Json{
            {"platform_code", data.isEmpty() ? std::string("ERR_UNKNOWN") : data.toStdString()}};
    } else if (errorClass == u"sdk") {
        int code = 1000;
        if (!data.isEmpty() && !toCount(data, &code)) {
            *problem = QStringLiteral("an sdk error takes a numeric code, e.g. 1031");
            return std::nullopt;
        }
        refusal.data = Json{{"code", code}};
    } else if (!data.isEmpty()) {
        refusal.data =
            Json{{"error", data.toStdString()}, {"stack", "veltraned-sim: injected fault"}};
    }
    return refusal;
}

// Returns an empty string on success, otherwise the text of the problem.
QString Faults::apply(const QString& spec) {
    QString rest;
    const QStringList words = head(spec, 1, &rest);
    if (words.isEmpty()) {
        return QStringLiteral("which fault?");
    }
    const QString name = words[0];
    if (name == u"pre-boot-error") {
        if (rest.isEmpty()) {
            return QStringLiteral("pre-boot-error needs a text");
        }
        // "\n" in a command stands for a line break, so several lines fit on one command line.
        preBootError = QString(rest).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    } else if (name == u"build-mismatch") {
        // Without an argument the SHA is derived from this build's own, so it differs from it but
        // still looks like one.
        mismatchSha = rest.isEmpty() ? mirroredSha(Config::CI_COMMIT_SHA) : rest;
    } else if (name == u"drop-after") {
        int n = 0;
        if (!toCount(rest, &n) || n < 1) {
            return QStringLiteral("drop-after needs a count of 1 or more");
        }
        dropAfter = n;
        // Starts the count afresh, so that N is counted from this command and not from an earlier
        // drop-after. toJson reports the difference of the two as what is left.
        requestsCounted = 0;
    } else if (name == u"refuse") {
        QString data;
        const QStringList args = head(rest, 2, &data);
        if (args.size() < 2) {
            return QStringLiteral("usage: refuse PROCEDURE CLASS [DATA]");
        }
        // "*" is stored as a key like a procedure name, so it can stand beside entries for single
        // procedures.
        if (args[0] != u"*" && !procedureNames().contains(args[0])) {
            return QStringLiteral("unknown procedure %1").arg(args[0]);
        }
        QString problem;
        auto refusal = parseRefusal(args[1], data, &problem);
        if (!refusal) {
            return problem;
        }
        // A second refusal for the same procedure replaces the first; other procedures keep
        // theirs.
        refusals[args[0]] = *refusal;
    } else if (name == u"garbage") {
        garbage = true;
    } else if (name == u"half-lines") {
        halfLines = true;
    } else if (name == u"slow") {
        QString more;
        const QStringList args = head(rest, 2, &more);
        int ms = 0;
        // A third word is refused instead of ignored. 0 is accepted, but toJson then leaves the
        // fault out, as it does after a clear.
        if (args.isEmpty() || !toCount(args[0], &ms) || !more.isEmpty()) {
            return QStringLiteral("usage: slow MS [PROCEDURE]");
        }
        if (args.size() > 1 && !procedureNames().contains(args[1])) {
            return QStringLiteral("unknown procedure %1").arg(args[1]);
        }
        slowMs = ms;
        // Only one slow setting exists at a time, so this replaces the former procedure too; empty
        // means that none was named.
        slowProcedure = args.size() > 1 ? args[1] : QString();
    } else if (name == u"reorder") {
        reorder = true;
    } else if (name == u"huge") {
        int chars = 200000;
        // 0 is refused because hugeChars uses it to mean off. With no argument the 200000 above
        // stands.
        if (!rest.isEmpty() && (!toCount(rest, &chars) || chars < 1)) {
            return QStringLiteral("usage: huge [CHARACTERS]");
        }
        hugeChars = chars;
    } else if (name == u"route-fail") {
        routeFail = true;
    } else if (name == u"chaos") {
        QString more;
        const QStringList args = head(rest, 2, &more);
        int seed = 1;
        // Both arguments are optional, but a rate needs a seed before it: "chaos 0.5" fails, as
        // 0.5 is no whole number, while "chaos 7 0.5" works.
        if (!args.isEmpty() && !toCount(args[0], &seed)) {
            return QStringLiteral("usage: chaos [SEED [RATE]]");
        }
        double rate = 0.2;
        if (args.size() > 1) {
            bool ok = false;
            rate = args[1].toDouble(&ok);
            if (!ok || rate < 0 || rate > 1) {
                return QStringLiteral("the chaos rate is a number from 0 to 1");
            }
        }
        chaos = true;
        chaosSeed = static_cast<quint32>(seed);
        chaosRate = rate;
    } else if (name == u"silent") {
        silent = true;
    } else if (name == u"endless-line") {
        endlessLine = true;
    } else if (name == u"unreadable-route") {
        const QString how = rest.isEmpty() ? QStringLiteral("status") : rest;
        if (how != u"status" && how != u"service") {
            return QStringLiteral("usage: unreadable-route [status|service]");
        }
        unreadableRoute = how;
        // Set on each such command, also when the same kind is already active, so that repeating
        // it asks for a route again.
        unreadableRoutePending = true;
    } else if (name == u"scheme") {
        const QString address = rest.isEmpty() ? defaultForeignAddress() : rest;
        const QUrl url(address, QUrl::StrictMode);
        // The space is tested on its own, beside the strict parse. Text without a scheme, such as
        // "example.com", is a valid relative URL, so the scheme must be tested too.
        if (!url.isValid() || url.scheme().isEmpty() || address.contains(u' ')) {
            return QStringLiteral("usage: scheme [ADDRESS], an address with a scheme, e.g. "
                                  "mailto:x@example.com?attach=/etc/passwd");
        }
        foreignAddress = address;
    } else {
        return QStringLiteral("unknown fault %1").arg(name);
    }
    return {};
}

// Clearing a fault that is not active succeeds. An unknown or missing name gives an error and
// changes nothing.
QString Faults::clear(const QString& spec) {
    QString rest;
    const QStringList words = head(spec, 1, &rest);
    const QString name = words.value(0);
    if (name == u"all") {
        *this = Faults();
    } else if (name == u"pre-boot-error") {
        preBootError.reset();
    } else if (name == u"build-mismatch") {
        mismatchSha.reset();
    } else if (name == u"drop-after") {
        dropAfter = 0;
    } else if (name == u"refuse") {
        // With no procedure every refusal goes. "refuse *" removes just the entry stored under
        // "*", not those of single procedures.
        if (rest.isEmpty()) {
            refusals.clear();
        } else {
            refusals.erase(rest);
        }
    } else if (name == u"garbage") {
        garbage = false;
    } else if (name == u"half-lines") {
        halfLines = false;
    } else if (name == u"slow") {
        slowMs = 0;
        slowProcedure.clear();
    } else if (name == u"reorder") {
        reorder = false;
    } else if (name == u"huge") {
        hugeChars = 0;
    } else if (name == u"route-fail") {
        routeFail = false;
    } else if (name == u"chaos") {
        // Seed and rate keep their values, but toJson shows them only while chaos is on, and the
        // next chaos command sets both anew.
        chaos = false;
    } else if (name == u"silent") {
        silent = false;
    } else if (name == u"endless-line") {
        endlessLine = false;
    } else if (name == u"unreadable-route") {
        unreadableRoute.clear();
        // The request is dropped along with the kind, so a route still waiting to be made is not
        // asked for after the clear.
        unreadableRoutePending = false;
    } else if (name == u"scheme") {
        foreignAddress.reset();
    } else {
        return QStringLiteral("unknown fault %1").arg(name);
    }
    return {};
}

// Only active faults get a key, so with none set the result is an empty object and not null.
Json Faults::toJson() const {
    Json out = Json::object();
    if (preBootError) {
        out["pre-boot-error"] = preBootError->toStdString();
    }
    if (mismatchSha) {
        out["build-mismatch"] = mismatchSha->toStdString();
    }
    if (dropAfter > 0) {
        // Shows what is left, not what was asked for: drop-after 5 with 2 requests counted gives
        // 3.
        out["drop-after"] = dropAfter - requestsCounted;
    }
    for (const auto& [procedure, refusal] : refusals) {
        // The inner object comes into being with the first refusal, so the "refuse" key is absent
        // when there are none.
        out["refuse"][procedure.toStdString()] =
            Json{{"errorClass", refusal.errorClass.toStdString()}, {"data", refusal.data}};
    }
    if (garbage) {
        out["garbage"] = true;
    }
    if (halfLines) {
        out["half-lines"] = true;
    }
    if (slowMs > 0) {
        out["slow"] = Json{{"ms", slowMs}, {"procedure", slowProcedure.toStdString()}};
    }
    if (reorder) {
        out["reorder"] = true;
    }
    if (hugeChars > 0) {
        out["huge"] = hugeChars;
    }
    if (routeFail) {
        out["route-fail"] = true;
    }
    if (chaos) {
        out["chaos"] = Json{{"seed", chaosSeed}, {"rate", chaosRate}};
    }
    if (silent) {
        out["silent"] = true;
    }
    if (endlessLine) {
        out["endless-line"] = true;
    }
    if (!unreadableRoute.isEmpty()) {
        out["unreadable-route"] = unreadableRoute.toStdString();
    }
    if (foreignAddress) {
        out["scheme"] = foreignAddress->toStdString();
    }
    return out;
}

} // namespace veltrane::sim
