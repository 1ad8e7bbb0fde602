// The landing's first paint takes its badges, panel and logo from drawings made on
// another thread while the text is laid out; it must look as a paint of its own does.
#include "app/root/view/landing_branding.h"
#include "app/shell/ui/theme/app_theme.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace nimbara;

namespace {

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b) {
    // Channels run from 0 to 255, so two images can differ by 255 at most. 256 for unequal sizes
    // therefore fails whatever tolerance a caller allows.
    if (a.size() != b.size()) return 256;
    // Both images go to one 32-bit format first, because the loop reads each row as QRgb values.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            most = std::max({most, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                             std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
    return most;
}

struct Case {
    QSize size;
    bool dark;
    bool readyBeforeFirstPaint;
    bool themeChangedBeforeFirstPaint;
};

}  // namespace

TEST(LandingBranding, FirstPaintLooksAsALaterOne) {
    const Case cases[] = {
        {{1440, 900}, false, false, false},
        {{1440, 900}, true, false, false},
        {{390, 844}, false, false, false},
        {{834, 1194}, true, true, false},
        {{1440, 900}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " dark " << c.dark);
        // The theme is set before the landing is built, so a case starts in its own colours and
        // not in those of the case before.
        AppTheme::setCurrent(c.dark ? AppTheme::dark() : AppTheme::light());
        LandingBranding landing;
        landing.setTitles(QStringLiteral("Nimbara"), QStringLiteral("A calm way through"));
        landing.setVersionLabel(QStringLiteral("v1.0.0"));
        landing.resize(c.size);
        if (c.readyBeforeFirstPaint) landing.setReadyChecks({QStringLiteral("app"), QStringLiteral("account")});
        // In the last case the landing is built light and turns dark before its first grab, so
        // that grab must already be dark.
        if (c.themeChangedBeforeFirstPaint) AppTheme::apply(&landing, AppTheme::dark());
        // Nothing changes between the two grabs, so a difference comes from how the first paint
        // got its drawings. Up to 2 steps of 255 per channel are allowed.
        const QImage first = landing.grab().toImage();
        const QImage later = landing.grab().toImage();
        EXPECT_LE(largestDifference(first, later), 2);
    }
    AppTheme::setCurrent(AppTheme::light());
}
