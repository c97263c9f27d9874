/*
 * Replaces two-letter country codes with names in a chosen language, alone or at either end of a
 * label. Names come from one JSON resource per language, parsed on first use and then kept for the
 * life of the process. A language without names falls back to English, and a code without a name
 * stays as given.
 */
#include "veltrane_i18n/country_names.h"

#include "veltrane_log/logger.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

namespace veltrane {

namespace {

using Names = QHash<QString, QString>; // code -> name

// The names of one language, from its own file (none for a code that names no language of
// the program).
Names readLanguage(const QString& languageCode) {
    Names byCode;
    // The code becomes part of a resource path, so just two or three letters a-z pass: "en" does,
    // "EN" and "pt_BR" give an empty table.
    const bool plainCode = languageCode.size() >= 2 && languageCode.size() <= 3 &&
                           std::all_of(languageCode.begin(), languageCode.end(),
                                       [](QChar c) { return c >= u'a' && c <= u'z'; });
    if (!plainCode) {
        return byCode;
    }
    QFile file(QStringLiteral(":/veltrane/i18n/countries/%1.json").arg(languageCode));
    if (!file.exists()) {
        return byCode;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        logger().error(QStringLiteral("Country names are missing from the program"));
        return byCode;
    }
    const QByteArray bytes = file.readAll();
    // With exceptions switched off, malformed text yields a discarded value, which the object
    // check below also catches.
    const auto names = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!names.is_object()) {
        logger().error(QStringLiteral("Country names cannot be read"));
        return byCode;
    }
    for (const auto& [code, name] : names.items()) {
        if (name.is_string()) {
            byCode.insert(QString::fromStdString(code), QString::fromStdString(name.get<std::string>()));
        }
    }
    return byCode;
}

// Each language is read once, on its first use, from whichever thread asks first.
const Names& namesOf(const QString& languageCode) {
    static QMutex mutex;
    static std::map<QString, Names> read;
    // Held during the read too, so two threads cannot load the same language at once. Empty tables
    // are kept as well, so a failed read is not tried again. Callers use the returned table after
    // the lock is gone, which works because a stored table is never changed or removed.
    const QMutexLocker lock(&mutex);
    auto at = read.find(languageCode);
    if (at == read.end()) {
        at = read.emplace(languageCode, readLanguage(languageCode)).first;
    }
    return at->second; // entries of a std::map stay where they are
}

} // namespace

QString countryName(const QString& code, const QString& languageCode) {
    if (code.size() != 2) {
        return code;
    }
    const QString key = code.toUpper();
    const Names* names = &namesOf(languageCode);
    // English steps in for a wholly empty table, not for a single code absent from a filled one.
    if (names->isEmpty()) {
        names = &namesOf(QStringLiteral("en"));
    }
    return names->value(key, code);
}

QString withCountryNames(const QString& label, const QString& languageCode) {
    const auto isCode = [](QStringView text) {
        return text.size() == 2 && text[0].isUpper() && text[1].isUpper();
    };
    if (isCode(label)) {
        return countryName(label, languageCode);
    }
    // Leading code: in "DE Berlin" the first two characters are replaced and the rest, from the
    // space on, is kept.
    if (label.size() > 3 && label[2] == QLatin1Char(' ') && isCode(QStringView(label).first(2))) {
        return countryName(label.first(2), languageCode) + label.mid(2);
    }
    // Trailing code: "Berlin (DE)" has 11 characters, so the bracket is at 7 and the code at 8;
    // the first 8 characters are kept.
    if (label.size() > 4 && label.endsWith(QLatin1Char(')')) && label[label.size() - 4] == QLatin1Char('(')
        && isCode(QStringView(label).sliced(label.size() - 3, 2))) {
        return label.first(label.size() - 3) + countryName(label.sliced(label.size() - 3, 2), languageCode)
               + QLatin1Char(')');
    }
    return label;
}

} // namespace veltrane
