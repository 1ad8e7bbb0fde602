/*
 * Checks the mapping from connection status to what the home screen shows: visual state, colours,
 * picture, sizes, button texts and latency badge. Each test calls the functions directly with
 * plain values, so no window, holder, clock or event loop takes part. Status and button cases sit
 * in tables whose rows run under a trace, so a failure names its row. No state passes from one
 * test to another.
 */
#include "app/connection/home/connect_button_model.h"
#include "app/connection/home/connection_visual_state.h"
#include "app/connection/picker/latency_sweep.h"

#include <gtest/gtest.h>

#include <limits>

namespace nimbara {
namespace {

using V = NimbaraConnectionVisualState;

TEST(ConnectionVisuals, VisualStateFromStatusAndBusy) {
    struct Case {
        const char* status;
        bool busy;
        V state;
        bool pulse;
    };
    // When idle, the status alone decides. Busy on a settled status shows the move away from it:
    // STARTED becomes disconnecting, STOPPED becomes connecting. Letter case makes no difference,
    // and unrecognised words fall back to disconnected. The pulse runs just for the two moving
    // states.
    const Case cases[] = {
        {"STARTING", false, V::connecting, true},     {"STOPPING", false, V::disconnecting, true},
        {"STARTED", false, V::connected, false},      {"STARTED", true, V::disconnecting, true},
        {"STOPPED", true, V::connecting, true},       {"STOPPED", false, V::disconnected, false},
        {"UNKNOWN", false, V::disconnected, false},   {"INVALID", false, V::disconnected, false},
        {"started", false, V::connected, false},      {"starting", false, V::connecting, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.busy ? " busy" : ""));
        EXPECT_EQ(visualStateFor(QString::fromLatin1(c.status), c.busy), c.state);
        EXPECT_EQ(pulseRuns(visualStateFor(QString::fromLatin1(c.status), c.busy)), c.pulse);
    }
}

// Colours are compared exactly, so a palette change has to be made here too. When connected, the
// accent is the same green as gradient[1].
TEST(ConnectionVisuals, ColoursAndPictures) {
    EXPECT_EQ(visualColours(V::disconnected).gradient[0], QColor(0xFF, 0xC9, 0xDC));
    EXPECT_EQ(visualColours(V::connecting).accent, QColor(0xFF, 0x9F, 0xC5));
    EXPECT_EQ(visualColours(V::connected).gradient[1], QColor(0x4F, 0xBE, 0x73));
    EXPECT_EQ(visualColours(V::connected).accent, QColor(0x4F, 0xBE, 0x73));
    EXPECT_EQ(visualColours(V::disconnecting).gradient[0], QColor(0xFF, 0xC2, 0xD7));
    EXPECT_EQ(visualColours(V::disconnecting).accent, QColor(0x9D, 0x1F, 0x55));
    EXPECT_EQ(poseAsset(V::connecting), QStringLiteral("assets/nimbara/pose_connecting.png"));
}

TEST(ConnectionVisuals, DiameterAndDecodeWidth) {
    EXPECT_EQ(connectButtonDiameter(300, 260, 1000), 260);
    // A negative size does not count as a limit: -1 is passed over, not taken as the smallest. The
    // result is still 350 rather than 500, so a bound besides the arguments applies.
    EXPECT_EQ(connectButtonDiameter(500, -1, 1000), 350);
    EXPECT_EQ(connectButtonDiameter(-1, 200, 180), 180);
    EXPECT_EQ(poseDecodeWidth(200, 180, 2, V::connected), 512);
    // Raising the third argument fivefold, from 2 to 10, only triples the width, 512 to 1536,
    // because it stops at a ceiling. The ceiling depends on the state: the same sizes give 1254
    // when disconnected.
    EXPECT_EQ(poseDecodeWidth(200, 180, 10, V::connected), 1536);
    EXPECT_EQ(poseDecodeWidth(200, 180, 10, V::disconnected), 1254);
    // An infinite size must give 0 before any conversion to int, which C++ leaves undefined for
    // such a value.
    EXPECT_EQ(poseDecodeWidth(std::numeric_limits<double>::infinity(), 10, 2, V::connected), 0);
    EXPECT_EQ(poseDecodeWidth(0, 0, 2, V::connected), 0);
}

TEST(ConnectionVisuals, ButtonModelFromTheHolder) {
    struct Case {
        const char* name;
        ConnectButtonModel::Inputs in;
        bool busy, enabled;
        const char* label;
        const char* hint;
        const char* panel;
    };
    const auto inputs = [](const char* status, bool busy, bool canToggle, const char* statusText,
                           const char* buttonText, bool preparing) {
        // Filled by position, so the order must match the fields of Inputs. The last text is the
        // one shown while the page prepares.
        return ConnectButtonModel::Inputs{QString::fromLatin1(status), busy, canToggle, QString::fromLatin1(statusText),
                                          QString::fromLatin1(buttonText), preparing, QStringLiteral("Connecting...")};
    };
    // Idle rows take the label from the status text and the hint from the button text. Preparing
    // overrides both and disables the button, even though toggling is allowed. A requested stop
    // moves the label to "Disconnecting..." while the status text still reads "Connected". Being
    // unable to toggle only disables: the label keeps the status text.
    const Case cases[] = {
        {"idle stopped", inputs("STOPPED", false, true, "Disconnected", "Connect", false), false, true, "Disconnected",
         "Connect", "Disconnected"},
        {"idle started", inputs("STARTED", false, true, "Connected", "Disconnect", false), false, true, "Connected",
         "Disconnect", "Connected"},
        {"page prepares", inputs("STOPPED", false, true, "Disconnected", "Connect", true), true, false, "Connecting...",
         "Connecting...", "Connecting..."},
        {"stop requested", inputs("STARTED", true, false, "Connected", "Disconnecting...", false), true, false,
         "Disconnecting...", "Disconnecting...", "Disconnecting..."},
        {"unknown idle", inputs("UNKNOWN", false, true, "Disconnected", "Connect", false), false, true, "Disconnected",
         "Connect", "Disconnected"},
        {"cannot toggle", inputs("STOPPING", false, false, "Disconnected", "Disconnecting...", false), false, false,
         "Disconnected", "Disconnecting...", "Disconnected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = ConnectButtonModel::from(c.in);
        EXPECT_EQ(m.busy, c.busy);
        EXPECT_EQ(m.enabled, c.enabled);
        EXPECT_EQ(m.label, QString::fromLatin1(c.label));
        EXPECT_EQ(m.hint, QString::fromLatin1(c.hint));
        // The stopping text is passed for every row, so rows expecting another panel text prove it
        // is used only when it applies.
        EXPECT_EQ(ConnectButtonModel::panelStateText(c.in, QStringLiteral("Disconnecting...")), QString::fromLatin1(c.panel));
    }
}

TEST(ConnectionVisuals, LatencyBadgeLooks) {
    using L = LatencySweep::Look;
    EXPECT_EQ(LatencySweep::look(std::nullopt), L::spinner);
    LatencySweep sweep{5, 0, std::nullopt};
    sweep.record(std::nullopt);
    sweep.record(std::nullopt);
    EXPECT_EQ(LatencySweep::look(sweep), L::spinner);  // five servers, two failures so far
    sweep.record(std::nullopt);
    sweep.record(std::nullopt);
    // The fifth failure completes the sweep with no figure at all, which turns the spinner into
    // unreachable.
    sweep.record(std::nullopt);
    EXPECT_EQ(LatencySweep::look(sweep), L::unreachable);
    LatencySweep fast{3, 0, std::nullopt};
    // One figure out of three is enough to leave the spinner. The look follows the best so far:
    // 2300 is slow, then 2000 makes it fast, and the later 2100 does not replace it.
    fast.record(2300);
    EXPECT_EQ(LatencySweep::look(fast), L::slow);
    fast.record(2000);
    fast.record(2100);
    EXPECT_EQ(fast.best, 2000);
    EXPECT_EQ(LatencySweep::look(fast), L::fast);
    EXPECT_EQ(LatencySweep::lookColour(L::fast), QColor(0x4C, 0xAF, 0x50));
    EXPECT_EQ(LatencySweep::lookColour(L::slow), QColor(0xF4, 0x43, 0x36));
    // The badge shows the measured milliseconds.
    EXPECT_EQ(LatencySweep::badgeText(1234), QStringLiteral("1234 ms"));
}

}  // namespace
}  // namespace nimbara
