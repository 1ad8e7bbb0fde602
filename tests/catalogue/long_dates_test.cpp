#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/catalogue/long_dates.h"

#include <QDate>
#include <QString>

#include <gtest/gtest.h>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

namespace nimbara {
namespace {

// What ICU writes for the day, as the account page used to ask it.
class IcuLongDate {
public:
    explicit IcuLongDate(const QString& localeName) {
        const std::string tag = localeName.toStdString() + "@numbers=latn";
        format_.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icu::Locale(tag.c_str())));
        if (format_) format_->setTimeZone(*icu::TimeZone::getGMT());
    }
    QString operator()(QDate day) const {
        icu::UnicodeString text;
        format_->format(static_cast<UDate>(day.startOfDay(Qt::UTC).toMSecsSinceEpoch()), text);
        return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
    }

private:
    std::unique_ptr<icu::DateFormat> format_;
};

std::vector<QString> catalogueLocales() {
    std::vector<QString> names;
    for (QStringView code : supportedLanguageCodes()) names.push_back(localizationsForLocale(LocaleId::fromTag(code))->localeName());
    names.push_back(localizationsForLocale(LocaleId::fromTag(u"zh_SG"))->localeName());
    return names;
}

// Every catalogue locale is written from the tables, as ICU writes it: two whole years (a
// leap year among them), the ends of the years the tables serve, and for the Persian
// calendar the turn of every year from 1900 to 2999, where its leap days fall.
TEST(LongDates, EveryCatalogueLocaleAsIcuWritesIt) {
    const std::vector<QString> locales = catalogueLocales();
    ASSERT_EQ(locales.size(), 27u);
    std::vector<QDate> days;
    for (QDate d(2024, 1, 1); d.year() < 2026; d = d.addDays(1)) days.push_back(d);
    for (int year : {1900, 1999, 2000, 2100, 2999}) {
        days.push_back(QDate(year, 1, 1));
        days.push_back(QDate(year, 12, 31));
    }
    for (const QString& locale : locales) {
        const IcuLongDate icu(locale);
        std::vector<QDate> checked = days;
        if (locale == u"fa")
            for (int year = 1900; year <= 2999; ++year)
                for (int day = 18; day <= 23; ++day) checked.push_back(QDate(year, 3, day));
        int wrong = 0;
        for (QDate day : checked) {
            const std::optional<QString> shown = LongDates::of(locale, day);
            ASSERT_TRUE(shown) << locale.toStdString() << " " << day.toString(Qt::ISODate).toStdString();
            if (*shown == icu(day)) continue;
            ADD_FAILURE() << locale.toStdString() << " " << day.toString(Qt::ISODate).toStdString() << ": "
                          << shown->toStdString() << " where ICU writes " << icu(day).toStdString();
            if (++wrong == 5) break;
        }
    }
}

TEST(LongDates, LeavesToIcuWhatTheTablesDoNotServe) {
    EXPECT_FALSE(LongDates::of(u"nl", QDate(2026, 1, 2)));  // no catalogue locale
    EXPECT_FALSE(LongDates::of(u"en", QDate(1899, 12, 31)));
    EXPECT_FALSE(LongDates::of(u"en", QDate(3000, 1, 1)));
    EXPECT_FALSE(LongDates::of(u"en", QDate()));
    EXPECT_EQ(LongDates::of(u"en", QDate(2026, 1, 2)), QStringLiteral("January 2, 2026"));
    EXPECT_EQ(LongDates::of(u"es", QDate(2026, 1, 2)), QStringLiteral("2 de enero de 2026"));  // quoted words
}

}  // namespace
}  // namespace nimbara
