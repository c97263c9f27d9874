#include "veltrane_i18n/country_names.h"

#include "veltrane_log/logger.h"

#include <QFile>
#include <QHash>
#include <nlohmann/json.hpp>

namespace veltrane {

namespace {

using NameTable = QHash<QString, QHash<QString, QString>>;

NameTable readTable() {
    NameTable table;
    QFile file(QStringLiteral(":/veltrane/i18n/country_names.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        logger().error(QStringLiteral("Country names are missing from the program"));
        return table;
    }
    const QByteArray bytes = file.readAll();
    const auto document = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!document.is_object()) {
        logger().error(QStringLiteral("Country names cannot be read"));
        return table;
    }
    for (const auto& [language, names] : document.items()) {
        if (!names.is_object()) {
            continue;
        }
        auto& byCode = table[QString::fromStdString(language)];
        for (const auto& [code, name] : names.items()) {
            if (name.is_string()) {
                byCode.insert(QString::fromStdString(code), QString::fromStdString(name.get<std::string>()));
            }
        }
    }
    return table;
}

const NameTable& table() {
    static const NameTable names = readTable();
    return names;
}

} // namespace

QString countryName(const QString& code, const QString& languageCode) {
    if (code.size() != 2) {
        return code;
    }
    const QString key = code.toUpper();
    const NameTable& names = table();
    auto language = names.constFind(languageCode);
    if (language == names.constEnd()) {
        language = names.constFind(QStringLiteral("en"));
    }
    if (language == names.constEnd()) {
        return code;
    }
    return language->value(key, code);
}

QString withCountryNames(const QString& label, const QString& languageCode) {
    const auto isCode = [](QStringView text) {
        return text.size() == 2 && text[0].isUpper() && text[1].isUpper();
    };
    if (isCode(label)) {
        return countryName(label, languageCode);
    }
    if (label.size() > 3 && label[2] == QLatin1Char(' ') && isCode(QStringView(label).first(2))) {
        return countryName(label.first(2), languageCode) + label.mid(2);
    }
    if (label.size() > 4 && label.endsWith(QLatin1Char(')')) && label[label.size() - 4] == QLatin1Char('(')
        && isCode(QStringView(label).sliced(label.size() - 3, 2))) {
        return label.first(label.size() - 3) + countryName(label.sliced(label.size() - 3, 2), languageCode)
               + QLatin1Char(')');
    }
    return label;
}

} // namespace veltrane
