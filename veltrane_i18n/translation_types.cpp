/*
 * Turns generated sentence pieces into finished texts and refuses wrong calls. The ParamText
 * constructor copies the pieces into segments once; format() then joins them with values given by
 * position, wherever the language's sentence has its slots. formatNamed() sits in front of it: it
 * checks the names and types in a map, puts the values in parameter order and calls format(). A
 * TranslationEntry hands its call to formatNamed() or returns its plain text.
 */
#include "veltrane_i18n/translation_types.h"

#include <QMetaType>

namespace veltrane {

TextLookupError::TextLookupError(const QString& message)
    : std::invalid_argument(message.toStdString()) {}

namespace i18n_detail {

QString plainText(const Source& source) {
    return source.text ? QString::fromUtf16(source.text) : QString();
}

} // namespace i18n_detail

// Each piece is read up to its terminating zero. "Version {version}" becomes the segments
// {"Version ", -1} and {"", 0}, with a fixed length of 8.
ParamText::ParamText(const i18n_detail::Source& source,
                     std::initializer_list<const char*> parameters) {
    for (const char* name : parameters) {
        _parameters << QString::fromLatin1(name);
    }
    _segments.reserve(source.pieceCount);
    for (int i = 0; i < source.pieceCount; ++i) {
        const auto& piece = source.pieces[i];
        if (piece.text) {
            _segments.append({QString::fromUtf16(piece.text), -1});
            _fixedLength += _segments.constLast().text.size();
        } else {
            _segments.append({QString(), piece.param});
        }
    }
}

QString ParamText::format(std::span<const QString* const> values) const {
    // Only a size hint: 8 fixed characters and the value "1.0" reserve 11, and a slot that occurs
    // twice makes the string grow past it.
    qsizetype length = _fixedLength;
    for (const QString* value : values) {
        length += value->size();
    }
    QString result;
    result.reserve(length);
    for (const auto& segment : _segments) {
        if (segment.param < 0) {
            result += segment.text;
        } else if (static_cast<size_t>(segment.param) < values.size()) {
            result += *values[static_cast<size_t>(segment.param)];
        }
    }
    return result;
}

namespace {

// Maps and invalid variants are refused here because QVariant::toString() would turn them into an
// empty text without any error.
bool hasTextForm(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::QChar:
        return true;
    default:
        return false;
    }
}

} // namespace

QString ParamText::formatNamed(const QVariantMap& values) const {
    // Unknown names are looked for first, so a misspelt name is reported as unknown rather than as
    // a missing parameter.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!_parameters.contains(it.key())) {
            throw TextLookupError(QStringLiteral("unknown parameter '%1' (the text takes %2)")
                                      .arg(it.key(), _parameters.join(QStringLiteral(", "))));
        }
    }
    QList<QString> texts;
    texts.reserve(_parameters.size());
    for (const QString& name : _parameters) {
        const auto it = values.constFind(name);
        if (it == values.cend()) {
            throw TextLookupError(QStringLiteral("missing parameter '%1'").arg(name));
        }
        if (!hasTextForm(*it)) {
            throw TextLookupError(
                QStringLiteral("parameter '%1' has no text form (a %2)")
                    .arg(name,
                         QString::fromLatin1(it->typeName() ? it->typeName() : "null value")));
        }
        texts.append(it->toString());
    }
    // The pointers refer to elements of texts, so they are taken once it is complete, and it must
    // not change until format() returns.
    QList<const QString*> pointers;
    pointers.reserve(texts.size());
    for (const QString& text : texts) {
        pointers.append(&text);
    }
    return format(std::span<const QString* const>(pointers.constData(),
                                                  static_cast<size_t>(pointers.size())));
}

QString TranslationEntry::operator()(const QVariantMap& values) const {
    if (_param) {
        return _param->formatNamed(values);
    }
    if (!_text) {
        throw TextLookupError(QStringLiteral("no such text"));
    }
    if (!values.isEmpty()) {
        throw TextLookupError(
            QStringLiteral("the text takes no parameters, got '%1'").arg(values.firstKey()));
    }
    return *_text;
}

} // namespace veltrane
