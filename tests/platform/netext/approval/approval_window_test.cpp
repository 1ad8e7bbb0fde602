// The approval window on a private nimbara-netextd: it lists what waits for the user
// with the application and both paths, and its Allow and Deny answer the application's
// activation. Run offscreen and on an X server (Xvfb); its pictures are the scene
// "approval-window" of the screenshot program.
#include "platform/netext/approval/approval_window.h"
#include "platform/netext/client/netext_client.h"
#include "platform/netext/daemon_peer.h"
#include "support/leftover_processes.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace nimbara::test {
namespace {

using Json = nlohmann::ordered_json;

// An application asking the daemon to activate an extension of the bundle `app`.
struct Asking {
    Asking(PrivateDaemon& daemon, const QString& extensionBundle, const std::string& appId = "com.torvane.nimbara.direct")
        : peer(daemon) {
        if (!peer.hello("app", appId)) return;
        request = peer.send(Json{{"op", "sysextActivate"},
                                 {"identifier", "com.torvane.nimbara.direct.hollowgate"},
                                 {"bundlePath", extensionBundle.toStdString()}});
        waiting = peer.event("sysextNeedsApproval").has_value();
    }
    DaemonPeer peer;
    qint64 request = 0;
    bool waiting = false;
};

QString shownText(const QWidget& w) {
    QStringList all;
    for (const QLabel* l : w.findChildren<QLabel*>())
        if (l->isVisibleTo(&w)) all << l->text().remove(QChar(0x200B));
    return all.join(u'\n');
}

class ApprovalWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(daemon.start()); }
    // `count` rows listed and shown (a row made on a shown window shows on the next turn).
    bool listed(const netext::ApprovalWindow& w, int count) {
        return spinUntil([&] {
            if (w.shown().size() != count) return false;
            for (const qint64 key : w.shown()) {
                const auto* card = w.findChild<QWidget*>(QStringLiteral("activation-%1").arg(key));
                if (!card || !card->isVisibleTo(&w)) return false;
            }
            return true;
        });
    }
    PrivateDaemon daemon;
    netext::NetextClient control{netext::NetextClient::Role::Control};
};

TEST_F(ApprovalWindowTest, ListsTheApplicationAndPathsAndAllowAnswersTheActivation) {
    Asking app(daemon, daemon.extBundle);
    ASSERT_TRUE(app.waiting);
    netext::ApprovalWindow window(control);
    window.show();
    ASSERT_TRUE(listed(window, 1));
    const QString text = shownText(window);
    for (const QString& part : {QStringLiteral("Network extensions waiting for your approval"),
                                QStringLiteral("Application: com.torvane.nimbara.direct"),
                                QDir(daemon.appBundle).canonicalPath(),
                                QStringLiteral("Extension: com.torvane.nimbara.direct.hollowgate"),
                                QDir(daemon.extBundle).canonicalPath(), QStringLiteral("1.0 (1)")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();

    auto* allow = window.findChild<QPushButton*>(QStringLiteral("allow-%1").arg(window.shown().front()));
    ASSERT_TRUE(allow);
    allow->click();
    const auto answer = app.peer.replyTo(app.request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("ok", false), true) << answer->dump();
    EXPECT_EQ((*answer).value("result", -1), 0);
    EXPECT_TRUE(spinUntil([&] { return !window.isVisible(); }));  // nothing left to decide
    EXPECT_EQ(daemon.overview()["extensions"][0].value("approved", false), true);
}

// A path's tooltip shows the text it is, also when its
// folder names look like markup.
TEST_F(ApprovalWindowTest, PathsWithMarkupCharactersAreShownAsText) {
    const QString folder = daemon.root + "/Applications/<img src=x><b>bold</b>";
    ASSERT_TRUE(QDir().mkpath(folder));
    QProcess copy;
    copy.start("cp", {"-a", daemon.appBundle, folder + "/Nimbara.app"});
    ASSERT_TRUE(copy.waitForFinished(10000) && copy.exitCode() == 0);
    const QString extension = folder + "/Nimbara.app" + daemon.extBundle.mid(daemon.appBundle.size());
    Asking app(daemon, extension);
    ASSERT_TRUE(app.waiting);
    netext::ApprovalWindow window(control);
    window.show();
    ASSERT_TRUE(listed(window, 1));
    QStringList tips;
    for (const QLabel* l : window.findChildren<QLabel*>()) {
        if (l->toolTip().isEmpty()) continue;
        QTextDocument shown;
        if (Qt::mightBeRichText(l->toolTip()))
            shown.setHtml(l->toolTip());
        else
            shown.setPlainText(l->toolTip());
        tips << shown.toPlainText();
    }
    EXPECT_TRUE(tips.contains(QDir(extension).canonicalPath())) << tips.join('\n').toStdString();
}

// A narrow window wraps its rows: no row reaches past its side, and both buttons show.
TEST_F(ApprovalWindowTest, ANarrowWindowWrapsItsRows) {
    Asking app(daemon, daemon.extBundle);
    ASSERT_TRUE(app.waiting);
    netext::ApprovalWindow window(control);
    window.resize(360, 380);
    window.show();
    ASSERT_TRUE(listed(window, 1));
    auto* card = window.findChild<QWidget*>(QStringLiteral("activation-%1").arg(window.shown().front()));
    ASSERT_TRUE(card);
    spinUntil([] { return false; }, 100);  // laid out
    auto* viewport = card->parentWidget()->parentWidget();
    EXPECT_LE(card->mapTo(viewport, card->rect().bottomRight()).x(), viewport->width() - 1);
    for (const char* button : {"allow-%1", "deny-%1"}) {
        auto* b = window.findChild<QPushButton*>(QString::fromLatin1(button).arg(window.shown().front()));
        ASSERT_TRUE(b);
        EXPECT_LE(b->mapTo(viewport, b->rect().bottomRight()).x(), viewport->width() - 1) << button;
    }
}

TEST_F(ApprovalWindowTest, EachRequestIsDecidedOnItsOwnAndDenyRefusesIt) {
    Asking first(daemon, daemon.extBundle);
    ASSERT_TRUE(first.waiting);
    // Another application asks for an extension of the same name from its own bundle.
    const QString other = daemon.root + "/Applications/Other.app/Contents/Library/SystemExtensions/x.systemextension";
    QDir().mkpath(other + "/Contents/MacOS");
    PrivateDaemon::write(other + "/Contents/Info.json",
                         R"({"CFBundleIdentifier": "com.torvane.nimbara.direct.hollowgate", "CFBundleExecutable": "p",
                             "CFBundleDisplayName": "Other Tunnel"})");
    PrivateDaemon::installProgram(QStringLiteral(NIMBARA_FAKE_PROVIDER), other + "/Contents/MacOS/p");
    Asking second(daemon, other, "com.example.other");
    ASSERT_TRUE(second.waiting);

    netext::ApprovalWindow window(control);
    window.show();
    ASSERT_TRUE(listed(window, 2));
    EXPECT_TRUE(shownText(window).contains(QStringLiteral("Application: com.example.other")));

    const qint64 otherKey = window.shown().back();
    window.findChild<QPushButton*>(QStringLiteral("deny-%1").arg(otherKey))->click();
    const auto refused = second.peer.replyTo(second.request);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value("ok", true), false);
    EXPECT_EQ((*refused)["error"].value("code", 0), 10);  // the user did not allow it
    ASSERT_TRUE(listed(window, 1));
    EXPECT_TRUE(window.isVisible());  // the first still waits
    EXPECT_FALSE(first.peer.replyTo(first.request, 200));
}

TEST_F(ApprovalWindowTest, SaysWhenNothingWaitsAndWhenTheServiceIsGone) {
    netext::ApprovalWindow window(control);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return shownText(window).contains(QStringLiteral("No network extension is waiting for approval.")); }));

    // A request arriving later shows up by itself.
    Asking app(daemon, daemon.extBundle);
    ASSERT_TRUE(app.waiting);
    ASSERT_TRUE(listed(window, 1));

    daemon.stop();
    EXPECT_TRUE(spinUntil([&] {
        return shownText(window).contains(QStringLiteral("The VPN service (nimbara-netextd) is not running."));
    }));
}

// Whether a window holds the one-window lock of the daemon's folder. Read from the
// kernel's table of locks: trying the lock here would hold it for a moment, and a window
// starting in that moment would take itself for the second one and leave.
bool windowOpen(const PrivateDaemon& daemon) {
    const QByteArray lock = QFile::encodeName(QFileInfo(daemon.socket).path() + QStringLiteral("/approval.lock"));
    struct stat file {};
    if (::stat(lock.constData(), &file) != 0) return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return false;
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:123456 0 EOF": the device in hex, then the inode.
    const QString fileId = QStringLiteral("%1:%2:%3")
                                .arg(major(file.st_dev), 2, 16, QLatin1Char('0'))
                                .arg(minor(file.st_dev), 2, 16, QLatin1Char('0'))
                                .arg(file.st_ino);
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 5 && fields[1] == "FLOCK" && QString::fromLatin1(fields[5]) == fileId) return true;
    }
    return false;
}

// What the host runs where the system would ask: the program, on the daemon it is
// given, one window at a time.
TEST_F(ApprovalWindowTest, TheProgramOpensOneWindowOnTheDaemonItIsGiven) {
    adoptOrphans();  // the window is started detached: it lands here and is ended here
    qputenv("NIMBARA_NETEXT_APPROVAL", NIMBARA_APPROVAL_PROGRAM);
    Asking app(daemon, daemon.extBundle);
    ASSERT_TRUE(app.waiting);
    ASSERT_TRUE(netext::NetextClient::openApprovalWindow(daemon.socket.toStdString()));
    ASSERT_TRUE(spinUntil([&] { return windowOpen(daemon); }));
    // A second one sees the first and leaves at once.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NIMBARA_NETEXT_SOCKET"), daemon.socket);
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(NIMBARA_APPROVAL_PROGRAM));
    EXPECT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);

    daemon.stop();
    const QStringList left = endLeftoverChildren();
    EXPECT_EQ(left.size(), 1) << left.join(u'\n').toStdString();
    EXPECT_TRUE(left.value(0).contains(QLatin1String("nimbara-netext-approval"))) << left.join(u'\n').toStdString();
}

}  // namespace
}  // namespace nimbara::test
