/*
 * Turns the country value the service sends into a code, a flag or a localised name. The flag and
 * the name both start from countryCodeFor, so they agree on the code whichever spelling came in.
 * The name is then read from the region table picked by the language tag, with the English table
 * as fallback. The only state is the name map, built on first use and not changed afterwards.
 */
#include "app/catalogue/country_names.h"

#include "app/catalogue/region_name_table.h"
#include "app/catalogue/cldr/region_name_data.h"

#include <QHash>

namespace nimbara {

namespace {

// Upper-case English name -> code: the English names of the ISO codes plus the names
// the service is known to send that CLDR spells otherwise.
const QHash<QString, QString>& countryNameMap() {
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        const RegionNameTable& english = RegionNameTable::english();
        for (const std::u16string_view code : region_data::kCodes) {
            const QStringView c(code.data(), qsizetype(code.size()));
            if (!RegionNameTable::isIsoCode(c)) continue;
            if (const auto entry = english.lookup(c)) m.insert(entry->name.toString().toUpper(), c.toString());
        }
        const std::pair<const char16_t*, const char16_t*> further[] = {
            {u"GREAT BRITAIN", u"GB"}, {u"UNITED STATES OF AMERICA", u"US"}, {u"KOREA", u"KR"},
            {u"UAE", u"AE"},           {u"CZECH REPUBLIC", u"CZ"},           {u"TURKEY", u"TR"},
            {u"HONG KONG", u"HK"},
        };
        // Inserted last, so these codes win when a name is already a key.
        for (const auto& [name, code] : further) m.insert(QString::fromUtf16(name), QString::fromUtf16(code));
        return m;
    }();
    return map;
}

bool isAsciiUpperPair(const QString& code) {
    return code.size() == 2 && code[0] >= u'A' && code[0] <= u'Z' && code[1] >= u'A' && code[1] <= u'Z';
}

// Case and underscores are folded first: "zh_SG" becomes "zh-sg" and is Simplified. "zh-Hant-SG"
// passes none of the tests, as its region follows the script, and is Traditional.
const RegionNameTable& tableForTag(QStringView languageTag) {
    const QString tag = languageTag.trimmed().toString().replace(u'_', u'-').toLower();
    const QString language = tag.section(u'-', 0, 0);
    if (language == u"zh") {
        const bool simplified = tag.contains(u"hans") || tag == u"zh-sg" || tag == u"zh-cn" || tag == u"zh-my" ||
                                tag.startsWith(u"zh-sg-") || tag.startsWith(u"zh-cn-") || tag.startsWith(u"zh-my-");
        return simplified ? RegionNameTable::simplifiedChinese() : RegionNameTable::traditionalChinese();
    }
    const RegionNameTable* table = RegionNameTable::forLanguage(language);
    return table ? *table : RegionNameTable::english();
}

// The result keeps pointing at the view's characters, so pass only views into the region tables; a
// view of a temporary would dangle.
QString staticText(QStringView view) {
    // The tables are static: no copy.
    return QString::fromRawData(view.data(), view.size());
}

}  // namespace

QString countryCodeFor(QStringView value) {
    const QString key = value.trimmed().toString().toUpper();
    if (key == u"UK") return QStringLiteral("GB");
    const auto& map = countryNameMap();
    const auto it = map.constFind(key);
    return it != map.constEnd() ? *it : key;
}

QString countryFlag(QStringView value) {
    const QString code = countryCodeFor(value);
    if (!isAsciiUpperPair(code)) return QStringLiteral(u"\U0001F3F3\uFE0F");
    QString flag;
    flag.reserve(4);
    for (const QChar letter : code) {
        // The offset takes A (65) to 127462, U+1F1E6, so DE gives U+1F1E9 U+1F1EA. Both lie above
        // U+FFFF and need a surrogate pair, hence the four units reserved.
        const char32_t symbol = char32_t(letter.unicode()) + 127397;
        flag.append(QChar::highSurrogate(symbol));
        flag.append(QChar::lowSurrogate(symbol));
    }
    return flag;
}

QString localizedCountryName(const QString& value, QStringView languageTag) {
    const QString code = countryCodeFor(value);
    if (!RegionNameTable::isIsoCode(code)) return value;

    const RegionNameTable& table = tableForTag(languageTag);
    const RegionNameTable& english = RegionNameTable::english();
    const auto entry = table.lookup(code);

    if (code == u"HK" || code == u"MO") {
        QStringView shortName = entry ? entry->shortName : QStringView();
        // A missing short name is taken from English before the table's own full name is tried, so
        // the short form wins over the language here.
        if (shortName.isNull())
            if (const auto en = english.lookup(code)) shortName = en->shortName;
        if (!shortName.isEmpty()) return staticText(shortName);
    }
    if (entry) return staticText(entry->name);
    if (const auto en = english.lookup(code)) return staticText(en->name);
    return value;
}

}  // namespace nimbara
