#pragma once

// Building blocks of the generated translation trees (translations.g.h): the value put into a
// parameterised text, a parameterised text of one language, and the result of a lookup by key.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <concepts>
#include <initializer_list>
#include <span>
#include <stdexcept>

namespace veltrane {

// A wrong call of a text: a key that is not in the catalogue, a missing or unknown parameter,
// a value that has no text form. These are mistakes in the calling code, so they are raised
// rather than shown to the user as a half-finished sentence.
class TextLookupError : public std::invalid_argument {
public:
    explicit TextLookupError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The value of one parameter, taken as its plain text form: a text as it is, an integer in
// decimal digits. Nothing is added around it and nothing inside it is expanded, so a value
// that itself reads "{name}" appears as "{name}".
class TextArg {
public:
    TextArg(const QString& text)
        : _text(text) {}
    TextArg(const char* utf8)
        : _text(QString::fromUtf8(utf8)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t>)
        TextArg(T number)
        : _text(QString::number(number)) {}

    const QString& text() const { return _text; }

private:
    QString _text;
};

namespace i18n_detail {

// The generator's layout of one text of one language. A plain text has `text` set; a
// parameterised text has `pieces`: fixed texts (text set) and parameter slots (text null,
// `param` the index into the key's parameter list) in the order of that language's sentence.
struct Piece {
    const char16_t* text;
    int param;
};
struct Source {
    const char16_t* text;
    const Piece* pieces;
    int pieceCount;
};

QString plainText(const Source& source);

} // namespace i18n_detail

// One parameterised text of one language.
class ParamText {
public:
    ParamText(const i18n_detail::Source& source, std::initializer_list<const char*> parameters);

    // The parameter names in the order of the key's parameter list (the English order).
    const QStringList& parameters() const { return _parameters; }

    // Values in the order of parameters().
    QString format(std::span<const QString* const> values) const;
    // Values by parameter name. Every parameter must be given, and nothing else; a value must
    // have a text form (a text, a number or a boolean). Throws TextLookupError otherwise.
    QString formatNamed(const QVariantMap& values) const;

private:
    struct Segment {
        QString text;
        int param; // -1 for a fixed piece
    };
    QList<Segment> _segments;
    QStringList _parameters;
    qsizetype _fixedLength = 0;
};

// The answer of a lookup by dotted key: a plain text, a parameterised text (call it with its
// parameters by name), or nothing for a string that is not a key. Refers into a translation
// tree, which lives as long as the program.
class TranslationEntry {
public:
    TranslationEntry() = default;
    explicit TranslationEntry(const QString* text)
        : _text(text) {}
    explicit TranslationEntry(const ParamText* param)
        : _param(param) {}

    bool isNull() const { return !_text && !_param; }
    explicit operator bool() const { return !isNull(); }
    bool isText() const { return _text != nullptr; }
    bool isFunction() const { return _param != nullptr; }

    // The text of a plain key; a null QString for a parameterised key or a non-key.
    QString text() const { return _text ? *_text : QString(); }
    // The parameter names of a parameterised key; empty otherwise.
    QStringList parameters() const { return _param ? _param->parameters() : QStringList(); }

    // The finished text. A plain key takes no values; a parameterised key takes all of its
    // parameters by name. Throws TextLookupError for a null entry or wrong values.
    QString operator()(const QVariantMap& values = {}) const;

private:
    const QString* _text = nullptr;
    const ParamText* _param = nullptr;
};

} // namespace veltrane
