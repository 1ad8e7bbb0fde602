#include "app/catalogue/text_joins.h"

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace nimbara {
namespace {

// The membership title of the shop's card is the status word and the label; which of a
// blank, nothing or a middle dot stands between them is the composition's, so no locale's
// label may bring a separator of its own ("· Mitgliedschaft" once did, in some locales only).
TEST(TextJoinsTest, StatusAndLabelAreJoinedByTheComposition) {
    struct Case {
        const char16_t* tag;
        const char16_t* title;
    } cases[] = {
        {u"en", u"Active Membership"},       {u"ru", u"Активная подписка"},
        {u"de", u"Aktiv · Mitgliedschaft"},  {u"vi", u"Đang hoạt động · Hội viên"},
        {u"ja", u"有効メンバーシップ"},      {u"zh_SG", u"生效中会员"},
    };
    for (const Case& c : cases) {
        const auto texts = localizationsForLocale(LocaleId::fromTag(QString::fromUtf16(c.tag)));
        EXPECT_EQ(TextJoins::statusWithLabel(*texts, texts->membershipStatusActive(), texts->membershipLabel())
                      .toStdString(),
                  QString::fromUtf16(c.title).toStdString());
    }

    for (QStringView code : supportedLanguageCodes()) {
        const auto texts = localizationsForLocale(LocaleId(code));
        const QString label = texts->membershipLabel();
        ASSERT_FALSE(label.isEmpty());
        EXPECT_TRUE(label.front().isLetter()) << code.toString().toStdString() << ": \"" << label.toStdString() << "\"";
    }
}

}  // namespace
}  // namespace nimbara
