#include "tools/screens/missing_glyph_finder.h"

#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/views/icon_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace nimbara::screens {
namespace {

QLabel* label(QWidget* parent, const QString& text, const QFont& font, QRect geometry, const char* name) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(font);
    l->setGeometry(geometry);
    return l;
}

// An icon character in a text font is a box; the same character in the icon font, a
// glyph painted by the icon view, and scripts the text font lacks but a fallback font
// draws (Chinese, Thai, Arabic) are not.
TEST(MissingGlyphFinder, FindsCharactersNoFontDrawsAndTrustsQtsFallback) {
    QWidget window;
    window.resize(400, 300);
    const QFont text(QStringLiteral("DejaVu Sans"), 12);
    // A private-use character no font of the system or the app has (once the icon
    // fonts are loaded, Qt's fallback may draw their glyphs in any font).
    constexpr char32_t kNowhere = 0x10FFFD;
    label(&window, QString::fromUcs4(&kNowhere, 1) + QStringLiteral(" Refresh"), text, {10, 10, 200, 24}, "boxed");
    label(&window, AppIcons::tagIcon.text(), AppIcons::tagIcon.font(14), {10, 40, 40, 24}, "icon-font");
    label(&window, QStringLiteral("中文 ภาษาไทย الرصيد \u200F…"), text, {10, 70, 300, 24}, "fallback");
    auto* button = new QPushButton(QStringLiteral("Retry"), &window);
    button->setIcon(AppIcons::refreshIcon.icon(14, Qt::black));
    button->setGeometry(10, 100, 120, 30);
    (new IconView(AppIcons::arrowUpIcon, 18, &window))->setGeometry(10, 140, 24, 24);
    // Under a label that covers it: not in the picture.
    label(&window, AppIcons::tagIcon.text(), text, {10, 180, 40, 24}, "covered");
    auto* cover = new QWidget(&window);
    cover->setAutoFillBackground(true);
    cover->setGeometry(0, 175, 400, 40);
    window.show();

    const std::vector<MissingGlyphs> found = findMissingGlyphs(&window, window.rect());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].widget, QStringLiteral("QLabel#boxed"));
    EXPECT_EQ(found[0].missing, QList<char32_t>{kNowhere});
    EXPECT_TRUE(found[0].line().contains(QStringLiteral("U+10FFFD"))) << found[0].line().toStdString();
    EXPECT_TRUE(QRect(10, 10, 200, 24).contains(found[0].area.center()));

    // Only what lies in the photographed area.
    EXPECT_TRUE(findMissingGlyphs(&window, QRect(0, 60, 400, 240)).empty());
}

}  // namespace
}  // namespace nimbara::screens
