// veltrane_i18n_gen: turns the translation sources (one JSON file per language) into the typed
// catalogue that the program is built with.
//
//   veltrane_i18n_gen <output-dir> <base.json> [<language.json> ...]
//
// The first file is the base language (English); its keys, their order, their parameters and
// their line breaks are the rule for every other file. A file that breaks the rule stops the
// build with one line per fault, "<file>: <fault>", naming the key. Four files are written to
// <output-dir>: translations.g.h/.cpp (the trees) and translations_qml.g.h/.cpp (their QML face);
// a file whose content is unchanged is left alone, so nothing rebuilds needlessly.
//
// A source file is a JSON object with one member per section; a section holds texts (strings)
// and nested sections (objects). Section and text names use lower-case letters, digits and
// underscores, start with a letter and do not end with an underscore. A text may hold
// placeholders "{name}" for its parameters; any other brace is plain text.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// ---------------------------------------------------------------------------------------------
// Reading

struct Piece {
    std::string text; // fixed text when param is empty
    std::string param;
};

struct Text {
    std::string key;                  // "landing_page.mfa.enter_6digit_code"
    std::vector<std::string> section; // {"landing_page", "mfa"}
    std::string name;                 // "enter_6digit_code"
    std::string value;
    std::vector<Piece> pieces;
    std::vector<std::string> params; // in order of first appearance
    int lineBreaks = 0;
};

struct Language {
    std::string code;
    std::string file;
    std::vector<Text> texts;
    std::map<std::string, size_t> index;
};

class Errors {
public:
    void add(const std::string& file, const std::string& message) {
        _lines.push_back(file + ": " + message);
    }
    bool empty() const { return _lines.empty(); }
    void print() const {
        for (const auto& line : _lines) {
            std::cerr << line << '\n';
        }
    }

private:
    std::vector<std::string> _lines;
};

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string result;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) {
            result += separator;
        }
        result += parts[i];
    }
    return result;
}

bool validName(const std::string& name) {
    static const std::regex pattern("^[a-z][a-z0-9_]*$");
    return std::regex_match(name, pattern) && name.back() != '_';
}

std::vector<Piece> splitPlaceholders(const std::string& value) {
    static const std::regex placeholder("\\{([A-Za-z][A-Za-z0-9_]*)\\}");
    std::vector<Piece> pieces;
    auto begin = std::sregex_iterator(value.begin(), value.end(), placeholder);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        const auto position = static_cast<size_t>(it->position(0));
        if (position > last) {
            pieces.push_back({value.substr(last, position - last), {}});
        }
        pieces.push_back({{}, (*it)[1].str()});
        last = position + static_cast<size_t>(it->length(0));
    }
    if (last < value.size()) {
        pieces.push_back({value.substr(last), {}});
    }
    return pieces;
}

// Parses a file, refusing a member name that appears twice in one object (a JSON reader would
// silently keep one of the two texts).
std::optional<Json> parseFile(const std::string& file, Errors& errors) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        errors.add(file, "cannot be read");
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();

    struct Frame {
        std::set<std::string> names;
        std::string current;
    };
    std::vector<Frame> frames;
    std::vector<std::string> duplicates;
    auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            frames.push_back({});
            break;
        case Json::parse_event_t::object_end:
            if (!frames.empty()) {
                frames.pop_back();
            }
            break;
        case Json::parse_event_t::key: {
            if (frames.empty()) {
                break;
            }
            const auto name = parsed.get<std::string>();
            frames.back().current = name;
            if (!frames.back().names.insert(name).second) {
                std::vector<std::string> path;
                for (const auto& frame : frames) {
                    path.push_back(frame.current);
                }
                duplicates.push_back(join(path, "."));
            }
            break;
        }
        default:
            break;
        }
        return true;
    };
    try {
        Json json = Json::parse(buffer.str(), callback);
        for (const auto& key : duplicates) {
            errors.add(file, "key '" + key + "' appears twice");
        }
        if (!duplicates.empty()) {
            return std::nullopt;
        }
        return json;
    } catch (const Json::exception& e) {
        errors.add(file, std::string("is not valid JSON: ") + e.what());
        return std::nullopt;
    }
}

void collect(const Json& object, std::vector<std::string>& section, Language& language,
             Errors& errors) {
    if (object.empty()) {
        errors.add(language.file, "section '" + join(section, ".") + "' is empty");
    }
    for (const auto& [name, value] : object.items()) {
        std::vector<std::string> path = section;
        path.push_back(name);
        const std::string key = join(path, ".");
        if (!validName(name)) {
            errors.add(language.file,
                       "key '" + key +
                           "' has an invalid name: use lower-case letters, digits and "
                           "underscores, start with a letter, do not end with an underscore");
            continue;
        }
        if (value.is_object()) {
            collect(value, path, language, errors);
        } else if (value.is_string()) {
            if (section.empty()) {
                errors.add(language.file, "key '" + key + "' is a text outside any section");
                continue;
            }
            Text text;
            text.key = key;
            text.section = section;
            text.name = name;
            text.value = value.get<std::string>();
            text.pieces = splitPlaceholders(text.value);
            for (const auto& piece : text.pieces) {
                if (!piece.param.empty() && std::find(text.params.begin(), text.params.end(),
                                                      piece.param) == text.params.end()) {
                    text.params.push_back(piece.param);
                }
            }
            text.lineBreaks =
                static_cast<int>(std::count(text.value.begin(), text.value.end(), '\n'));
            language.index[key] = language.texts.size();
            language.texts.push_back(std::move(text));
        } else {
            errors.add(language.file, "key '" + key + "' must be a text or a section, not " +
                                          std::string(value.type_name()));
        }
    }
}

const std::set<std::string>& cppReserved();

std::optional<Language> readLanguage(const std::string& file, Errors& errors) {
    Language language;
    language.file = file;
    language.code = fs::path(file).stem().string();
    if (!std::regex_match(language.code, std::regex("^[a-z]{2,3}$")) ||
        cppReserved().count(language.code)) {
        errors.add(file, "the file name must be a language code of two or three lower-case "
                         "letters (for example de.json)");
        return std::nullopt;
    }
    const auto json = parseFile(file, errors);
    if (!json) {
        return std::nullopt;
    }
    if (!json->is_object()) {
        errors.add(file, "must hold a JSON object with one member per section");
        return std::nullopt;
    }
    std::vector<std::string> root;
    collect(*json, root, language, errors);
    return language;
}

std::string paramList(std::vector<std::string> params) {
    std::sort(params.begin(), params.end());
    return params.empty() ? "none" : "{" + join(params, "}, {") + "}";
}

std::vector<std::string> placeholderMultiset(const Text& text) {
    std::vector<std::string> names;
    for (const auto& piece : text.pieces) {
        if (!piece.param.empty()) {
            names.push_back(piece.param);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Checks one language against the base: same keys, same order, same parameters, same number of
// line breaks.
void compare(const Language& base, const Language& other, Errors& errors) {
    const std::string baseName = fs::path(base.file).filename().string();
    bool sameSet = true;
    for (const auto& text : base.texts) {
        if (!other.index.count(text.key)) {
            errors.add(other.file, "lacks key '" + text.key + "' (present in " + baseName + ")");
            sameSet = false;
        }
    }
    for (const auto& text : other.texts) {
        if (!base.index.count(text.key)) {
            errors.add(other.file, "has extra key '" + text.key + "' (not in " + baseName + ")");
            sameSet = false;
        }
    }
    if (sameSet) {
        for (size_t i = 0; i < base.texts.size(); ++i) {
            if (base.texts[i].key != other.texts[i].key) {
                errors.add(other.file, "key '" + other.texts[i].key +
                                           "' is out of order: " + baseName + " has '" +
                                           base.texts[i].key + "' at this place");
                break;
            }
        }
    }
    for (const auto& text : base.texts) {
        const auto found = other.index.find(text.key);
        if (found == other.index.end()) {
            continue;
        }
        const Text& translated = other.texts[found->second];
        if (placeholderMultiset(translated) != placeholderMultiset(text)) {
            errors.add(other.file, "key '" + text.key + "' has parameters " +
                                       paramList(placeholderMultiset(translated)) + " but " +
                                       baseName + " has " + paramList(placeholderMultiset(text)));
        }
        if (translated.lineBreaks != text.lineBreaks) {
            errors.add(other.file, "key '" + text.key + "' has " +
                                       std::to_string(translated.lineBreaks) +
                                       " line break(s) but " + baseName + " has " +
                                       std::to_string(text.lineBreaks));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Names in the generated code

const std::set<std::string>& cppReserved() {
    // C++20 keywords and alternative tokens, and the lower-case macros that Qt defines.
    static const std::set<std::string> words = {"alignas",       "alignof",     "and",
                                                "and_eq",        "asm",         "auto",
                                                "bitand",        "bitor",       "bool",
                                                "break",         "case",        "catch",
                                                "char",          "char8_t",     "char16_t",
                                                "char32_t",      "class",       "compl",
                                                "concept",       "const",       "consteval",
                                                "constexpr",     "constinit",   "const_cast",
                                                "continue",      "co_await",    "co_return",
                                                "co_yield",      "decltype",    "default",
                                                "delete",        "do",          "double",
                                                "dynamic_cast",  "else",        "enum",
                                                "explicit",      "export",      "extern",
                                                "false",         "float",       "for",
                                                "friend",        "goto",        "if",
                                                "inline",        "int",         "long",
                                                "mutable",       "namespace",   "new",
                                                "noexcept",      "not",         "not_eq",
                                                "nullptr",       "operator",    "or",
                                                "or_eq",         "private",     "protected",
                                                "public",        "register",    "reinterpret_cast",
                                                "requires",      "return",      "short",
                                                "signed",        "sizeof",      "static",
                                                "static_assert", "static_cast", "struct",
                                                "switch",        "template",    "this",
                                                "thread_local",  "throw",       "true",
                                                "try",           "typedef",     "typeid",
                                                "typename",      "union",       "unsigned",
                                                "using",         "virtual",     "void",
                                                "volatile",      "wchar_t",     "while",
                                                "xor",           "xor_eq",      "signals",
                                                "slots",         "emit",        "foreach",
                                                "forever"};
    return words;
}

// The C++ member for a key's final name: the name itself, or with a trailing underscore where
// the name is a C++ keyword ("delete" becomes "delete_"). Source names never end with an
// underscore, so the two cannot meet.
std::string cppName(const std::string& name) {
    return cppReserved().count(name) ? name + "_" : name;
}

std::string camel(const std::string& snake) {
    std::string result;
    bool upper = true;
    for (char c : snake) {
        if (c == '_') {
            upper = true;
            continue;
        }
        result += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return result;
}

std::string sectionClass(const std::vector<std::string>& path) {
    std::string result = "Translations";
    for (const auto& part : path) {
        result += camel(part);
    }
    return result;
}

std::string languageClass(const Language& language, bool base) {
    return base ? "Translations" : "Translations" + camel(language.code);
}

// A C++ char16_t literal holding the UTF-8 text `utf8`.
std::string u16Literal(const std::string& utf8) {
    std::string out = "u\"";
    char buffer[16];
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        uint32_t code = 0;
        int length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c >> 5) == 0x6) {
            code = c & 0x1f;
            length = 2;
        } else if ((c >> 4) == 0xe) {
            code = c & 0x0f;
            length = 3;
        } else {
            code = c & 0x07;
            length = 4;
        }
        for (int k = 1; k < length && i + static_cast<size_t>(k) < utf8.size(); ++k) {
            code =
                (code << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3f);
        }
        i += static_cast<size_t>(length);
        if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code >= 0x20 && code < 0x7f) {
            out += static_cast<char>(code);
        } else if (code <= 0xffff) {
            std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
            out += buffer;
        } else {
            std::snprintf(buffer, sizeof buffer, "\\U%08x", code);
            out += buffer;
        }
    }
    return out + "\"";
}

// The English text shown in a comment beside its member.
std::string commentText(const std::string& value) {
    std::string out;
    for (char c : value) {
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return "\"" + out + "\"";
}

// ---------------------------------------------------------------------------------------------
// The section tree of the base language

struct Member {
    bool isSection;
    size_t index; // into texts, or into sections
};

struct Section {
    std::vector<std::string> path;
    std::vector<Member> members;
    int parent = -1;
};

std::vector<Section> buildSections(const Language& base) {
    std::vector<Section> sections;
    std::map<std::vector<std::string>, size_t> byPath;
    sections.push_back({}); // the root
    byPath[{}] = 0;
    auto ensure = [&](const std::vector<std::string>& path, auto& self) -> size_t {
        const auto found = byPath.find(path);
        if (found != byPath.end()) {
            return found->second;
        }
        std::vector<std::string> parentPath(path.begin(), path.end() - 1);
        const size_t parent = self(parentPath, self);
        const size_t index = sections.size();
        sections.push_back({path, {}, static_cast<int>(parent)});
        sections[parent].members.push_back({true, index});
        byPath[path] = index;
        return index;
    };
    for (size_t i = 0; i < base.texts.size(); ++i) {
        const size_t section = ensure(base.texts[i].section, ensure);
        sections[section].members.push_back({false, i});
    }
    return sections;
}

// Children before their parents, so that every member type is complete where it is used.
void postOrder(const std::vector<Section>& sections, size_t index, std::vector<size_t>& order) {
    for (const auto& member : sections[index].members) {
        if (member.isSection) {
            postOrder(sections, member.index, order);
        }
    }
    order.push_back(index);
}

bool checkGeneratedNames(const Language& base, const std::vector<Language>& languages,
                         const std::vector<Section>& sections, Errors& errors) {
    std::map<std::string, std::string> classes; // class name -> what made it
    auto claim = [&](const std::string& name, const std::string& origin) {
        const auto [it, inserted] = classes.emplace(name, origin);
        if (!inserted && it->second != origin) {
            errors.add(base.file,
                       origin + " and " + it->second + " would both become the C++ type " + name);
        }
    };
    for (size_t i = 1; i < sections.size(); ++i) {
        const std::string origin = "section '" + join(sections[i].path, ".") + "'";
        claim(sectionClass(sections[i].path), origin);
        claim(sectionClass(sections[i].path) + "Object", origin);
        std::map<std::string, std::string> argsStructs;
        for (const auto& member : sections[i].members) {
            if (member.isSection) {
                continue;
            }
            const auto& text = base.texts[member.index];
            if (text.name == "destroy" || text.name == "destroyed") {
                errors.add(base.file, "key '" + text.key +
                                          "' is named like a member that QML "
                                          "gives every object");
            }
            if (!text.params.empty()) {
                const auto [it, inserted] = argsStructs.emplace(camel(text.name), text.key);
                if (!inserted) {
                    errors.add(base.file, "keys '" + it->second + "' and '" + text.key +
                                              "' would share the C++ type " + camel(text.name) +
                                              "Args");
                }
            }
        }
    }
    for (size_t i = 0; i < languages.size(); ++i) {
        claim(languageClass(languages[i], i == 0), "language '" + languages[i].code + "'");
    }
    claim("TranslationsObject", "the root");
    return errors.empty();
}

// ---------------------------------------------------------------------------------------------
// Writing

void writeIfChanged(const fs::path& path, const std::string& content) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream existing;
            existing << in.rdbuf();
            if (existing.str() == content) {
                return;
            }
        }
    }
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    fs::rename(temporary, path);
}

struct Generator {
    const std::vector<Language>& languages;
    const std::vector<Section>& sections;
    std::vector<size_t> order; // sections, children first; the root last

    const Language& base() const { return languages.front(); }

    std::string sourceList() const {
        std::vector<std::string> names;
        for (const auto& language : languages) {
            names.push_back(fs::path(language.file).filename().string());
        }
        return join(names, ", ");
    }

    std::string banner() const {
        return "// Generated by veltrane_i18n_gen from " + sourceList() +
               ". Do not edit: change the\n// translation sources in veltrane_i18n/i18n/ "
               "instead.\n";
    }

    std::string header() const {
        std::ostringstream h;
        h << banner() << "#pragma once\n\n"
          << "#include \"veltrane_i18n/translation_types.h\"\n\n"
          << "#include <QAnyStringView>\n#include <QMetaType>\n\n#include <array>\n#include "
             "<memory>\n"
          << "#include <span>\n\nnamespace veltrane {\n\n";

        h << "// The languages of the catalogue, the base language first.\n"
          << "enum class AppLocale { ";
        for (size_t i = 0; i < languages.size(); ++i) {
            h << (i ? ", " : "") << languages[i].code;
        }
        h << " };\ninline constexpr std::array<AppLocale, " << languages.size() << "> kAppLocales{";
        for (size_t i = 0; i < languages.size(); ++i) {
            h << (i ? ", " : "") << "AppLocale::" << languages[i].code;
        }
        h << "};\n\n"
          << "// The language code (\"de\").\nQString languageCode(AppLocale locale);\n"
          << "// The text form (\"AppLocale.de\"). Not called toString: generic code such as "
             "QTest\n"
          << "// looks that name up for the types it prints and expects its own kind of answer.\n"
          << "QString appLocaleToString(AppLocale locale);\n\n";

        h << "class Translations;\n";
        for (size_t i : order) {
            if (i != 0) {
                h << "class " << sectionClass(sections[i].path) << ";\n";
            }
        }
        h << "class TranslationsObject;\n";
        for (size_t i : order) {
            if (i != 0) {
                h << "class " << sectionClass(sections[i].path) << "Object;\n";
            }
        }
        h << "\n";

        for (size_t i : order) {
            if (i != 0) {
                sectionDeclaration(h, i);
            }
        }
        rootDeclaration(h);

        for (size_t i = 1; i < languages.size(); ++i) {
            const std::string name = languageClass(languages[i], false);
            h << "class " << name << " final : public Translations {\npublic:\n    " << name
              << "();\n};\n\n";
        }
        h << "// Builds the tree of a language; every call makes a new tree.\n"
          << "std::unique_ptr<Translations> buildTranslations(AppLocale locale);\n\n"
          << "} // namespace veltrane\n\n"
          << "Q_DECLARE_METATYPE(veltrane::AppLocale)\n";
        return h.str();
    }

    void sectionDeclaration(std::ostringstream& h, size_t index) const {
        const Section& section = sections[index];
        const std::string name = sectionClass(section.path);
        h << "// Section " << join(section.path, ".") << "\nclass " << name << " {\npublic:\n";
        for (const auto& member : section.members) {
            if (member.isSection || base().texts[member.index].params.empty()) {
                continue;
            }
            const Text& text = base().texts[member.index];
            h << "    struct " << camel(text.name) << "Args {\n";
            for (const auto& param : text.params) {
                h << "        TextArg " << param << ";\n";
            }
            h << "    };\n";
        }
        for (const auto& member : section.members) {
            if (member.isSection) {
                const Section& child = sections[member.index];
                h << "    const " << sectionClass(child.path) << " " << cppName(child.path.back())
                  << ";\n";
                continue;
            }
            const Text& text = base().texts[member.index];
            h << "    // " << commentText(text.value) << "\n";
            if (text.params.empty()) {
                h << "    const QString " << cppName(text.name) << ";\n";
            } else {
                h << "    QString " << cppName(text.name) << "(const " << camel(text.name)
                  << "Args& args) const;\n";
            }
        }
        h << "\nprivate:\n    friend class Translations;\n    friend class " << name << "Object;\n";
        if (section.parent > 0) {
            h << "    friend class " << sectionClass(sections[section.parent].path) << ";\n";
        }
        h << "    explicit " << name << "(const i18n_detail::Source* source);\n";
        for (const auto& member : section.members) {
            if (!member.isSection && !base().texts[member.index].params.empty()) {
                h << "    const ParamText _p_" << base().texts[member.index].name << ";\n";
            }
        }
        h << "};\n\n";
    }

    void rootDeclaration(std::ostringstream& h) const {
        const auto& root = sections[0];
        h << "// The catalogue of one language. The English tree is this class itself; the others\n"
          << "// derive from it and carry their own texts. Trees never change once built.\n"
          << "class Translations {\npublic:\n"
          << "    // The English tree.\n    Translations();\n    virtual ~Translations();\n"
          << "    Translations(const Translations&) = delete;\n"
          << "    Translations& operator=(const Translations&) = delete;\n\n"
          << "    AppLocale appLocale() const { return _appLocale; }\n\n"
          << "    // The text of a full dotted key (\"common.ok\"), compared exactly: a plain "
             "text, "
             "a\n"
          << "    // parameterised text to call with its parameters, or a null entry for a "
             "string that\n"
          << "    // is no key. Asks the English tree when this language lacks the key.\n"
          << "    TranslationEntry operator[](QAnyStringView key) const;\n\n"
          << "    static constexpr int keyCount = " << base().texts.size() << ";\n"
          << "    // Every key, in catalogue order.\n"
          << "    static std::span<const char* const> keyList();\n"
          << "    // The process-wide English tree, the fall-back of the other languages.\n"
          << "    static const Translations& englishTree();\n\n";
        for (const auto& member : root.members) {
            const Section& child = sections[member.index];
            h << "    const " << sectionClass(child.path) << " " << cppName(child.path.back())
              << ";\n";
        }
        h << "\nprotected:\n"
          << "    Translations(AppLocale appLocale, const i18n_detail::Source* source,\n"
          << "                 const Translations* fallback);\n\n"
          << "private:\n"
          << "    TranslationEntry ownEntry(QAnyStringView key) const;\n\n"
          << "    AppLocale _appLocale;\n    const Translations* _fallback;\n"
          << "    std::array<TranslationEntry, " << base().texts.size() << "> _entries;\n};\n\n";
    }

    std::string memberPath(const Text& text) const {
        std::string path;
        for (const auto& part : text.section) {
            path += cppName(part) + ".";
        }
        return path;
    }

    std::string source() const {
        std::ostringstream c;
        c << banner() << "#include \"veltrane_i18n/translations.g.h\"\n\nnamespace veltrane {\n\n"
          << "namespace {\n\nusing i18n_detail::Piece;\nusing i18n_detail::Source;\n\n";

        c << "constexpr std::array<const char*, " << base().texts.size() << "> kKeys{\n";
        for (const auto& text : base().texts) {
            c << "    \"" << text.key << "\",\n";
        }
        c << "};\n\n";

        for (const auto& language : languages) {
            const std::string suffix = camel(language.code);
            for (size_t i = 0; i < base().texts.size(); ++i) {
                const Text& baseText = base().texts[i];
                if (baseText.params.empty()) {
                    continue;
                }
                const Text& text = language.texts[language.index.at(baseText.key)];
                c << "constexpr Piece kPieces" << suffix << i << "[] = {";
                for (size_t p = 0; p < text.pieces.size(); ++p) {
                    const auto& piece = text.pieces[p];
                    c << (p ? ", " : "");
                    if (piece.param.empty()) {
                        c << "{" << u16Literal(piece.text) << ", -1}";
                    } else {
                        const auto slot =
                            std::find(baseText.params.begin(), baseText.params.end(), piece.param) -
                            baseText.params.begin();
                        c << "{nullptr, " << slot << "}";
                    }
                }
                c << "};\n";
            }
            c << "constexpr std::array<Source, " << base().texts.size() << "> kSource" << suffix
              << "{{\n";
            for (size_t i = 0; i < base().texts.size(); ++i) {
                const Text& baseText = base().texts[i];
                const Text& text = language.texts[language.index.at(baseText.key)];
                if (baseText.params.empty()) {
                    c << "    {" << u16Literal(text.value) << ", nullptr, 0},\n";
                } else {
                    c << "    {nullptr, kPieces" << suffix << i << ", " << text.pieces.size()
                      << "},\n";
                }
            }
            c << "}};\n\n";
        }
        c << "} // namespace\n\n";

        c << "QString languageCode(AppLocale locale) {\n    switch (locale) {\n";
        for (const auto& language : languages) {
            c << "    case AppLocale::" << language.code << ":\n        return QStringLiteral(\""
              << language.code << "\");\n";
        }
        c << "    }\n    return QString();\n}\n\n"
          << "QString appLocaleToString(AppLocale locale) {\n"
          << "    return QStringLiteral(\"AppLocale.\") + languageCode(locale);\n}\n\n";

        for (size_t index : order) {
            if (index != 0) {
                sectionDefinition(c, index);
            }
        }

        // The root.
        c << "Translations::Translations()\n    : Translations(AppLocale::" << base().code
          << ", kSource" << camel(base().code) << ".data(), nullptr) {}\n\n"
          << "Translations::Translations(AppLocale appLocale, const i18n_detail::Source* source,\n"
          << "                           const Translations* fallback)\n";
        bool first = true;
        for (const auto& member : sections[0].members) {
            c << (first ? "    : " : "    , ") << cppName(sections[member.index].path.back())
              << "(source)\n";
            first = false;
        }
        c << "    , _appLocale(appLocale)\n    , _fallback(fallback) {\n";
        for (size_t i = 0; i < base().texts.size(); ++i) {
            const Text& text = base().texts[i];
            c << "    _entries[" << i << "] = TranslationEntry(&" << memberPath(text)
              << (text.params.empty() ? cppName(text.name) : "_p_" + text.name) << ");\n";
        }
        c << "}\n\nTranslations::~Translations() = default;\n\n"
          << "std::span<const char* const> Translations::keyList() { return kKeys; }\n\n"
          << "const Translations& Translations::englishTree() {\n"
          << "    static const Translations tree;\n    return tree;\n}\n\n"
          << "TranslationEntry Translations::ownEntry(QAnyStringView key) const {\n"
          << "    for (size_t i = 0; i < kKeys.size(); ++i) {\n"
          << "        if (QAnyStringView::equal(key, QLatin1StringView(kKeys[i]))) {\n"
          << "            return _entries[i];\n        }\n    }\n    return {};\n}\n\n"
          << "TranslationEntry Translations::operator[](QAnyStringView key) const {\n"
          << "    const TranslationEntry entry = ownEntry(key);\n"
          << "    if (entry.isNull() && _fallback) {\n        return (*_fallback)[key];\n    }\n"
          << "    return entry;\n}\n\n";

        for (size_t i = 1; i < languages.size(); ++i) {
            const std::string name = languageClass(languages[i], false);
            c << name << "::" << name << "()\n    : Translations(AppLocale::" << languages[i].code
              << ", kSource" << camel(languages[i].code)
              << ".data(), &Translations::englishTree()) {}\n\n";
        }

        c << "std::unique_ptr<Translations> buildTranslations(AppLocale locale) {\n"
          << "    switch (locale) {\n";
        for (size_t i = 0; i < languages.size(); ++i) {
            c << "    case AppLocale::" << languages[i].code
              << ":\n        return std::make_unique<" << languageClass(languages[i], i == 0)
              << ">();\n";
        }
        c << "    }\n    return std::make_unique<Translations>();\n}\n\n"
          << "} // namespace veltrane\n";
        return c.str();
    }

    void sectionDefinition(std::ostringstream& c, size_t index) const {
        const Section& section = sections[index];
        const std::string name = sectionClass(section.path);
        c << name << "::" << name << "(const i18n_detail::Source* source)\n";
        bool first = true;
        auto init = [&](const std::string& text) {
            c << (first ? "    : " : "    , ") << text << "\n";
            first = false;
        };
        for (const auto& member : section.members) {
            if (member.isSection) {
                init(cppName(sections[member.index].path.back()) + "(source)");
            } else if (base().texts[member.index].params.empty()) {
                init(cppName(base().texts[member.index].name) + "(i18n_detail::plainText(source[" +
                     std::to_string(member.index) + "]))");
            }
        }
        for (const auto& member : section.members) {
            if (member.isSection || base().texts[member.index].params.empty()) {
                continue;
            }
            const Text& text = base().texts[member.index];
            std::string params;
            for (const auto& param : text.params) {
                params += (params.empty() ? "\"" : ", \"") + param + "\"";
            }
            init("_p_" + text.name + "(source[" + std::to_string(member.index) + "], {" + params +
                 "})");
        }
        c << "{}\n\n";
        for (const auto& member : section.members) {
            if (member.isSection || base().texts[member.index].params.empty()) {
                continue;
            }
            const Text& text = base().texts[member.index];
            c << "QString " << name << "::" << cppName(text.name) << "(const " << camel(text.name)
              << "Args& args) const {\n    const QString* values[] = {";
            for (size_t p = 0; p < text.params.size(); ++p) {
                c << (p ? ", " : "") << "&args." << text.params[p] << ".text()";
            }
            c << "};\n    return _p_" << text.name << ".format(values);\n}\n\n";
        }
    }

    // The QML face: one QObject per section and language, with a constant property per plain
    // text (named exactly like the key's final name) and an invokable per parameterised text
    // that takes its parameters as one object by name.
    std::string qmlHeader() const {
        std::ostringstream h;
        h << banner() << "#pragma once\n\n#include \"veltrane_i18n/translations.g.h\"\n\n"
          << "#include <QObject>\n#include <QVariant>\n#include <QVariantMap>\n"
          << "#include <QtQml/qqmlregistration.h>\n\n"
          << "namespace veltrane {\n\n";
        for (size_t index : order) {
            const bool root = index == 0;
            const Section& section = sections[index];
            const std::string name =
                root ? std::string("TranslationsObject") : sectionClass(section.path) + "Object";
            const std::string tree =
                root ? std::string("Translations") : sectionClass(section.path);
            h << "class " << name << " : public QObject {\n    Q_OBJECT\n    QML_ANONYMOUS\n";
            if (root) {
                h << "    Q_PROPERTY(QString languageCode READ languageCode CONSTANT)\n";
            }
            for (const auto& member : section.members) {
                if (member.isSection) {
                    const auto& child = sections[member.index];
                    h << "    Q_PROPERTY(veltrane::" << sectionClass(child.path) << "Object* "
                      << child.path.back() << " MEMBER _" << child.path.back() << " CONSTANT)\n";
                } else if (base().texts[member.index].params.empty()) {
                    const auto& text = base().texts[member.index];
                    h << "    Q_PROPERTY(QString " << text.name << " MEMBER _" << text.name
                      << " CONSTANT)\n";
                }
            }
            h << "\npublic:\n    " << name << "(const " << tree << "& tree, QObject* parent);\n";
            if (root) {
                h << "    const Translations& sourceTree() const { return _treeRef; }\n"
                  << "    QString languageCode() const;\n"
                  << "    // The text of a dotted key: a plain text, or a parameterised one "
                     "finished "
                     "with\n"
                  << "    // `values` (its parameters by name); undefined for a string that is no "
                     "key.\n"
                  << "    Q_INVOKABLE QVariant byKey(const QString& key,\n"
                  << "                               const QVariantMap& values = QVariantMap()) "
                     "const;\n";
            }
            for (const auto& member : section.members) {
                if (!member.isSection && !base().texts[member.index].params.empty()) {
                    const auto& text = base().texts[member.index];
                    h << "    // " << commentText(text.value) << "\n    Q_INVOKABLE QString "
                      << cppName(text.name) << "(const QVariantMap& values) const;\n";
                }
            }
            h << "\nprivate:\n    const " << tree << "& _treeRef;\n";
            for (const auto& member : section.members) {
                if (member.isSection) {
                    const auto& child = sections[member.index];
                    h << "    " << sectionClass(child.path) << "Object* _" << child.path.back()
                      << ";\n";
                } else if (base().texts[member.index].params.empty()) {
                    h << "    QString _" << base().texts[member.index].name << ";\n";
                }
            }
            h << "};\n\n";
        }
        h << "} // namespace veltrane\n";
        return h.str();
    }

    std::string qmlSource() const {
        std::ostringstream c;
        c << banner() << "#include \"veltrane_i18n/translations_qml.g.h\"\n\n"
          << "#include \"veltrane_i18n/translation_provider.h\"\n\nnamespace veltrane {\n\n";
        for (size_t index : order) {
            const bool root = index == 0;
            const Section& section = sections[index];
            const std::string name =
                root ? std::string("TranslationsObject") : sectionClass(section.path) + "Object";
            const std::string tree =
                root ? std::string("Translations") : sectionClass(section.path);
            c << name << "::" << name << "(const " << tree
              << "& tree, QObject* parent)\n    : QObject(parent)\n    , _treeRef(tree)\n";
            for (const auto& member : section.members) {
                if (member.isSection) {
                    const auto& child = sections[member.index];
                    c << "    , _" << child.path.back() << "(new " << sectionClass(child.path)
                      << "Object(tree." << cppName(child.path.back()) << ", this))\n";
                } else if (base().texts[member.index].params.empty()) {
                    const auto& text = base().texts[member.index];
                    c << "    , _" << text.name << "(tree." << cppName(text.name) << ")\n";
                }
            }
            c << "{}\n\n";
            if (root) {
                c << "QString TranslationsObject::languageCode() const {\n"
                  << "    return veltrane::languageCode(_treeRef.appLocale());\n}\n\n"
                  << "QVariant TranslationsObject::byKey(const QString& key, const QVariantMap& "
                     "values) const {\n"
                  << "    return i18n_detail::lookupForQml(this, _treeRef, key, values);\n}\n\n";
            }
            for (const auto& member : section.members) {
                if (member.isSection || base().texts[member.index].params.empty()) {
                    continue;
                }
                const auto& text = base().texts[member.index];
                c << "QString " << name << "::" << cppName(text.name)
                  << "(const QVariantMap& values) const {\n"
                  << "    return i18n_detail::formatForQml(this, _treeRef._p_" << text.name
                  << ", values, \"" << text.key << "\");\n}\n\n";
            }
        }
        // The meta-object code of the QML face goes with it, not into the library's shared moc
        // unit, which every user of the catalogue links.
        c << "} // namespace veltrane\n\n#include \"moc_translations_qml.g.cpp\"\n";
        return c.str();
    }
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::cerr << "usage: veltrane_i18n_gen <output-dir> <base.json> [<language.json> ...]\n";
        return 2;
    }
    const fs::path outputDir = argv[1];
    Errors errors;
    std::vector<Language> languages;
    std::set<std::string> codes;
    for (int i = 2; i < argc; ++i) {
        auto language = readLanguage(argv[i], errors);
        if (!language) {
            continue;
        }
        if (!codes.insert(language->code).second) {
            errors.add(argv[i], "language '" + language->code + "' is given twice");
            continue;
        }
        languages.push_back(std::move(*language));
    }
    if (languages.size() != static_cast<size_t>(argc - 2) || !errors.empty()) {
        errors.print();
        return 1;
    }
    for (size_t i = 1; i < languages.size(); ++i) {
        compare(languages[0], languages[i], errors);
    }
    if (languages[0].texts.empty()) {
        errors.add(languages[0].file, "holds no texts");
    }
    if (!errors.empty()) {
        errors.print();
        return 1;
    }
    const auto sections = buildSections(languages[0]);
    if (!checkGeneratedNames(languages[0], languages, sections, errors)) {
        errors.print();
        return 1;
    }

    Generator generator{languages, sections, {}};
    postOrder(sections, 0, generator.order);
    try {
        fs::create_directories(outputDir);
        writeIfChanged(outputDir / "translations.g.h", generator.header());
        writeIfChanged(outputDir / "translations.g.cpp", generator.source());
        writeIfChanged(outputDir / "translations_qml.g.h", generator.qmlHeader());
        writeIfChanged(outputDir / "translations_qml.g.cpp", generator.qmlSource());
    } catch (const std::exception& e) {
        std::cerr << outputDir.string() << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
