#pragma once

// A text the program shows, kept as what it is made of (a catalogue key and its values) rather
// than as finished words, so that it can be rendered again when the language changes: an alert
// that is up, the loading screen's error card, an error line under a form.

#include "veltrane_i18n/translations.g.h"

#include <QString>
#include <initializer_list>
#include <memory>
#include <utility>

namespace veltrane {

class LocalizedText {
public:
    // One named value of a key: words as they are, or a text of its own (a nested key).
    struct Arg {
        Arg(const char* name, LocalizedText value);
        Arg(const char* name, const QString& verbatimText);
        Arg(const char* name, const char* verbatimText);

        QString name;
        std::shared_ptr<const LocalizedText> value;
    };

    // The empty text.
    LocalizedText() = default;

    // Words taken as they are and never translated: what the service said in its own words, a
    // path, an address, a number.
    static LocalizedText verbatim(QString text);
    // A catalogue key with all of its parameters. A wrong key or a missing parameter is a
    // mistake of the calling code: rendering then throws TextLookupError.
    static LocalizedText fromKey(QString key, std::initializer_list<Arg> args = {});
    // Texts joined by `separator` (line feeds for a text of several lines).
    static LocalizedText joined(std::initializer_list<LocalizedText> parts,
                                QString separator = QStringLiteral("\n"));

    // The words in the current language (LocaleSettings), or in `locale`.
    QString render() const;
    QString render(AppLocale locale) const;

    bool isEmpty() const { return !_node; }
    void clear() { _node.reset(); }
    // True when nothing in it depends on the language (empty, or words taken as they are).
    bool isVerbatim() const;
    // The key of a catalogue text; empty for words taken as they are and joined texts.
    QString key() const;

    bool operator==(const LocalizedText& other) const;

private:
    struct Node;
    explicit LocalizedText(std::shared_ptr<const Node> node)
        : _node(std::move(node)) {}

    std::shared_ptr<const Node> _node;
};

} // namespace veltrane
