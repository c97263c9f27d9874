#pragma once

#include "veltrane_models/record_errors.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace veltrane {

// Every record reads and writes JSON through this type: it keeps key order, keeps unknown keys
// and tells 48 from 48.0.
using Json = nlohmann::ordered_json;

// ---- Enumerations travel by their value names ----------------------------------------------
//
// Each enumeration of the protocol specialises EnumNames with its type name (for error
// messages) and the wire names of its values in declaration order, so the index of a name is the
// value's underlying number.
template <typename E> struct EnumNames;

template <typename E>
concept ProtocolEnum = std::is_enum_v<E> && requires {
    EnumNames<E>::names;
};

template <ProtocolEnum E> constexpr std::size_t enumCount() {
    return EnumNames<E>::names.size();
}

// The wire name of `value`; empty for a number outside the enumeration.
template <ProtocolEnum E> QString name(E value) {
    const auto index = static_cast<std::size_t>(value);
    if (index >= EnumNames<E>::names.size())
        return {};
    const std::string_view n = EnumNames<E>::names[index];
    return QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size()));
}

// The value whose name equals `text` exactly (case-sensitive), if any.
template <ProtocolEnum E> std::optional<E> fromName(std::string_view text) {
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

template <ProtocolEnum E> std::optional<E> fromName(const QString& text) {
    const std::string utf8 = text.toStdString();
    return fromName<E>(std::string_view(utf8));
}

template <ProtocolEnum E> QString enumTypeName() {
    return QString::fromLatin1(EnumNames<E>::typeName);
}

// ---- JSON and text helpers ----------------------------------------------------------------

inline QString toQString(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// One compact line: no insignificant white space, non-ASCII characters as themselves, a line
// break inside a text as the escape \n. Bytes that are not UTF-8 (impossible for anything
// parsed or built from QString) are replaced rather than thrown on.
QString compactJson(const Json& value);
std::string compactJsonUtf8(const Json& value);

inline Json jsonOrNull(const std::optional<QString>& value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// The text form of a JSON value as shown in log lines: a text is itself, numbers in decimal,
// true/false/null as words, an object as {key: value, key: value}, an array as [a, b].
QString textForm(const Json& value);
inline QString textForm(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
inline QString textForm(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

// {key: value, key: value} from fields whose values are already text forms.
QString fieldsTextForm(std::initializer_list<std::pair<const char*, QString>> fields);

// The text form of every element of a JSON array, in order.
QStringList jsonArrayToTextList(const Json& array);

// ---- Reading records ----------------------------------------------------------------------
//
// Reads the keys of one JSON object under the protocol's rules: "must be a text" fails on an
// absent key, a null or a value of another JSON type; "optional" gives none for absent or null;
// a real must be written with a fraction or an exponent. Failures are RecordReadError naming
// the record and the key path. The reader refers to the object; it must not outlive it.
class RecordReader {
public:
    // Fails unless `value` is an object.
    RecordReader(QString record, const Json& value);

    const Json& json() const { return *_object; }
    const QString& record() const { return _record; }

    // The value of `key`, or nullptr when it is absent or null.
    const Json* find(std::string_view key) const;
    bool isSet(std::string_view key) const { return find(key) != nullptr; }

    QString text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    qint64 integer(std::string_view key) const;
    double real(std::string_view key) const;
    const Json& array(std::string_view key) const;
    // A nested object, read with the same record name and the key path extended ("location.").
    RecordReader object(std::string_view key) const;
    // Element `index` of the array under `key`, which must be an object ("list[0].").
    RecordReader element(std::string_view key, std::size_t index) const;

    std::optional<QString> optionalText(std::string_view key) const;
    std::optional<qint64> optionalInteger(std::string_view key) const;

    template <typename E> E enumValue(std::string_view key) const {
        const QString t = text(key);
        if (auto value = fromName<E>(t))
            return *value;
        fail(key,
             QStringLiteral("must be a %1 name, got \"%2\"")
                 .arg(enumTypeName<E>(), t.size() > 40 ? t.left(40) + QStringLiteral("…") : t));
    }

    // `Record: "path.key"` for messages about `key`.
    QString where(std::string_view key) const;
    QString where(std::string_view key, std::size_t index) const;
    [[noreturn]] void fail(std::string_view key, const QString& rule) const;

    // Reads every element of the array under `key` with `read`; a failure of one element fails
    // the list and names the element.
    template <typename T, typename Read> QList<T> list(std::string_view key, Read read) const {
        const Json& items = array(key);
        QList<T> out;
        out.reserve(static_cast<qsizetype>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            try {
                out.append(read(items[i]));
            } catch (const RecordReadError& e) {
                throw e.within(where(key, i));
            }
        }
        return out;
    }

private:
    RecordReader(QString record, QString prefix, const Json* object);
    QString _record;
    QString _prefix;
    const Json* _object;
};

// The JSON type of `value` in words, for messages ("an integer", "a text", ...).
QString jsonKindName(const Json& value);

} // namespace veltrane
