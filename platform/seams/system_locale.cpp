/*
 * Works out the user's language and clock style from the POSIX locale variables. Each query walks
 * its own list of variables, takes the first non-empty one and passes the raw text to a static
 * parser, which also decides the answer when none is set. Nothing is cached, so each call reads
 * the environment again.
 */
#include "platform/seams/system_locale.h"

#include <QByteArray>
#include <QLocale>

namespace nimbara {

namespace {
class PosixSystemLocale final : public SystemLocale {
public:
    QString localeCode() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const QByteArray value = qgetenv(name);
            // A variable set to an empty string counts as unset, so the search goes on to the next
            // name.
            if (!value.isEmpty()) return codeFromPosixLocale(QString::fromLocal8Bit(value));
        }
        return codeFromPosixLocale({});
    }
    bool uses24HourClock() override {
        for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
            const QByteArray value = qgetenv(name);
            if (!value.isEmpty()) return uses24HourClockIn(QString::fromLocal8Bit(value));
        }
        return uses24HourClockIn({});
    }
};
}  // namespace

std::shared_ptr<SystemLocale> SystemLocale::createDefault() { return std::make_shared<PosixSystemLocale>(); }

QString SystemLocale::codeFromPosixLocale(const QString& value) {
    QString code = value.trimmed();
    // The codeset and the modifier go ("de_DE.UTF-8@euro" gives "de_DE").
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i] == u'.' || code[i] == u'@') {
            code.truncate(i);
            break;
        }
    }
    // Accepts the dashed spelling as well: "pt-BR" becomes "pt_BR".
    code.replace(u'-', u'_');
    if (code.isEmpty() || code == QLatin1String("C") || code == QLatin1String("POSIX")) return QStringLiteral("en_US");
    return code;
}

bool SystemLocale::uses24HourClockIn(const QString& value) {
    QString name = value.trimmed();
    if (const qsizetype cut = name.indexOf(u'.'); cut >= 0) name.truncate(cut);
    if (const qsizetype cut = name.indexOf(u'@'); cut >= 0) name.truncate(cut);
    // Must come before the QLocale lookup: codeFromPosixLocale turns "C" into "en_US", whose short
    // time format has an AM/PM marker. "C.UTF-8" is cut to "C" above and ends here too.
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) return true;
    const QString format = QLocale(codeFromPosixLocale(value)).timeFormat(QLocale::ShortFormat);
    // Text between single quotes in a Qt time format is literal, so an "a" in there is no marker.
    // "h:mm AP" stops at the "A" and gives false; "HH:mm" runs to the end and gives true.
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') quoted = !quoted;
        else if (!quoted && (c == u'a' || c == u'A')) return false;
    }
    return true;
}

}  // namespace nimbara
