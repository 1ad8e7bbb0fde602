#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/ui/theme/locale_fonts.h"

#include <QChar>
#include <QFont>
#include <QGlyphRun>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QVariant>
#include <QVariantList>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace nimbara {
namespace {

// A right-to-left reader takes the Latin words and numbers of a sentence from right to left
// in the order they are written. Qt's bidi algorithm keeps that order only while Arabic
// letters or marks stand between them: a list of codes and names joined by Arabic commas
// ("004 (HSBC)، 024 (Hang Seng)") becomes one left-to-right run, shown first item last. Every
// paragraph of the right-to-left catalogues is laid out right to left, as the app's labels
// lay it out, and the Latin and number items must stand from right to left in their logical
// order.

// One Latin or number item of a paragraph: [from, to) in logical order.
struct Item {
    int from = 0;
    int to = 0;
    bool latin = false;  // has a Latin letter; else digits only
};

bool isWordChar(QChar c) {
    const QChar::Direction d = c.direction();
    return d == QChar::DirL || d == QChar::DirEN || d == QChar::DirAN;
}

bool isRightToLeft(QChar c) {
    const QChar::Direction d = c.direction();
    return d == QChar::DirR || d == QChar::DirAL;
}

// A word is a run of letters of strong left-to-right direction and digits, with the
// punctuation inside it ("e.g.", "A–Z", "5G/50G", "help@example.com"). Latin words that only
// blanks separate are one item ("Hang Seng", "WeChat Pay"); a number is an item of its own,
// and so is anything that other punctuation or right-to-left text separates.
std::vector<Item> latinAndNumberItems(const QString& paragraph) {
    std::vector<Item> words;
    const int n = int(paragraph.size());
    for (int i = 0; i < n;) {
        if (!isWordChar(paragraph[i])) {
            ++i;
            continue;
        }
        Item word{i, i, false};
        int j = i;
        while (j < n) {
            const QChar c = paragraph[j];
            if (isWordChar(c)) {
                word.latin = word.latin || c.direction() == QChar::DirL;
                word.to = ++j;
                continue;
            }
            // Glue: punctuation between two word characters with no blank or
            // right-to-left letter in between.
            int k = j;
            while (k < n && !isWordChar(paragraph[k]) && !paragraph[k].isSpace() && !isRightToLeft(paragraph[k]) &&
                   paragraph[k].direction() != QChar::DirB)
                ++k;
            if (k < n && k > j && isWordChar(paragraph[k])) {
                j = k;
                continue;
            }
            break;
        }
        words.push_back(word);
        i = std::max(j, word.to);
    }

    std::vector<Item> items;
    for (const Item& word : words) {
        if (!items.empty() && items.back().latin && word.latin) {
            bool blanksOnly = true;
            for (int k = items.back().to; k < word.from; ++k) blanksOnly = blanksOnly && paragraph[k].isSpace();
            if (blanksOnly) {
                items.back().to = word.to;
                continue;
            }
        }
        items.push_back(word);
    }
    return items;
}

// Describes the first pair of items that a right-to-left layout shows out of order, or
// nothing when every item stands left of the one before it.
std::string misorderedItems(const QString& paragraph, const QFont& font) {
    const std::vector<Item> items = latinAndNumberItems(paragraph);
    if (items.size() < 2) return {};

    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(1e6);
    layout.endLayout();

    struct Span {
        qreal left = std::numeric_limits<qreal>::max();
        qreal right = std::numeric_limits<qreal>::lowest();
    };
    std::vector<Span> spans;
    for (const Item& item : items) {
        Span span;
        for (const QGlyphRun& run : layout.glyphRuns(item.from, item.to - item.from)) {
            const QRectF box = run.boundingRect();
            span.left = std::min(span.left, box.left());
            span.right = std::max(span.right, box.right());
        }
        spans.push_back(span);
    }
    for (std::size_t k = 1; k < items.size(); ++k) {
        // Half a pixel of slack: neighbouring glyph boxes may touch.
        if (spans[k].right <= spans[k - 1].left + 0.5) continue;
        const auto text = [&](const Item& item) {
            return paragraph.mid(item.from, item.to - item.from).toStdString();
        };
        return "\"" + text(items[k]) + "\" comes after \"" + text(items[k - 1]) +
               "\" but is shown to its right, so it reads first";
    }
    return {};
}

// Sample values in the shape the callers pass, in Latin letters and digits, so that a
// parameter's place in the sentence is checked as well.
QVariant sampleText(QStringView name) {
    if (name == u"email" || name == u"supportEmail") return QStringLiteral("help@example.com");
    if (name == u"code") return QStringLiteral("AB12CD34");
    if (name.endsWith(u"Url")) return QStringLiteral("https://example.com/app");
    if (name == u"date") return QStringLiteral("1/3/2026");
    if (name == u"amount") return QStringLiteral("A$12.50");
    if (name == u"appTitle") return QStringLiteral("Velmira");
    return QStringLiteral("42");
}

std::vector<QVariantList> argumentsForLayout(const AppLocalizations::Key& key) {
    if (key.kind == AppLocalizations::KeyKind::Plural) return {{0}, {1}, {2}, {3}, {11}, {100}};
    QVariantList args;
    for (const AppLocalizations::KeyParam& param : key.params)
        args << (param.type == AppLocalizations::ParamType::Int ? QVariant(7) : sampleText(param.name));
    return {args};
}

bool hasRightToLeftLetter(const QString& paragraph) {
    return std::any_of(paragraph.begin(), paragraph.end(), [](QChar c) { return isRightToLeft(c); });
}

TEST(BidiOrderCheck, FindsTheItemsOfAParagraph) {
    const QString text = QStringLiteral("رمز: 004 (HSBC)، Hang Seng — 30 يوماً، (A–Z، a–z) و 5G/50G و help@example.com");
    std::vector<std::string> found;
    for (const Item& item : latinAndNumberItems(text))
        found.push_back(text.mid(item.from, item.to - item.from).toStdString());
    const std::vector<std::string> expected{"004", "HSBC", "Hang Seng", "30", "A–Z", "a–z", "5G/50G", "help@example.com"};
    EXPECT_EQ(found, expected);
}

// The list of common Hong Kong bank codes as it stood: its Latin names and codes form one
// left-to-right run, so a reader meets 040 (Dah Sing) before 024 (Hang Seng). A
// right-to-left mark before each code keeps every item in the right-to-left flow.
TEST(BidiOrderCheck, CatchesAListThatReadsBackwards) {
    const QFont font = LocaleFonts::fontFor(QStringLiteral("ar"), QFont());
    const QString before = QStringLiteral(
        "الرموز الشائعة: 004 (HSBC)، 024 (Hang Seng)، 012 (BOC HK)، 016 (DBS)، 040 (Dah Sing)");
    EXPECT_NE(misorderedItems(before, font), "");
    const QString marked = QStringLiteral(
        "الرموز الشائعة: \u200F004 (HSBC)، \u200F024 (Hang Seng)، \u200F012 (BOC HK)، \u200F016 (DBS)، "
        "\u200F040 (Dah Sing)");
    EXPECT_EQ(misorderedItems(marked, font), "");
}

class BidiOrder : public testing::TestWithParam<const char*> {};

TEST_P(BidiOrder, LatinAndNumbersReadInTheirOrder) {
    const QString locale = QString::fromLatin1(GetParam());
    const auto catalogue = localizationsForLocale(LocaleId::fromTag(locale));
    const QFont font = LocaleFonts::fontFor(locale, QFont());
    int checked = 0;
    for (const AppLocalizations::Key& key : AppLocalizations::keys()) {
        for (const QVariantList& args : argumentsForLayout(key)) {
            const std::optional<QString> text = catalogue->byName(key.name, args);
            ASSERT_TRUE(text) << key.name.toString().toStdString();
            for (const QString& paragraph : text->split(u'\n', Qt::SkipEmptyParts)) {
                if (!hasRightToLeftLetter(paragraph)) continue;
                ++checked;
                const std::string problem = misorderedItems(paragraph, font);
                EXPECT_EQ(problem, "") << key.name.toString().toStdString() << ": \"" << paragraph.toStdString()
                                       << "\"";
            }
        }
    }
    EXPECT_GT(checked, 500);
}

INSTANTIATE_TEST_SUITE_P(RightToLeft, BidiOrder, testing::Values("ar", "fa", "ur"),
                         [](const testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
}  // namespace nimbara
