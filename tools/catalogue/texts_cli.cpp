// nimbara-texts: look at the text catalogue from a shell.
//
//   nimbara-texts text LOCALE KEY [ARG...]   the key's text in the locale's catalogue
//   nimbara-texts resolve LOCALE             the catalogue class that serves the locale
//   nimbara-texts country VALUE [LANGUAGE]   code, flag and localised name of a country
//   nimbara-texts keys                       every key with its kind and parameters
//
// LOCALE and LANGUAGE are codes such as en, zh_SG, zh-Hant-HK, pt_BR.

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/country_names.h"
#include "app/catalogue/unsupported_locale_error.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

using namespace nimbara;

namespace {

// Encodes as UTF-8 regardless of the shell's locale, and passes the byte count explicitly, so the
// length does not depend on a terminating null.
void print(const QString& line, FILE* to = stdout) {
    const QByteArray utf8 = (line + u'\n').toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), to);
}

// Returns the exit status as well, so callers can write "return usage()". 2 marks a malformed
// command line, 1 a well-formed request that failed.
int usage() {
    print(QStringLiteral("usage: nimbara-texts text LOCALE KEY [ARG...]\n"
                         "       nimbara-texts resolve LOCALE\n"
                         "       nimbara-texts country VALUE [LANGUAGE]\n"
                         "       nimbara-texts keys"),
          stderr);
    return 2;
}

// typeid on a reference to a polymorphic object gives its dynamic type, so this names the concrete
// catalogue behind the base reference.
QString className(const AppLocalizations& catalogue) {
    int status = 0;
    const char* mangled = typeid(catalogue).name();
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. If it
    // fails, the mangled name is used instead.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    QString text = QString::fromLatin1(status == 0 && name ? name.get() : mangled);
    // 9 is the length of "nimbara::", so both must change together.
    return text.startsWith(u"nimbara::") ? text.mid(9) : text;
}

QString describe(const AppLocalizations::Key& key) {
    // Indexed by the numeric value of key.kind, so the order must follow that enum, and a new kind
    // needs an entry here to keep the index in range.
    static const char* kinds[] = {"text", "message", "plural"};
    QStringList params;
    for (const auto& p : key.params)
        params << p.name.toString() + u':' + QLatin1String(p.type == AppLocalizations::ParamType::Int ? "int" : "text");
    // Tab-separated fields: an Int parameter named n gives "n:int". Without parameters the line
    // ends after the kind, with no trailing tab.
    return key.name.toString() + u'\t' + QLatin1String(kinds[int(key.kind)]) +
           (params.isEmpty() ? QString() : u'\t' + params.join(u", "));
}

int text(const QStringList& args) {
    if (args.size() < 2) return usage();
    // Looked up before the catalogue is created, so an unknown key is reported even if the locale
    // is unsupported too.
    const AppLocalizations::Key* key = AppLocalizations::findKey(args[1]);
    if (!key) {
        print(QStringLiteral("no key \"%1\"").arg(args[1]), stderr);
        return 1;
    }
    const std::unique_ptr<AppLocalizations> catalogue = localizationsForLocale(LocaleId::fromTag(args[0]));
    QVariantList values;
    // Arguments start at index 2, after locale and key. Each is passed as a string, even for an
    // int parameter.
    for (qsizetype i = 2; i < args.size(); ++i) values << args[i];
    const std::optional<QString> result = catalogue->byName(args[1], values);
    // Only a missing result counts as a misfit; an empty text is still printed as a blank line.
    if (!result) {
        print(QStringLiteral("the arguments do not fit: %1").arg(describe(*key)), stderr);
        return 1;
    }
    print(*result);
    return 0;
}

int resolve(const QStringList& args) {
    if (args.size() != 1) return usage();
    const LocaleId locale = LocaleId::fromTag(args[0]);
    const std::unique_ptr<AppLocalizations> catalogue = localizationsForLocale(locale);
    // The multi-argument arg() substitutes in one pass, so a "%1" inside a value is left alone.
    print(QStringLiteral("%1 -> %2 (localeName %3)").arg(locale.name(), className(*catalogue), catalogue->localeName()));
    return 0;
}

int country(const QStringList& args) {
    if (args.isEmpty() || args.size() > 2) return usage();
    const QString language = args.size() == 2 ? args[1] : QStringLiteral("en");
    print(QStringLiteral("%1\t%2\t%3").arg(countryCodeFor(args[0]), countryFlag(args[0]),
                                           localizedCountryName(args[0], language)));
    return 0;
}

int keys() {
    for (const AppLocalizations::Key& key : AppLocalizations::keys()) print(describe(key));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();
    // The commands let UnsupportedLocaleError propagate to here, where it becomes a message on
    // stderr and status 1.
    try {
        if (command == u"text") return text(args);
        if (command == u"resolve") return resolve(args);
        if (command == u"country") return country(args);
        // keys() takes no list to check, so extra arguments are rejected here and fall through to
        // usage().
        if (command == u"keys" && args.isEmpty()) return keys();
    } catch (const UnsupportedLocaleError& e) {
        print(e.text(), stderr);
        return 1;
    }
    return usage();
}
