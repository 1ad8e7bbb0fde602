/*
 * Checks the parts of the home screen without an account holder or a running service: pose
 * pictures come from the built-in resources, widgets are fed plain values and asked what they
 * show, and pure helpers are called directly. The picture and button tests work on pixels, either
 * comparing decoded images or rendering a button off screen and looking at where it painted. The
 * section tests pass nullptr and expect something hidden or empty. No widget is shared between
 * tests, so their order does not matter.
 */
#include "app/connection/home/connect_button.h"
#include "app/connection/home/home_screen.h"
#include "app/connection/home/home_sections.h"
#include "app/connection/home/pose_pictures.h"
#include "app/connection/home/service_log_panel.h"
#include "app/connection/picker/latency_badge.h"

#include <QImage>
#include <QToolButton>

#include <cmath>
#include <cstdlib>
#include <string>

#include <QFile>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

TEST(HomeWidgets, EveryPosePictureIsCarriedAtItsSize) {
    using V = NimbaraConnectionVisualState;
    for (V state : {V::disconnected, V::connecting, V::connected, V::disconnecting}) {
        SCOPED_TRACE(visualStateName(state).toStdString());
        const QImage full = PosePictures::image(state, 0);
        ASSERT_FALSE(full.isNull());
        // Width 0 asks for the picture at its native size, which is 1254 for the disconnected pose
        // and 1536 for the other three.
        EXPECT_EQ(full.width(), state == V::disconnected ? 1254 : 1536);
        EXPECT_EQ(PosePictures::image(state, 512).width(), 512);
    }
}

TEST(HomeWidgets, SmallPoseWidthsReadTheCopiesAndLookLikeTheLargerPicture) {
    using V = NimbaraConnectionVisualState;
    // Decode width -> the copy read (none: the full picture).
    const struct {
        int width;
        const char* copy;
    } cases[] = {{0, ""}, {128, "-384.argb32"}, {384, "-384.argb32"}, {385, "-768.png"}, {768, "-768.png"}, {896, ""}};
    for (V state : {V::disconnected, V::connecting, V::connected, V::disconnecting}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(visualStateName(state).toStdString() + " at " + std::to_string(c.width));
            const QString full = QStringLiteral(":/") + poseAsset(state);
            // chopped(4) drops ".png" so that the suffix of the copy can follow the bare name. An
            // empty copy string starts with its terminator, which tests false and puts ".png"
            // back.
            EXPECT_EQ(PosePictures::sourceFor(state, c.width), full.chopped(4) + (*c.copy ? c.copy : ".png"));
            // Width 0 means native size, so there is no requested width to compare with.
            if (c.width > 0) {
                EXPECT_EQ(PosePictures::image(state, c.width).width(), c.width);
            }
        }
        // Every pose has its bare pixels, the landing's (a resource file of its own) too.
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/") + poseAsset(state).chopped(4) + QStringLiteral("-384.argb32")));
        // The bare pixels hold the same picture as the PNG copy: a wrong byte order,
        // row length or alpha handling shows as far-off colours.
        SCOPED_TRACE(visualStateName(state).toStdString());
        const QImage pixels = PosePictures::image(state, 384).convertToFormat(QImage::Format_ARGB32);
        // A width of 768 reads the PNG copy, so halving it gives an independent reference for the
        // 384 pixels. Smooth scaling averages neighbouring pixels, which keeps the resampling
        // error small.
        const QImage png = PosePictures::image(state, 768).scaled(384, 384, Qt::IgnoreAspectRatio,
                                                                              Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
        // The loops below index both images up to 383, so a size mismatch has to end the test
        // here.
        ASSERT_EQ(pixels.size(), png.size());
        long long difference = 0;
        for (int y = 0; y < 384; ++y)
            for (int x = 0; x < 384; ++x) {
                const QRgb a = pixels.pixel(x, y), b = png.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
            }
        // 384 x 384 pixels with 4 channels make 589,824 samples, so the summed difference must
        // stay below 2,359,296. That leaves room for resampling noise but not for swapped
        // channels.
        EXPECT_LT(double(difference) / (384.0 * 384.0 * 4.0), 4.0);  // mean per channel, of 255
    }
}

TEST(HomeWidgets, ButtonPulsesOnlyWhileTheStateChanges) {
    ConnectButton button;
    // The two flags are busy and then enabled. The accessible name below joins the last two
    // strings with a full stop.
    ConnectButtonModel model{QStringLiteral("STOPPED"), false, true, QStringLiteral("Disconnected"), QStringLiteral("Connect")};
    button.setModel(model);
    EXPECT_FALSE(button.pulsing());
    // At rest the scale is exactly the low end of the pulse, so an idle button has one fixed size.
    EXPECT_DOUBLE_EQ(button.pulseScale(), ConnectButton::kPulseLow);
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Disconnected. Connect"));
    model.busy = true;
    model.enabled = false;
    button.setModel(model);
    EXPECT_TRUE(button.pulsing());
    EXPECT_FALSE(button.isEnabled());
    // Clearing busy is enough to end the pulse, and the STARTED status alone selects the connected
    // look.
    model = {QStringLiteral("STARTED"), false, true, QStringLiteral("Connected"), QStringLiteral("Disconnect")};
    button.setModel(model);
    EXPECT_FALSE(button.pulsing());
    EXPECT_EQ(button.visualState(), NimbaraConnectionVisualState::connected);
}

// A frame of the button repaints only the square around its circle: nothing it paints,
// its glow included, may lie outside the circle, whatever the widget's shape.
TEST(HomeWidgets, ButtonPaintsNothingOutsideItsCircle) {
    const ConnectButtonModel models[] = {
        {QStringLiteral("STOPPED"), true, false, QStringLiteral("Connecting..."), QStringLiteral("Connecting...")},
        {QStringLiteral("STARTED"), false, true, QStringLiteral("Disconnect"), QStringLiteral("Connected")},
    };
    for (const QSize size : {QSize(420, 250), QSize(240, 380), QSize(600, 600)}) {
        for (const ConnectButtonModel& model : models) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(model.status).toStdString());
            ConnectButton button;
            button.resize(size);
            button.setModel(model);
            QImage frame(size, QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::transparent);
            // DrawChildren without DrawWindowBackground keeps the window background out of the
            // frame. With it, pixels in the corners would count as painted by the button.
            button.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
            const QPointF centre = QRectF(button.rect()).center();
            // The extra pixel allows for the antialiased edge of the circle.
            const double reach = button.diameter() / 2 + 1;
            int outside = 0;
            int inside = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    // Alpha 0 means untouched. Even the faintest trace of glow, with alpha 1, is
                    // counted.
                    if (qAlpha(frame.pixel(x, y)) == 0) continue;
                    (std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) > reach ? outside : inside)++;
                }
            EXPECT_EQ(outside, 0);
            // Without this check a button that painted nothing would pass the test above.
            EXPECT_GT(inside, 0);
        }
    }
}

TEST(HomeWidgets, ControlBoxHeightFollowsTheWindow) {
    // The box follows the window only loosely: from 400 to 1000 the window grows by 600 but the
    // box by just 80.
    EXPECT_EQ(HomeScreen::controlHeight(400), 210);
    EXPECT_EQ(HomeScreen::controlHeight(600), 240);
    EXPECT_EQ(HomeScreen::controlHeight(1000), 290);
}

TEST(HomeWidgets, LatencyBadgeText) {
    LatencyBadge badge;
    // Before a sweep is set the badge has no figure to show, so it starts as a spinner.
    EXPECT_EQ(badge.look(), LatencySweep::Look::spinner);
    badge.setSweep(LatencySweep{2, 1, 2001});
    EXPECT_EQ(badge.look(), LatencySweep::Look::slow);
    EXPECT_EQ(badge.text(), QStringLiteral("2001 ms"));
}

}  // namespace
}  // namespace nimbara

namespace nimbara {
namespace {

TEST(HomeSections, UsageReadsWholeGigabytes) {
    // A gigabyte is 1,000,000,000 bytes here, not 2^30, and the rest is cut off rather than
    // rounded: 25,999,999,999 bytes read as 25.
    EXPECT_EQ(wholeGigabytes(999'999'999), 0);
    EXPECT_EQ(wholeGigabytes(1'000'000'000), 1);
    EXPECT_EQ(wholeGigabytes(25'999'999'999), 25);
}

TEST(HomeSections, RouteModeButtonNamesTheModeAndWaitsForAChange) {
    RouteModeButton button({});
    button.update(false, false);
    EXPECT_EQ(button.button()->toolTip(), QStringLiteral("Routing Mode \u00B7 Smart Routing"));
    EXPECT_TRUE(button.button()->isEnabled());
    button.update(true, true);
    // The tooltip keeps naming the mode while the button is disabled.
    EXPECT_EQ(button.button()->toolTip(), QStringLiteral("Routing Mode \u00B7 Global Routing"));
    EXPECT_FALSE(button.button()->isEnabled());
}

TEST(HomeSections, SectionsWithoutAccountHolderAreEmpty) {
    UsageWarningRow usage({});
    // A null account holder is a valid input for these sections: they hide themselves instead of
    // showing placeholder values.
    usage.update(nullptr);
    EXPECT_TRUE(usage.isHidden());
    GuestUpgradeBanner banner({});
    banner.update(nullptr);
    EXPECT_TRUE(banner.isHidden());
    NodeSummaryRow row({});
    row.update(nullptr, std::nullopt);
    EXPECT_TRUE(row.isHidden());
}

}  // namespace
}  // namespace nimbara

namespace nimbara {
namespace {

TEST(HomeSections, LogLineColoursByLevel) {
    struct Case {
        const char* line;
        std::optional<QColor> colour;
    };
    // The marker may stand anywhere in the line, and severity beats position: with both [W] and
    // [E] present the line takes the error colour although [W] comes first. [D] and [V] share a
    // colour, and [I] has none of its own.
    const Case cases[] = {
        {"12:00 [E] dial failed", QColor(0xEF, 0x53, 0x50)},
        {"[W] then [E] both", QColor(0xEF, 0x53, 0x50)},
        {"[W] slow handshake", QColor(0xFF, 0xA7, 0x26)},
        {"[D] route added", QColor(0x42, 0xA5, 0xF5)},
        {"[V] packet", QColor(0x42, 0xA5, 0xF5)},
        {"[I] started", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ServiceLogPanel::lineColour(QString::fromLatin1(c.line)), c.colour);
    }
}

TEST(HomeSections, LogPanelWithoutProviderSaysSo) {
    ServiceLogPanel panel;
    panel.setProvider(nullptr);
    // Expanding is what would make the panel show lines, so a null provider has to be handled at
    // this point too.
    panel.setExpanded(true);
    EXPECT_EQ(panel.shownLines(), 0);
}

}  // namespace
}  // namespace nimbara
