/*
 * Picks what stands between two texts from the catalogue's locale name alone. Names are compared
 * whole, so a regional name counts only where it is listed, as "zh_SG" is beside "zh"; any other
 * takes the function's last return.
 */
#include "app/catalogue/text_joins.h"

#include "app/catalogue/app_localizations.h"

#include <QStringList>

namespace nimbara {

namespace {

bool writesWithoutBlanks(QStringView locale) {
    return locale == u"ja" || locale == u"th" || locale == u"zh" || locale == u"zh_SG";
}

}  // namespace

TextJoins::ListSpacing TextJoins::listSpacing(const AppLocalizations& texts) {
    const QString& locale = texts.localeName();
    const QString blank = QStringLiteral(" ");
    // The empty braces give three null strings, so the line is joined with nothing between its
    // parts.
    if (writesWithoutBlanks(locale)) return {};
    if (locale == u"km") return {QString(), blank, QString()};
    if (locale == u"my") return {blank, QString(), blank};
    return {blank, blank, blank};
}

QString TextJoins::statusWithLabel(const AppLocalizations& texts, const QString& status, const QString& label) {
    const QString& locale = texts.localeName();
    static const QStringList statusBeforeNoun{
        QStringLiteral("bn"), QStringLiteral("en"), QStringLiteral("hi"), QStringLiteral("ko"), QStringLiteral("ru"),
        QStringLiteral("ta"), QStringLiteral("te"), QStringLiteral("tr"), QStringLiteral("ur")};
    // Thai is absent here although it is written without blanks: it falls through to the
    // separator.
    if (locale == u"ja" || locale == u"zh" || locale == u"zh_SG") return status + label;
    if (statusBeforeNoun.contains(locale)) return status + u' ' + label;
    return status + QStringLiteral(" · ") + label;
}

}  // namespace nimbara
