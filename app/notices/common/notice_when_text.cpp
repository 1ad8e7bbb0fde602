/*
 * Formats a notice's creation time as a short local date and time. The date follows the locale's
 * own short format, while the time format is rewritten first when the system wants a 24-hour
 * clock.
 */
#include "app/notices/common/notice_when_text.h"

#include "app/catalogue/app_localizations.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/system_locale.h"

#include <QLocale>

namespace nimbara {

namespace {

// The locale's short time format on a 24-hour clock: its AM/PM marker and the blank
// beside it go, and the hour is written with two digits from 00 to 23.
QString twentyFourHourFormat(const QString& format) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') quoted = !quoted;
        if (quoted || c == u'\'') {
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        if (c == u'a' || c == u'A') {
            if (i + 1 < format.size() && (format[i + 1] == u'p' || format[i + 1] == u'P')) run = 2;
            out = out.trimmed();
        } else if (c == u'h') {
            out += QStringLiteral("HH");
        } else if (!(c.isSpace() && out.isEmpty())) {
            out += QString(run, c);
        }
        i += run;
    }
    return out.trimmed();
}

}  // namespace

QString noticeWhenText(const QDateTime& created, const AppLocalizations* catalogue) {
    const QLocale locale = catalogue ? QLocale(catalogue->localeName()) : QLocale();
    // Date and time come from the same converted value, so 23:30 UTC at two hours ahead shows as
    // 01:30 on the next day.
    const QDateTime local = created.toLocalTime();
    const QString time = plugin<SystemLocale>().uses24HourClock()
                             ? locale.toString(local.time(), twentyFourHourFormat(locale.timeFormat(QLocale::ShortFormat)))
                             : locale.toString(local.time(), QLocale::ShortFormat);
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(" · ") + time;
}

}  // namespace nimbara
