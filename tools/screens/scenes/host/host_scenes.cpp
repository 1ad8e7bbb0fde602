// The extension's activation as a person meets it: the host's notices (allow the
// extension, move the application) and the VPN service's approval window with one,
// two or no extensions waiting, and with no service running.
#include "host/sysext_notices.h"
#include "platform/netext/approval/approval_window.h"
#include "platform/netext/client/netext_client.h"
#include "platform/netext/daemon/netext_daemon.h"
#include "tools/screens/scene.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/stage.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace nimbara::screens {

namespace {

using Json = nlohmann::ordered_json;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw SceneFailure(QStringLiteral("cannot write ") + path);
}

// A VPN service in this process on a socket of its own, with applications installed
// under its install root that ask it to activate their extensions.
class ApprovalService {
public:
    ApprovalService() {
        if (!dir_.isValid()) throw SceneFailure(QStringLiteral("no temporary folder"));
        QDir().mkpath(dir_.path() + QStringLiteral("/run"));
        QFile::setPermissions(dir_.path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        socket_ = dir_.path() + QStringLiteral("/run/nimbara/netextd.sock");
        daemon_ = std::make_unique<netext::NetextDaemon>(netext::NetextDaemon::Options{
            socket_.toStdString(), dir_.path() + QStringLiteral("/state"), false, {applications()}});
        QString why;
        if (!daemon_->listen(&why)) throw SceneFailure(QStringLiteral("the VPN service does not start: ") + why);
    }

    QString applications() const { return dir_.path() + QStringLiteral("/Applications"); }
    const QString& socket() const { return socket_; }

    // The application `bundle` (under the install root) with the extension
    // `extensionName` asks for its activation; back once the service waits for the person.
    void ask(Stage& stage, const QString& appId, const QString& bundle, const QString& extensionId,
             const QString& extensionName, const QString& version) {
        const QString extension = applications() + u'/' + bundle + QStringLiteral("/Contents/Library/SystemExtensions/") +
                                  extensionId + QStringLiteral(".systemextension");
        QDir().mkpath(extension + QStringLiteral("/Contents/MacOS"));
        writeFile(extension + QStringLiteral("/Contents/Info.json"),
                  QByteArray::fromStdString(Json{{"CFBundleIdentifier", extensionId.toStdString()},
                                                 {"CFBundleDisplayName", extensionName.toStdString()},
                                                 {"CFBundleExecutable", "provider"},
                                                 {"CFBundleShortVersionString", version.toStdString()},
                                                 {"CFBundleVersion", "1"}}
                                                .dump()));
        const QString program = extension + QStringLiteral("/Contents/MacOS/provider");
        writeFile(program, "#!/bin/sh\n");
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        auto client = std::make_unique<netext::NetextClient>(appId);
        client->setSocketPath(socket_.toStdString());
        client->setDaemonProgram(QString());
        auto waiting = std::make_shared<bool>(false);
        client->request(
            QStringLiteral("sysextActivate"),
            Json{{"identifier", extensionId.toStdString()}, {"bundlePath", extension.toStdString()}},
            [](const netext::NetextClient::Result&) {},
            [waiting](const Json& event) {
                if (event.value("event", std::string()) == "sysextNeedsApproval") *waiting = true;
            },
            0);
        asking_.push_back(std::move(client));
        stage.waitUntil([waiting] { return *waiting; }, QStringLiteral("the activation to wait for approval"));
    }

    // The application the host's notices speak for.
    void askForNimbara(Stage& stage) {
        ask(stage, QStringLiteral("com.torvane.nimbara.direct"), QStringLiteral("Nimbara.app"),
            QStringLiteral("com.torvane.nimbara.direct.hollowgate"), QStringLiteral("Nimbara Tunnel"), QStringLiteral("1.4.2"));
    }

private:
    QTemporaryDir dir_;
    QString socket_;
    std::unique_ptr<netext::NetextDaemon> daemon_;
    std::vector<std::unique_ptr<netext::NetextClient>> asking_;
};

// The approval window at the size it opens with (narrower on a narrow screen), over
// the stage's window, which the picture leaves out.
netext::ApprovalWindow* showWindow(Stage& stage, const QString& socket, const std::function<bool(netext::ApprovalWindow*)>& ready,
                                   const QString& what) {
    auto& control = stage.make<netext::NetextClient>(netext::NetextClient::Role::Control);
    control.setSocketPath(socket.toStdString());
    auto* backdrop = stage.show(new QWidget);
    auto* window = new netext::ApprovalWindow(control, backdrop);
    window->setAutoFillBackground(true);
    window->resize(qMin(600, stage.size().width() - 24), 380);
    window->move((stage.size().width() - window->width()) / 2, 24);
    window->show();
    stage.waitUntil([window, ready] { return ready(window); }, what);
    stage.cropTo(window, 0);
    return window;
}

std::vector<SceneState> approvalWindowStates() {
    std::vector<SceneState> states;
    states.push_back({QStringLiteral("one"), [](Stage& stage) {
                          auto& service = stage.make<ApprovalService>();
                          service.askForNimbara(stage);
                          showWindow(
                              stage, service.socket(), [](netext::ApprovalWindow* w) { return w->shown().size() == 1; },
                              QStringLiteral("one extension listed"));
                      }});
    states.push_back({QStringLiteral("two"), [](Stage& stage) {
                          auto& service = stage.make<ApprovalService>();
                          service.askForNimbara(stage);
                          service.ask(stage, QStringLiteral("org.example.meshlink"), QStringLiteral("Meshlink.app"),
                                      QStringLiteral("org.example.meshlink.tunnel"), QStringLiteral("Meshlink Tunnel"),
                                      QStringLiteral("3.0"));
                          showWindow(
                              stage, service.socket(), [](netext::ApprovalWindow* w) { return w->shown().size() == 2; },
                              QStringLiteral("two extensions listed"));
                      }});
    // The window's message in place of a list: nothing waits, or no service answers.
    auto message = [](netext::ApprovalWindow* w) { return w->findChild<QLabel*>(QStringLiteral("approval-message")) != nullptr; };
    states.push_back({QStringLiteral("none-waiting"), [message](Stage& stage) {
                          showWindow(stage, stage.make<ApprovalService>().socket(), message, QStringLiteral("the list read"));
                      }});
    states.push_back({QStringLiteral("no-service"), [message](Stage& stage) {
                          const QString nowhere = stage.make<QTemporaryDir>().path() + QStringLiteral("/netextd.sock");
                          showWindow(stage, nowhere, message, QStringLiteral("the failed reading"));
                      }});
    return states;
}

// A notice as the host shows it, drawn inside the stage's window for the picture.
void showNotice(Stage& stage, const SysexNotice& notice) {
    auto* backdrop = stage.show(new QWidget);
    QMessageBox* box = notice.alert(backdrop);
    box->setWindowFlags(Qt::Widget);
    box->setAutoFillBackground(true);
    box->show();
    // A window of its own on the desktop; on the narrowest stage it is wider than the
    // host's window, and the picture cuts it there.
    box->move(qMax(0, (stage.size().width() - box->width()) / 2), 24);
    stage.cropTo(box, 0);
}

std::vector<SceneState> noticeStates() {
    return {
        {QStringLiteral("approval"),
         [](Stage& stage) { showNotice(stage, SysexNotice::approval(QStringLiteral("Nimbara"), QStringLiteral("Nimbara Tunnel"))); }},
        {QStringLiteral("move"),
         [](Stage& stage) { showNotice(stage, SysexNotice::move(QStringLiteral("Nimbara"), QStringLiteral("Nimbara.app"))); }},
    };
}

const SceneRegistration approvalWindow{{QStringLiteral("approval-window"), approvalWindowStates()}};
const SceneRegistration sysextNotices{{QStringLiteral("sysext-notices"), noticeStates()}};

}  // namespace

}  // namespace nimbara::screens
