// nimbara-catalogue-gen: turns the catalogue's key file and per-locale text files into
// the C++ of AppLocalizations and its 27 locale classes, after checking every locale.
//
//   nimbara-catalogue-gen --texts DIR [--out DIR]
//
// DIR holds keys.json (the keys in catalogue order) and one <locale>.json per translated
// locale. Without --out it only checks. Every error is printed; the exit code is 1 when
// there was any, 2 for bad usage.
//
// Plural categories come from the same ICU that selects forms at run time, so a form the
// language can never take is refused here rather than left as dead text. The long date's
// pattern, calendar and month names of each locale come from that ICU too
// (app_localizations_dates.inc), and each language's plural category of a count
// (app_localizations_plurals.inc), so that the app needs neither of ICU's at run time.

#include <nlohmann/json.hpp>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// ---------------------------------------------------------------------------------------
// The catalogue's locales, in the order of the class table.

struct LocaleDef {
    const char* name;       // localeName and file name without ".json"
    const char* className;  // suffix after AppLocalizations
    const char* language;
};

constexpr std::array<LocaleDef, 27> kLocales{{
    {"ar", "Ar", "ar"},   {"bn", "Bn", "bn"}, {"de", "De", "de"}, {"en", "En", "en"}, {"es", "Es", "es"},
    {"fa", "Fa", "fa"},   {"fil", "Fil", "fil"}, {"fr", "Fr", "fr"}, {"hi", "Hi", "hi"}, {"id", "Id", "id"},
    {"it", "It", "it"},   {"ja", "Ja", "ja"}, {"jv", "Jv", "jv"}, {"km", "Km", "km"}, {"ko", "Ko", "ko"},
    {"ms", "Ms", "ms"},   {"my", "My", "my"}, {"pt", "Pt", "pt"}, {"ru", "Ru", "ru"}, {"ta", "Ta", "ta"},
    {"te", "Te", "te"},   {"th", "Th", "th"}, {"tr", "Tr", "tr"}, {"ur", "Ur", "ur"}, {"vi", "Vi", "vi"},
    {"zh", "Zh", "zh"},   {"zh_SG", "ZhSg", "zh"},
}};

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string headerName(const LocaleDef& l) {
    return "app_localizations_" + lower(l.name) + ".h";
}
std::string sourceName(const LocaleDef& l) {
    return "app_localizations_" + lower(l.name) + ".cpp";
}
std::string className(const LocaleDef& l) {
    return std::string("AppLocalizations") + l.className;
}

// ---------------------------------------------------------------------------------------
// Errors are collected so that one run names every problem.

std::vector<std::string> g_errors;

void error(const std::string& where, const std::string& message) {
    g_errors.push_back(where + ": " + message);
}

// ---------------------------------------------------------------------------------------
// Keys

enum class Kind { Text, Message, Plural };

struct Param {
    std::string name;
    bool isInt = false;
};

struct KeyDef {
    std::string name;
    Kind kind = Kind::Text;
    std::vector<Param> params;
};

// Names a key or parameter cannot take: C++ keywords, Qt's keyword macros and the
// members of AppLocalizations itself.
const std::set<std::string>& reservedNames() {
    static const std::set<std::string> names = {
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
        "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval",
        "constexpr", "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
        "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern",
        "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
        "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
        "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
        "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
        "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
        "wchar_t", "while", "xor", "xor_eq", "signals", "slots", "emit", "foreach", "forever", "Q_SIGNALS",
        "Q_SLOTS", "Q_EMIT", "localeName", "delegate", "of", "provide", "current", "setCurrent", "keys",
        "findKey", "byName", "Key", "KeyKind", "KeyParam", "ParamType", "AppLocalizations"};
    return names;
}

bool isIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::optional<json> readJson(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error(path.string(), "cannot be read");
        return std::nullopt;
    }
    try {
        return json::parse(in);
    } catch (const std::exception& e) {
        error(path.string(), std::string("is not valid JSON: ") + e.what());
        return std::nullopt;
    }
}

std::vector<KeyDef> readKeys(const fs::path& path) {
    std::vector<KeyDef> keys;
    const auto doc = readJson(path);
    if (!doc) return keys;
    const std::string file = path.filename().string();
    if (!doc->is_array()) {
        error(file, "must be a JSON array of keys");
        return keys;
    }
    std::set<std::string> seen;
    for (size_t i = 0; i < doc->size(); ++i) {
        const json& k = (*doc)[i];
        const std::string where = file + "[" + std::to_string(i) + "]";
        if (!k.is_object() || !k.contains("key") || !k["key"].is_string()) {
            error(where, "needs a \"key\" text");
            continue;
        }
        KeyDef def;
        def.name = k["key"].get<std::string>();
        const std::string at = file + ": key \"" + def.name + "\"";
        if (!isIdentifier(def.name) || reservedNames().count(def.name)) {
            error(at, "is not usable as an operation name");
            continue;
        }
        if (!seen.insert(def.name).second) {
            error(at, "appears twice");
            continue;
        }
        const std::string kind = k.value("kind", std::string());
        if (kind == "text") def.kind = Kind::Text;
        else if (kind == "message") def.kind = Kind::Message;
        else if (kind == "plural") def.kind = Kind::Plural;
        else {
            error(at, "kind must be text, message or plural, not \"" + kind + "\"");
            continue;
        }
        bool ok = true;
        std::set<std::string> paramNames;
        for (const json& p : k.value("params", json::array())) {
            Param param;
            param.name = p.is_object() ? p.value("name", std::string()) : std::string();
            const std::string type = p.is_object() ? p.value("type", std::string()) : std::string();
            if (!isIdentifier(param.name) || reservedNames().count(param.name)) {
                error(at, "has a parameter without a usable name");
                ok = false;
                continue;
            }
            if (!paramNames.insert(param.name).second) {
                error(at, "names parameter \"" + param.name + "\" twice");
                ok = false;
            }
            if (type != "int" && type != "text") {
                error(at, "parameter \"" + param.name + "\" must be of type int or text");
                ok = false;
            }
            param.isInt = type == "int";
            def.params.push_back(param);
        }
        if (def.kind == Kind::Text && !def.params.empty()) {
            error(at, "is a text and takes no parameters");
            ok = false;
        }
        if (def.kind == Kind::Message && def.params.empty()) {
            error(at, "is a message without parameters");
            ok = false;
        }
        if (def.kind == Kind::Plural) {
            const std::string plural = k.value("plural", std::string());
            if (def.params.size() != 1 || !def.params[0].isInt || def.params[0].name != plural) {
                error(at, "is a plural and takes exactly its integer count, named in \"plural\"");
                ok = false;
            }
        }
        if (ok) keys.push_back(std::move(def));
    }
    return keys;
}

// ---------------------------------------------------------------------------------------
// Texts: literal pieces and placeholders. "{name}" is a parameter, "{{" and "}}" are
// literal braces; anything else with a brace is refused.

struct Segment {
    bool isParam = false;
    std::string text;  // the literal (unescaped) or the parameter name
};
using Pieces = std::vector<Segment>;

std::optional<Pieces> parseText(const std::string& s, std::string& problem) {
    Pieces pieces;
    std::string literal;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '{' && i + 1 < s.size() && s[i + 1] == '{') {
            literal += '{';
            ++i;
        } else if (c == '}' && i + 1 < s.size() && s[i + 1] == '}') {
            literal += '}';
            ++i;
        } else if (c == '{') {
            const size_t close = s.find('}', i);
            const std::string name = close == std::string::npos ? std::string() : s.substr(i + 1, close - i - 1);
            if (!isIdentifier(name)) {
                problem = "has a brace that is neither a placeholder {name} nor an escape {{ or }}";
                return std::nullopt;
            }
            if (!literal.empty()) pieces.push_back({false, literal});
            literal.clear();
            pieces.push_back({true, name});
            i = close;
        } else if (c == '}') {
            problem = "has a lone \"}\" (write \"}}\" for a brace)";
            return std::nullopt;
        } else if (c == '\0') {
            problem = "contains a NUL character";
            return std::nullopt;
        } else {
            literal += c;
        }
    }
    if (!literal.empty()) pieces.push_back({false, literal});
    return pieces;
}

std::set<std::string> placeholders(const Pieces& pieces) {
    std::set<std::string> names;
    for (const Segment& s : pieces)
        if (s.isParam) names.insert(s.text);
    return names;
}

// ---------------------------------------------------------------------------------------
// Plural forms

constexpr std::array<const char*, 6> kForms = {"zero", "one", "two", "few", "many", "other"};
constexpr std::array<const char*, 6> kCategoryEnum = {"Zero", "One", "Two", "Few", "Many", "Other"};

int formIndex(const std::string& form) {
    for (size_t i = 0; i < kForms.size(); ++i)
        if (form == kForms[i]) return int(i);
    return -1;
}

// The forms a language's messages may define: its CLDR cardinal categories, plus zero
// and one, which every locale uses for the exact counts 0 and 1.
std::set<std::string> allowedForms(const std::string& language) {
    std::set<std::string> forms = {"zero", "one", "other"};
    if (language == "jv") return forms;  // Javanese: the single category other
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
    if (U_FAILURE(status)) return forms;
    std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    if (U_FAILURE(status)) return forms;
    while (const char* k = keywords->next(nullptr, status)) forms.insert(k);
    return forms;
}

// Whether a message's one form also shows for counts other than 1: the language's
// category one takes them (ru 21, fil 2; bn, fr and pt 0 when there is no zero form).
// Such a one form must show {count}, not a fixed 1.
bool oneFormServesOtherCounts(const std::string& language, bool hasZeroForm, bool hasTwoForm) {
    if (language == "jv") return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
    if (U_FAILURE(status)) return false;
    for (int32_t n = 0; n <= 1000; ++n) {
        if (n == 1 || (n == 0 && hasZeroForm) || (n == 2 && hasTwoForm)) continue;  // exact forms win
        if (rules->select(n) == icu::UnicodeString(u"one")) return true;
    }
    return false;
}

// A digit one standing alone in the literal text ("1 day", "১ দিন"), in any script.
bool showsFixedOne(const Pieces& pieces) {
    for (const Segment& s : pieces) {
        if (s.isParam) continue;
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(s.text);
        UChar32 before = 0;
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
            const UChar32 c = text.char32At(i);
            const int32_t next = text.moveIndex32(i, 1);
            const UChar32 after = next < text.length() ? text.char32At(next) : 0;
            if (u_charDigitValue(c) == 1 && !u_isdigit(before) && !u_isdigit(after)) return true;
            before = c;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// One locale's texts

struct Entry {
    Pieces text;                                 // text and message keys
    std::array<std::optional<Pieces>, 6> forms;  // plural keys, by category
};

struct LocaleTexts {
    bool present = false;
    std::map<std::string, Entry> entries;  // zh_SG may lack keys: they come from zh
};

std::string formsList(const std::set<std::string>& forms) {
    std::string out;
    for (const char* f : kForms)
        if (forms.count(f)) out += (out.empty() ? "" : ", ") + std::string(f);
    return out;
}

LocaleTexts readLocale(const fs::path& path, const LocaleDef& locale, const std::vector<KeyDef>& keys,
                       const LocaleTexts* english) {
    LocaleTexts texts;
    const auto doc = readJson(path);
    if (!doc) return texts;
    texts.present = true;
    const std::string file = path.filename().string();
    if (!doc->is_object()) {
        error(file, "must be a JSON object from key to text");
        return texts;
    }
    std::map<std::string, const KeyDef*> byName;
    for (const KeyDef& k : keys) byName[k.name] = &k;
    const std::set<std::string> allowed = allowedForms(locale.language);
    const bool inheritsMissing = std::string(locale.name) == "zh_SG";

    for (const auto& [name, value] : doc->items()) {
        const std::string at = file + ": key \"" + name + "\"";
        const auto it = byName.find(name);
        if (it == byName.end()) {
            error(at, "is not in keys.json");
            continue;
        }
        const KeyDef& key = *it->second;
        std::set<std::string> params;
        for (const Param& p : key.params) params.insert(p.name);
        Entry entry;
        bool ok = true;

        auto parse = [&](const json& v, const std::string& where, Pieces& out) {
            if (!v.is_string()) {
                error(where, "must be a text");
                return false;
            }
            std::string problem;
            auto pieces = parseText(v.get<std::string>(), problem);
            if (!pieces) {
                error(where, problem);
                return false;
            }
            for (const std::string& p : placeholders(*pieces))
                if (!params.count(p)) {
                    error(where, "has placeholder {" + p + "}, which is no parameter of the key");
                    return false;
                }
            out = std::move(*pieces);
            return true;
        };

        if (key.kind != Kind::Plural) {
            ok = parse(value, at, entry.text);
            if (ok && key.kind == Kind::Message && english) {
                // A translation shows exactly the parameters the English text shows (some
                // English texts state a value in words and leave its parameter out).
                const auto& en = english->entries.find(name);
                if (en != english->entries.end() && placeholders(entry.text) != placeholders(en->second.text)) {
                    std::string want;
                    for (const std::string& p : placeholders(en->second.text)) want += " {" + p + "}";
                    error(at, "must show the placeholders of the English text:" + (want.empty() ? " none" : want));
                    ok = false;
                }
            }
        } else if (!value.is_object()) {
            error(at, "is a plural: give an object of forms (zero, one, two, few, many, other)");
            ok = false;
        } else {
            std::set<std::string> given;
            for (const auto& [form, text] : value.items()) {
                const std::string where = at + " form \"" + form + "\"";
                const int index = formIndex(form);
                if (index < 0) {
                    error(where, "is no plural form");
                    ok = false;
                    continue;
                }
                if (!allowed.count(form)) {
                    error(where, std::string("is a form that ") + locale.name + " never takes (it may have: " +
                                     formsList(allowed) + ")");
                    ok = false;
                    continue;
                }
                Pieces pieces;
                if (!parse(text, where, pieces)) {
                    ok = false;
                    continue;
                }
                entry.forms[size_t(index)] = std::move(pieces);
                given.insert(form);
            }
            if (!given.count("other")) {
                error(at, "has no \"other\" form");
                ok = false;
            }
            if (entry.forms[1] && showsFixedOne(*entry.forms[1]) &&
                oneFormServesOtherCounts(locale.language, entry.forms[0].has_value(), entry.forms[2].has_value())) {
                error(at + " form \"one\"", std::string("shows a fixed 1, but ") + locale.name +
                                                 " also shows it for other counts: write {" + key.params[0].name + "}");
                ok = false;
            }
            if (english) {
                const auto& en = english->entries.find(name);
                if (en != english->entries.end() && en->second.forms[0] && (!given.count("zero") || !given.count("one"))) {
                    error(at, "needs zero and one forms, as the English message has a zero form");
                    ok = false;
                }
            }
        }
        if (ok) texts.entries[name] = std::move(entry);
    }
    if (!inheritsMissing)
        for (const KeyDef& k : keys)
            if (!doc->contains(k.name)) error(file, "lacks key \"" + k.name + "\"");
    return texts;
}

// ---------------------------------------------------------------------------------------
// C++ output

// A char16_t literal: printable ASCII as it is, everything else escaped, so the output
// does not depend on the compiler's idea of the source charset. A "?" after a "?" is
// escaped too: "??!" or "??)" in a text is a trigraph warning, and warnings stop the build.
std::string literal(const std::string& utf8) {
    std::string out = "u\"";
    char32_t previous = 0;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        int extra = 0;
        if (c < 0x80) cp = c;
        else if ((c >> 5) == 0x6) cp = c & 0x1F, extra = 1;
        else if ((c >> 4) == 0xE) cp = c & 0x0F, extra = 2;
        else cp = c & 0x07, extra = 3;
        for (int k = 1; k <= extra && i + size_t(k) < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        char buf[16];
        if (cp == '"' || cp == '\\' || (cp == '?' && previous == '?')) {
            out += '\\';
            out += char(cp);
        } else if (cp >= 0x20 && cp < 0x7F) {
            out += char(cp);
        } else if (cp < 0x80) {
            std::snprintf(buf, sizeof buf, "\\%03o", unsigned(cp));
            out += buf;
        } else if (cp < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(cp));
            out += buf;
        } else {
            std::snprintf(buf, sizeof buf, "\\U%08X", unsigned(cp));
            out += buf;
        }
        previous = cp;
    }
    return out + "\"";
}

std::string source(const Pieces& pieces) {
    std::string out;
    for (const Segment& s : pieces) out += s.isParam ? "{" + s.text + "}" : s.text;
    return out;
}

std::string signature(const KeyDef& key, const std::string& qualifiedName, const std::set<std::string>& used) {
    std::string out = "QString " + qualifiedName + "(";
    for (size_t i = 0; i < key.params.size(); ++i) {
        const Param& p = key.params[i];
        if (i) out += ", ";
        if (!used.empty() && !used.count(p.name)) out += "[[maybe_unused]] ";
        out += p.isInt ? "int " : "const QString& ";
        out += p.name;
    }
    return out + ") const";
}

std::string declarationSignature(const KeyDef& key) {
    return signature(key, key.name, {});
}

// The expression that yields one composed text.
std::string expression(const Pieces& pieces) {
    if (pieces.empty()) return "QString()";
    if (pieces.size() == 1 && !pieces[0].isParam) return "QStringLiteral(" + literal(pieces[0].text) + ")";
    std::string out = "composeMessage({";
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += ", ";
        out += pieces[i].isParam ? pieces[i].text : literal(pieces[i].text);
    }
    return out + "})";
}

// `rules` names the locale whose plural rules pick the form: the class's own, or English
// for a class that shows the English texts (the English one form says "1", which must not
// show for 21 under Russian rules).
std::string definition(const KeyDef& key, const Entry& entry, const std::string& cls, const std::string& rules) {
    std::set<std::string> used;
    std::ostringstream body;
    if (key.kind != Kind::Plural) {
        used = placeholders(entry.text);
        body << "    return " << expression(entry.text) << ";\n";
    } else {
        std::vector<size_t> defined;
        for (size_t i = 0; i < kForms.size(); ++i)
            if (entry.forms[i]) {
                defined.push_back(i);
                for (const std::string& p : placeholders(*entry.forms[i])) used.insert(p);
            }
        if (defined.size() == 1) {
            body << "    return " << expression(*entry.forms[5]) << ";\n";
        } else {
            used.insert(key.params[0].name);
            std::string set;
            for (size_t i : defined) set += (set.empty() ? "" : " | ") + std::string("PluralCategory::") + kCategoryEnum[i];
            body << "    switch (choosePluralForm(" << rules << ", " << key.params[0].name << ", " << set << ")) {\n";
            for (size_t i : defined) {
                if (i == 5) continue;
                body << "    case PluralCategory::" << kCategoryEnum[i] << ":\n";
                body << "        return " << expression(*entry.forms[i]) << ";\n";
            }
            body << "    default:\n        return " << expression(*entry.forms[5]) << ";\n    }\n";
        }
    }
    if (used.empty()) used.insert("");  // mark every parameter as possibly unused
    return signature(key, cls + "::" + key.name, used) + " {\n" + body.str() + "}\n";
}

// Writes only when the content changed, so one locale's edit rebuilds one file.
void writeFile(const fs::path& path, const std::string& content) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream current;
            current << in.rdbuf();
            if (current.str() == content) return;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) error(path.string(), "cannot be written");
}

const char* kBanner = "// Generated by nimbara-catalogue-gen from the catalogue's key and text files. Do not edit.\n";

std::string keyComment(const KeyDef& key, const Entry& en) {
    if (key.kind != Kind::Plural) return "    // " + literal(source(en.text)).substr(1) + "\n";
    std::string out = "    //";
    for (size_t i = 0; i < kForms.size(); ++i)
        if (en.forms[i]) out += std::string(" ") + kForms[i] + ": " + literal(source(*en.forms[i])).substr(1);
    return out + "\n";
}

void generate(const fs::path& out, const std::vector<KeyDef>& keys, const std::vector<LocaleTexts>& locales) {
    fs::create_directories(out);
    const LocaleTexts& english = locales[3];

    std::string decls = kBanner;
    for (const KeyDef& k : keys) {
        decls += keyComment(k, english.entries.at(k.name));
        decls += "    virtual " + declarationSignature(k) + " = 0;\n";
    }
    writeFile(out / "app_localizations_keys.inc", decls);

    for (size_t li = 0; li < kLocales.size(); ++li) {
        const LocaleDef& l = kLocales[li];
        const std::string cls = className(l);
        const bool isZh = std::string(l.name) == "zh";
        const bool isZhSg = std::string(l.name) == "zh_SG";
        // zh_SG overrides only what it translates; every other class answers every key,
        // in English where its locale has no text file yet.
        const LocaleTexts& texts = locales[li].present ? locales[li] : english;
        std::vector<const KeyDef*> own;
        for (const KeyDef& k : keys)
            if (!isZhSg || (locales[li].present && texts.entries.count(k.name))) own.push_back(&k);

        std::string h = std::string("#pragma once\n") + kBanner + "\n";
        h += isZhSg ? "#include \"app/catalogue/app_localizations_zh.h\"\n\n"
                    : "#include \"app/catalogue/app_localizations.h\"\n\n";
        h += "namespace nimbara {\n\n";
        h += "// The catalogue of locale \"" + std::string(l.name) + "\".\n";
        h += "class " + cls + (isZh ? "" : " final") + " : public " + (isZhSg ? "AppLocalizationsZh" : "AppLocalizations") +
             " {\npublic:\n    " + cls + "();\n\n";
        for (const KeyDef* k : own) h += "    " + declarationSignature(*k) + " override;\n";
        if (isZh) h += "\nprotected:\n    explicit " + cls + "(QString localeName);\n";
        h += "};\n\n}  // namespace nimbara\n";
        writeFile(out / headerName(l), h);

        std::string c = kBanner;
        c += "#include \"app/catalogue/" + headerName(l) + "\"\n\n";
        c += "#include \"app/catalogue/message_segment.h\"\n#include \"app/catalogue/plural_category.h\"\n\n";
        c += "namespace nimbara {\n\n";
        if (isZh) {
            c += cls + "::" + cls + "() : " + cls + "(QStringLiteral(\"zh\")) {}\n\n";
            c += cls + "::" + cls + "(QString localeName) : AppLocalizations(std::move(localeName)) {}\n\n";
        } else if (isZhSg) {
            c += cls + "::" + cls + "() : AppLocalizationsZh(QStringLiteral(\"zh_SG\")) {}\n\n";
        } else {
            c += cls + "::" + cls + "() : AppLocalizations(QStringLiteral(\"" + l.name + "\")) {}\n\n";
        }
        const std::string rules = locales[li].present ? "localeName()" : "u\"en\"";
        for (const KeyDef* k : own) c += definition(*k, texts.entries.at(k->name), cls, rules) + "\n";
        c += "}  // namespace nimbara\n";
        writeFile(out / sourceName(l), c);
    }

    // Key table: metadata, by-name dispatch and a name index.
    std::string t = kBanner;
    t += "#include \"app/catalogue/app_localizations.h\"\n\n#include <algorithm>\n#include <cstdint>\n\n";
    t += "namespace nimbara {\n\nnamespace {\n\n";
    t += "using Kind = AppLocalizations::KeyKind;\nusing Type = AppLocalizations::ParamType;\n\n";
    for (const KeyDef& k : keys) {
        if (k.params.empty()) continue;
        t += "constexpr AppLocalizations::KeyParam kParams_" + k.name + "[] = {";
        for (size_t i = 0; i < k.params.size(); ++i)
            t += std::string(i ? ", " : "") + "{u\"" + k.params[i].name + "\", " +
                 (k.params[i].isInt ? "Type::Int" : "Type::Text") + "}";
        t += "};\n";
    }
    t += "\nconst AppLocalizations::Key kKeys[] = {\n";
    for (const KeyDef& k : keys) {
        const char* kind = k.kind == Kind::Text ? "Kind::Text" : k.kind == Kind::Message ? "Kind::Message" : "Kind::Plural";
        std::string call = "c." + k.name + "(";
        for (size_t i = 0; i < k.params.size(); ++i)
            call += std::string(i ? ", " : "") + "a[" + std::to_string(i) + "]." + (k.params[i].isInt ? "toInt()" : "toString()");
        call += ")";
        t += "    {u\"" + k.name + "\", " + kind + ", " + (k.params.empty() ? "{}" : "kParams_" + k.name) +
             ", [](const AppLocalizations& c, [[maybe_unused]] const QVariantList& a) { return " + call + "; }},\n";
    }
    t += "};\n\n";
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].name < keys[b].name; });
    t += "constexpr std::uint16_t kByName[] = {";
    for (size_t i = 0; i < order.size(); ++i) t += (i % 16 ? " " : "\n    ") + std::to_string(order[i]) + ",";
    t += "\n};\n\n}  // namespace\n\n";
    t += "std::span<const AppLocalizations::Key> AppLocalizations::keys() {\n    return kKeys;\n}\n\n";
    t += "const AppLocalizations::Key* AppLocalizations::findKey(QStringView name) {\n"
         "    const auto* it = std::lower_bound(std::begin(kByName), std::end(kByName), name,\n"
         "                                      [](std::uint16_t i, QStringView n) { return kKeys[i].name < n; });\n"
         "    return it != std::end(kByName) && kKeys[*it].name == name ? &kKeys[*it] : nullptr;\n}\n\n";
    t += "}  // namespace nimbara\n";
    writeFile(out / "app_localizations_keys.cpp", t);
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Each locale's long date as ICU writes it with ASCII digits: its pattern, calendar and
// month names. A locale whose calendar the app cannot count in is left out: it asks ICU.
void generateDates(const fs::path& out) {
    std::string t = "// Generated by nimbara-catalogue-gen from ICU's long date of each catalogue locale. Do not edit.\n";
    t += "constexpr LongDate kLongDates[] = {\n";
    for (const LocaleDef& l : kLocales) {
        const std::string tag = std::string(l.name) + "@numbers=latn";
        const std::unique_ptr<icu::DateFormat> format(
            icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icu::Locale(tag.c_str())));
        const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format.get());
        if (!simple || !simple->getDateFormatSymbols()) {
            std::cout << "catalogue: ICU has no long date for " << l.name << " (it asks ICU at run time)\n";
            continue;
        }
        const std::string calendar = simple->getCalendar()->getType();
        if (calendar != "gregorian" && calendar != "buddhist" && calendar != "persian") {
            std::cout << "catalogue: the " << calendar << " calendar of " << l.name << " is ICU's alone\n";
            continue;
        }
        int32_t count = 0;
        const icu::UnicodeString* months =
            simple->getDateFormatSymbols()->getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
        if (count != 12) continue;
        icu::UnicodeString pattern;
        simple->toPattern(pattern);
        t += std::string("    {u\"") + l.name + "\", Calendar::" + calendar + ", " + literal(utf8(pattern)) + ",\n     {";
        for (int32_t m = 0; m < count; ++m) t += (m ? ", " : "") + literal(utf8(months[m]));
        t += "}},\n";
    }
    t += "};\n";
    writeFile(out / "app_localizations_dates.inc", t);
}

// Each language's cardinal category of a count as ICU selects it, as a table: the categories
// of 0 to 199, and from 200 on that of 100 + count % 100, or of a count of whole millions.
// The table is held against ICU for every count up to 2,000, every thousand (and the count
// after it) up to a million, every million and the last counts of int; a language it does
// not fit is left out (it asks ICU at run time).
void generatePlurals(const fs::path& out) {
    constexpr int kSmall = 200;
    const auto index = [](const icu::UnicodeString& keyword) {
        for (int i = 0; i < int(kForms.size()); ++i)
            if (keyword == icu::UnicodeString(kForms[i], -1, US_INV)) return i;
        return -1;
    };
    std::string t = "// Generated by nimbara-catalogue-gen from ICU's plural rules of each catalogue language. Do not edit.\n";
    t += "constexpr PluralTable kPluralTables[] = {\n";
    std::set<std::string> done;
    for (const LocaleDef& l : kLocales) {
        if (!done.insert(l.language).second) continue;
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(l.language), status));
        if (U_FAILURE(status) || !rules) continue;
        const auto category = [&](int32_t n) { return index(rules->select(n)); };
        std::vector<int> small(kSmall);
        for (int n = 0; n < kSmall; ++n) small[size_t(n)] = category(n);
        const int millions = category(1000000);
        const auto fits = [&](int32_t n) {
            const int expected = n < kSmall ? small[size_t(n)] : n % 1000000 == 0 ? millions : small[size_t(100 + n % 100)];
            return expected >= 0 && category(n) == expected;
        };
        bool ok = true;
        for (int32_t n = 0; ok && n < 2000; ++n) ok = fits(n);
        for (int32_t n = 0; ok && n < 1000000; n += 1000) ok = fits(n) && fits(n + 1);
        for (int64_t n = 0; ok && n <= INT32_MAX; n += 1000000) ok = fits(int32_t(n)) && fits(int32_t(n + 1));
        for (int64_t n = int64_t(INT32_MAX) - 300; ok && n <= INT32_MAX; ++n) ok = fits(int32_t(n));
        if (!ok) {
            std::cout << "catalogue: the plural rules of " << l.language << " are ICU's alone\n";
            continue;
        }
        t += std::string("    {u\"") + l.language + "\", " + std::to_string(millions) + ",\n     {";
        for (int n = 0; n < kSmall; ++n) t += (n ? (n % 50 ? ", " : ",\n      ") : "") + std::to_string(small[size_t(n)]);
        t += "}},\n";
    }
    t += "};\n";
    writeFile(out / "app_localizations_plurals.inc", t);
}

int usage() {
    std::cerr << "usage: nimbara-catalogue-gen --texts DIR [--out DIR]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> textsDir;
    std::optional<fs::path> outDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--texts" && i + 1 < argc) textsDir = argv[++i];
        else if (arg == "--out" && i + 1 < argc) outDir = argv[++i];
        else return usage();
    }
    if (!textsDir) return usage();

    const std::vector<KeyDef> keys = readKeys(*textsDir / "keys.json");

    // Every *.json must be the key file or a catalogue locale.
    std::set<std::string> known = {"keys.json"};
    for (const LocaleDef& l : kLocales) known.insert(std::string(l.name) + ".json");
    if (fs::is_directory(*textsDir))
        for (const auto& f : fs::directory_iterator(*textsDir))
            if (f.path().extension() == ".json" && !known.count(f.path().filename().string()))
                error(f.path().filename().string(), "names no catalogue locale (file names are the locale names, "
                                                    "such as en.json, pt.json, zh_SG.json)");

    std::vector<LocaleTexts> locales(kLocales.size());
    const fs::path enPath = *textsDir / "en.json";
    if (!fs::exists(enPath)) error("en.json", "is missing: English is the base every locale falls back to");
    else locales[3] = readLocale(enPath, kLocales[3], keys, nullptr);

    std::vector<std::string> untranslated;
    bool zhSgInherits = false;
    for (size_t i = 0; i < kLocales.size(); ++i) {
        if (i == 3) continue;
        const fs::path path = *textsDir / (std::string(kLocales[i].name) + ".json");
        if (fs::exists(path)) locales[i] = readLocale(path, kLocales[i], keys, &locales[3]);
        else if (std::string(kLocales[i].name) == "zh_SG") zhSgInherits = true;
        else untranslated.push_back(kLocales[i].name);
    }

    if (!g_errors.empty()) {
        for (const std::string& e : g_errors) std::cerr << "catalogue: " << e << "\n";
        std::cerr << "catalogue: " << g_errors.size() << " error(s) in " << textsDir->string() << "\n";
        return 1;
    }
    if (!untranslated.empty()) {
        std::string list;
        for (const std::string& l : untranslated) list += " " + l;
        std::cout << "catalogue: no texts yet for" << list
                  << (untranslated.size() == 1 ? " (it shows" : " (they show") << " the English texts)\n";
    }
    if (zhSgInherits) std::cout << "catalogue: no texts yet for zh_SG (it shows the texts of zh)\n";
    if (outDir) {
        generate(*outDir, keys, locales);
        generateDates(*outDir);
        generatePlurals(*outDir);
        if (!g_errors.empty()) {
            for (const std::string& e : g_errors) std::cerr << "catalogue: " << e << "\n";
            return 1;
        }
    }
    return 0;
}
