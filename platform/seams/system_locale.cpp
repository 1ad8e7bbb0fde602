#include "platform/seams/system_locale.h"

#include <QByteArray>

namespace nimbara {

namespace {
class PosixSystemLocale final : public SystemLocale {
public:
    QString localeCode() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const QByteArray value = qgetenv(name);
            if (!value.isEmpty()) return codeFromPosixLocale(QString::fromLocal8Bit(value));
        }
        return codeFromPosixLocale({});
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
    code.replace(u'-', u'_');
    if (code.isEmpty() || code == QLatin1String("C") || code == QLatin1String("POSIX")) return QStringLiteral("en_US");
    return code;
}

}  // namespace nimbara
