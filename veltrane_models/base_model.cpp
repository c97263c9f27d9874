/*
 * Turns JSON values into texts and reads typed fields out of JSON objects, with errors that name
 * the exact place. A RecordReader starts at a record's outer object; object() and element() give
 * further readers that carry a longer path prefix and point into the same JSON. The typed getters
 * look a key up through find(), check its kind strictly and report a mismatch through fail().
 * Readers do not copy the JSON, so it must outlive them and stay unchanged while they are in use.
 */
#include "veltrane_models/base_model.h"

#include <limits>

namespace veltrane {

// An indent of -1 writes everything on one line, and non-ASCII characters stay as UTF-8. Bytes
// that are not valid UTF-8 become the replacement character; with the default handler dump() would
// throw on them.
std::string compactJsonUtf8(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QString compactJson(const Json& value) {
    return toQString(compactJsonUtf8(value));
}

// A readable form, not JSON: texts and keys lose their quotes at every level, so
// {"a":"x","b":[1,null]} gives {a: x, b: [1, null]}. It calls itself once per level of nesting.
QString textForm(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return toQString(value.get_ref<const std::string&>());
    case Json::value_t::object: {
        QString out = QStringLiteral("{");
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            out += toQString(key) + QStringLiteral(": ") + textForm(item);
        }
        return out + QLatin1Char('}');
    }
    case Json::value_t::array: {
        QString out = QStringLiteral("[");
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0)
                out += QStringLiteral(", ");
            out += textForm(value[i]);
        }
        return out + QLatin1Char(']');
    }
    default:
        // null, booleans and numbers: their JSON spelling is their text form.
        return compactJson(value);
    }
}

// Builds the same layout as textForm() gives an object, from values that are already texts and in
// the order listed: id with "7" and name with "x" give {id: 7, name: x}.
QString fieldsTextForm(std::initializer_list<std::pair<const char*, QString>> fields) {
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto& [key, value] : fields) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += QString::fromLatin1(key) + QStringLiteral(": ") + value;
    }
    return out + QLatin1Char('}');
}

// Only the outer value has to be an array. Items of other kinds are converted rather than refused,
// so ["a",1,null] gives "a", "1" and "null".
QStringList jsonArrayToTextList(const Json& array) {
    QStringList out;
    if (!array.is_array())
        throw RecordReadError(QStringLiteral("list of texts: the value must be an array, got ") +
                              jsonKindName(array));
    out.reserve(static_cast<qsizetype>(array.size()));
    for (const auto& item : array)
        out.append(textForm(item));
    return out;
}

QString jsonKindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::object:
        return QStringLiteral("an object");
    case Json::value_t::array:
        return QStringLiteral("an array");
    case Json::value_t::string:
        return QStringLiteral("a text");
    case Json::value_t::boolean:
        return QStringLiteral("a boolean");
    // The JSON library stores signed and unsigned integers as separate types; a message about a
    // wrong kind need not tell them apart.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("an integer");
    case Json::value_t::number_float:
        return QStringLiteral("a real");
    default:
        return QStringLiteral("an unknown value");
    }
}

// ---- RecordReader ---------------------------------------------------------------------------

namespace {
// One shared object that lives as long as the program, so a reader made from a null pointer can
// keep its address and finds every key absent.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}
} // namespace

RecordReader::RecordReader(QString record, const Json& value)
    : _record(std::move(record))
    , _object(&value) {
    if (!value.is_object())
        throw RecordReadError(_record + QStringLiteral(": the value must be an object, got ") +
                              jsonKindName(value));
}

RecordReader::RecordReader(QString record, QString prefix, const Json* object)
    : _record(std::move(record))
    , _prefix(std::move(prefix))
    , _object(object ? object : &emptyObject()) {}

// An absent key and a null value look the same to the getters: both give a null pointer, which a
// required field then refuses.
const Json* RecordReader::find(std::string_view key) const {
    const auto it = _object->find(key);
    if (it == _object->end() || it->is_null())
        return nullptr;
    return &*it;
}

// With the record "Order", the prefix "items[2]." and the key "price" this gives Order:
// "items[2].price".
QString RecordReader::where(std::string_view key) const {
    return _record + QStringLiteral(": \"") + _prefix +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) + QLatin1Char('"');
}

QString RecordReader::where(std::string_view key, std::size_t index) const {
    return _record + QStringLiteral(": \"") + _prefix +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) +
           QStringLiteral("[%1]\"").arg(index);
}

// Must not return: the getters use their pointer right after calling it, and that pointer may be
// null.
void RecordReader::fail(std::string_view key, const QString& rule) const {
    throw RecordReadError(where(key) + QLatin1Char(' ') + rule);
}

namespace {
// ", got an integer" / ", but it is absent": what was there instead of the expected kind.
QString found(const Json& object, std::string_view key) {
    // Looks in the object directly instead of through find(), so that the message can tell a null
    // value from an absent key.
    const auto it = object.find(key);
    if (it == object.end())
        return QStringLiteral(", but it is absent");
    return QStringLiteral(", got ") + jsonKindName(*it);
}
} // namespace

QString RecordReader::text(std::string_view key) const {
    const Json* v = find(key);
    if (!v || !v->is_string())
        fail(key, QStringLiteral("must be a text") + found(*_object, key));
    return toQString(v->get_ref<const std::string&>());
}

bool RecordReader::boolean(std::string_view key) const {
    const Json* v = find(key);
    if (!v || !v->is_boolean())
        fail(key, QStringLiteral("must be a boolean") + found(*_object, key));
    return v->get<bool>();
}

// Reals are refused even when whole, such as 5.0.
qint64 RecordReader::integer(std::string_view key) const {
    const Json* v = find(key);
    if (!v || !v->is_number_integer())
        fail(key, QStringLiteral("must be an integer") + found(*_object, key));
    // Values above the signed maximum are kept as unsigned; without this check 9223372036854775808
    // would come back as a negative number.
    if (v->is_number_unsigned() &&
        v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        fail(key, QStringLiteral("must be an integer, got one out of range"));
    return v->get<qint64>();
}

// Integers are refused: 5.0 passes and 5 does not.
double RecordReader::real(std::string_view key) const {
    const Json* v = find(key);
    if (!v || !v->is_number_float())
        fail(key, QStringLiteral("must be a real") + found(*_object, key));
    return v->get<double>();
}

// The reference points into the JSON being read. An empty array is accepted.
const Json& RecordReader::array(std::string_view key) const {
    const Json* v = find(key);
    if (!v || !v->is_array())
        fail(key, QStringLiteral("must be an array") + found(*_object, key));
    return *v;
}

// The new reader keeps the record name and adds the key and a dot to the prefix, so errors inside
// it show the full path from the record.
RecordReader RecordReader::object(std::string_view key) const {
    const Json* v = find(key);
    if (!v || !v->is_object())
        fail(key, QStringLiteral("must be an object") + found(*_object, key));
    return RecordReader(_record,
                        _prefix +
                            QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) +
                            QLatin1Char('.'),
                        v);
}

RecordReader RecordReader::element(std::string_view key, std::size_t index) const {
    // Checks first that the key holds an array, so a wrong kind there is reported for the key
    // itself, without an index.
    const Json& items = array(key);
    const QString path = _prefix +
                         QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) +
                         QStringLiteral("[%1]").arg(index);
    // This must come before items[index], which does not check its range on a constant array.
    if (index >= items.size())
        throw RecordReadError(where(key, index) +
                              QStringLiteral(" must be an object, but it is absent"));
    if (!items[index].is_object())
        throw RecordReadError(where(key, index) + QStringLiteral(" must be an object, got ") +
                              jsonKindName(items[index]));
    return RecordReader(_record, path + QLatin1Char('.'), &items[index]);
}

// Only an unset key gives no value; one that holds another kind still throws through text().
std::optional<QString> RecordReader::optionalText(std::string_view key) const {
    if (!isSet(key))
        return std::nullopt;
    return text(key);
}

// A number out of range throws here too, instead of counting as unset.
std::optional<qint64> RecordReader::optionalInteger(std::string_view key) const {
    if (!isSet(key))
        return std::nullopt;
    return integer(key);
}

} // namespace veltrane
