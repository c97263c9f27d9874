/*
 * Describes a text without fixing its language: a tree of nodes holding literal words, a text key
 * with arguments, or several texts joined by a separator. The factory functions fill a node
 * completely before wrapping it, and render walks the tree for one language, so the same object
 * can be rendered again after the language changes.
 */
#include "veltrane_i18n/localized_text.h"

#include "veltrane_i18n/locale_settings.h"

#include <QVariantMap>
#include <vector>

namespace veltrane {

// kind decides which fields count: args is filled for Key alone and parts for Joined alone.
struct LocalizedText::Node {
    enum Kind { Verbatim, Key, Joined };
    Kind kind = Verbatim;
    // The words (Verbatim), the key (Key) or the separator (Joined).
    QString text;
    std::vector<Arg> args;
    std::vector<LocalizedText> parts;
};

// The value sits behind a shared pointer, so copying an Arg, as fromKey does from its initializer
// list, shares the nested text instead of duplicating it.
LocalizedText::Arg::Arg(const char* n, LocalizedText v)
    : name(QString::fromLatin1(n))
    , value(std::make_shared<const LocalizedText>(std::move(v))) {}

LocalizedText::Arg::Arg(const char* n, const QString& verbatimText)
    : Arg(n, LocalizedText::verbatim(verbatimText)) {}

LocalizedText::Arg::Arg(const char* n, const char* verbatimText)
    : Arg(n, LocalizedText::verbatim(QString::fromUtf8(verbatimText))) {}

LocalizedText LocalizedText::verbatim(QString text) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Verbatim;
    node->text = std::move(text);
    return LocalizedText(std::move(node));
}

LocalizedText LocalizedText::fromKey(QString key, std::initializer_list<Arg> args) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Key;
    node->text = std::move(key);
    node->args.assign(args.begin(), args.end());
    return LocalizedText(std::move(node));
}

LocalizedText LocalizedText::joined(std::initializer_list<LocalizedText> parts, QString separator) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Joined;
    node->text = std::move(separator);
    node->parts.assign(parts.begin(), parts.end());
    return LocalizedText(std::move(node));
}

QString LocalizedText::render() const {
    return render(LocaleSettings::instance().currentLocale());
}

QString LocalizedText::render(AppLocale locale) const {
    if (!_node) {
        return {};
    }
    switch (_node->kind) {
    case Node::Verbatim:
        return _node->text;
    case Node::Joined: {
        QStringList parts;
        for (const LocalizedText& part : _node->parts) {
            parts << part.render(locale);
        }
        // Empty parts keep their separators: "a", "" and "b" joined with ", " give "a, , b".
        return parts.join(_node->text);
    }
    case Node::Key:
        break;
    }
    const TranslationEntry entry = LocaleSettings::instance().translations(locale)[_node->text];
    if (entry.isNull()) {
        throw TextLookupError(QStringLiteral("'%1' is not a text key").arg(_node->text));
    }
    QVariantMap values;
    // Arguments are rendered in the same language as the text around them. This happens outside
    // the try block, so a failure inside an argument names the argument's own key and not this one
    // as well. Of two arguments with the same name, the later one wins.
    for (const Arg& arg : _node->args) {
        values.insert(arg.name, arg.value->render(locale));
    }
    try {
        return entry(values);
    } catch (const TextLookupError& e) {
        throw TextLookupError(QStringLiteral("%1: %2").arg(_node->text, e.message()));
    }
}

bool LocalizedText::isVerbatim() const {
    if (!_node) {
        return true;
    }
    switch (_node->kind) {
    case Node::Verbatim:
        return true;
    case Node::Key:
        return false;
    case Node::Joined:
        break;
    }
    // The separator is not considered, and a join without parts counts as verbatim.
    for (const LocalizedText& part : _node->parts) {
        if (!part.isVerbatim()) {
            return false;
        }
    }
    return true;
}

QString LocalizedText::key() const {
    return _node && _node->kind == Node::Key ? _node->text : QString();
}

bool LocalizedText::operator==(const LocalizedText& other) const {
    // Equality compares structure, not rendered words. A text without a node differs from
    // verbatim(""), although both render as empty, and the same arguments in another order make
    // two keyed texts unequal. Comparing parts calls this operator again for the nested texts.
    if (_node == other._node) {
        return true;
    }
    if (!_node || !other._node || _node->kind != other._node->kind ||
        _node->text != other._node->text || _node->parts != other._node->parts ||
        _node->args.size() != other._node->args.size()) {
        return false;
    }
    // The sizes were found equal above, so one index is valid for both lists. Values are compared
    // through their pointers, by content.
    for (size_t i = 0; i < _node->args.size(); ++i) {
        if (_node->args[i].name != other._node->args[i].name ||
            !(*_node->args[i].value == *other._node->args[i].value)) {
            return false;
        }
    }
    return true;
}

} // namespace veltrane
