// nimbara-e2e-host: the host program as `nimbara` runs it (the window loads
// libnimbara-app.so and calls its entry point), with the build settings taken from a
// JSON file so that every address is the test's simulator on 127.0.0.1. It reports on
// stdout what a user would see: the routed pages on screen and the landing view's
// readiness checks, each with the milliseconds since start.
//   nimbara-e2e-host --settings <file.json> [--linger-ms N] [--timeout-ms N] [--road] [--own-size]
// It quits N ms after the dashboard is shown (or at the time-out). With --road it
// stays on the dashboard and takes commands on stdin, one a line: "press" clicks the
// connect button, "quiet" stops watching (an idle app), "watch" resumes, "time" answers
// "time <ms>" (its clock when its event loop reaches the line), "quit" ends. It then also
// reports the connection card ("ui <ms> <enabled> <state text>|<button text>"), each
// new line of the service-log panel ("log <ms> <line>"), the message strip's text when
// it changes ("toast <ms> <text>") and how many of the host's notices are open
// ("notices <ms> <count>").
#include "host/main_ui_window.h"
#include "platform/seams/build_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>

// Off unless asked for (the connect benchmark times the host's log lines against it).
Q_LOGGING_CATEGORY(lcDrive, "nimbara.e2e.drive", QtWarningMsg)

namespace {

void runApp(nimbara::Engine& engine) {
    static QLibrary library;
    library.setFileName(QStringLiteral(NIMBARA_APP_LIBRARY_PATH));
    using Entry = void (*)(nimbara::Engine*);
    auto entry = reinterpret_cast<Entry>(library.resolve("nimbara_app_main"));
    if (!entry) {
        std::fprintf(stderr, "cannot load App: %s\n", qPrintable(library.errorString()));
        QCoreApplication::exit(3);
        return;
    }
    entry(&engine);
}

bool applySettings(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const auto json = nlohmann::json::parse(in.readAll().toStdString(), nullptr, false);
    if (!json.is_object()) return false;
    nimbara::BuildSettings& s = nimbara::BuildSettings::current();
    auto text = [&](const char* key, QString& field) {
        if (json.contains(key) && json[key].is_string()) field = QString::fromStdString(json[key].get<std::string>());
    };
    auto list = [&](const char* key, QStringList& field) {
        if (!json.contains(key) || !json[key].is_array()) return;
        field.clear();
        for (const auto& item : json[key]) field << QString::fromStdString(item.get<std::string>());
    };
    text("apiEndpointOverride", s.apiEndpointOverride);
    text("initialEndpoint", s.initialEndpoint);
    text("trustedKeyId", s.trustedKeyId);
    text("trustedPublicKey", s.trustedPublicKey);
    list("fallbackSeeds", s.fallbackSeeds);
    text("topLevelDomain", s.topLevelDomain);
    text("seedUrlTemplate", s.seedUrlTemplate);
    text("traceUrl", s.traceUrl);
    text("shortLinkUrl", s.shortLinkUrl);
    text("codeHostRawUrl", s.codeHostRawUrl);
    text("codeHostOrg", s.codeHostOrg);
    text("jsDelivrUrl", s.jsDelivrUrl);
    list("proxyMirrors", s.proxyMirrors);
    text("dnsCheckHost", s.dnsCheckHost);
    text("webSite", s.webSite);
    text("extraCaFile", s.extraCaFile);
    return true;
}

QString visibleRoutes(const QWidget* window) {
    QStringList names;
    for (const QWidget* w : window->findChildren<QWidget*>())
        if (w->objectName().startsWith(QStringLiteral("route-")) && w->isVisibleTo(window) && w->isVisible())
            names << w->objectName().mid(6);
    names.sort();
    return names.join(u'+');
}

QString readyChecks(const QWidget* window) {
    QStringList ready;
    for (const QWidget* w : window->findChildren<QWidget*>())
        if (w->objectName().startsWith(QStringLiteral("landing-check-")) &&
            w->accessibleDescription() == QLatin1String("ready"))
            ready << w->objectName().mid(14);
    ready.sort();
    return ready.join(u',');
}


const QObject* ofClass(const QWidget* window, const char* className) {
    for (QObject* o : window->findChildren<QObject*>())
        if (qstrcmp(o->metaObject()->className(), className) == 0) return o;
    return nullptr;
}

// Watches the dashboard's connection card and service-log panel as a person would,
// and clicks for them. App is reached only through its widgets.
class RoadDriver : public QObject {
    Q_OBJECT
public:
    RoadDriver(QWidget* window, const QElapsedTimer& clock) : window_(window), clock_(clock) {
        connect(&poll_, &QTimer::timeout, this, [this] { report(); });
    }

    void start() {
        poll_.start(10);
        // Every change of the tunnel holder, also those between two polls.
        if (const QObject* ziz = ofClass(window_, "nimbara::ZizProvider")) {
            connect(ziz, SIGNAL(changed()), this, SLOT(report()));
            std::printf("watching %lld\n", static_cast<long long>(clock_.elapsed()));
        }
        report();
    }

    void command(const QString& line) {
        if (line == QLatin1String("press")) return press();
        if (line == QLatin1String("quiet")) {
            poll_.stop();
            if (const QObject* ziz = ofClass(window_, "nimbara::ZizProvider")) disconnect(ziz, nullptr, this, nullptr);
            std::printf("quiet %lld\n", static_cast<long long>(clock_.elapsed()));
            std::fflush(stdout);
            return;
        }
        if (line == QLatin1String("watch")) return start();
        if (line == QLatin1String("time")) {
            std::printf("time %lld\n", static_cast<long long>(clock_.elapsed()));
            std::fflush(stdout);
            return;
        }
        if (line == QLatin1String("quit")) QCoreApplication::quit();
    }

public slots:
    void report() {
        QWidget* button = window_->findChild<QWidget*>(QStringLiteral("dashboard-connect-button"));
        const QObject* panel = ofClass(window_, "nimbara::ConnectionStatusPanel");
        if (button && panel) {
            const auto labels = panel->findChildren<QLabel*>();
            const QString state = labels.size() >= 2 ? labels[1]->text() : QString();
            const QString ui = QString::number(button->isEnabled() ? 1 : 0) + u' ' + state + u'|' + button->accessibleName();
            if (ui != lastUi_) {
                lastUi_ = ui;
                qCDebug(lcDrive).noquote() << "card" << state;
                std::printf("ui %lld %s\n", static_cast<long long>(clock_.elapsed()), qPrintable(ui));
            }
        }
        QStringList toasts;
        for (const QWidget* strip : window_->findChildren<QWidget*>(QStringLiteral("ziz-message")))
            if (strip->isVisible()) toasts << strip->property("message").toString();
        const QString toast = toasts.join(u' ');
        if (toast != lastToast_) {
            lastToast_ = toast;
            if (!toast.isEmpty()) std::printf("toast %lld %s\n", static_cast<long long>(clock_.elapsed()), qPrintable(toast));
        }
        int notices = 0;
        for (const QMessageBox* box : window_->findChildren<QMessageBox*>()) notices += box->isVisible();
        if (notices != lastNotices_) {
            lastNotices_ = notices;
            std::printf("notices %lld %d\n", static_cast<long long>(clock_.elapsed()), notices);
        }
        if (const QObject* logs = ofClass(window_, "nimbara::ServiceLogPanel")) {
            const auto* logsView = qobject_cast<const QWidget*>(logs);
            if (!logsOpened_ && logsView && logsView->isVisible()) {
                // Open the panel, as a person does to read the log: a tap on the
                // tile's head (its first 20 pixels; the body is below while open).
                if (const QObject* tile = ofClass(logsView, "nimbara::MenuTile")) {
                    auto* head = const_cast<QWidget*>(qobject_cast<const QWidget*>(tile));
                    logsOpened_ = true;
                    const QPointF at(head->width() / 2.0, 20);
                    const QPointF global = head->mapToGlobal(at);
                    QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                    QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(head, &down);
                    QApplication::sendEvent(head, &up);
                }
            }
            if (const auto* list = logs->findChild<QListWidget*>()) {
                QStringList lines;
                for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
                if (lines.mid(0, lastLines_.size()) != lastLines_) {
                    std::printf("logreset %lld\n", static_cast<long long>(clock_.elapsed()));
                    lastLines_.clear();
                }
                for (qsizetype i = lastLines_.size(); i < lines.size(); ++i)
                    std::printf("log %lld %s\n", static_cast<long long>(clock_.elapsed()), qPrintable(lines[i]));
                lastLines_ = lines;
            }
        }
        std::fflush(stdout);
    }

private:
    void press() {
        QWidget* button = window_->findChild<QWidget*>(QStringLiteral("dashboard-connect-button"));
        if (!button) {
            std::printf("pressed %lld none\n", static_cast<long long>(clock_.elapsed()));
            std::fflush(stdout);
            return;
        }
        const QPointF centre = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(centre);
        QMouseEvent down(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent up(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        std::printf("pressed %lld %s\n", static_cast<long long>(clock_.elapsed()), button->isEnabled() ? "enabled" : "disabled");
        std::fflush(stdout);
        qCDebug(lcDrive) << "press";
        QApplication::sendEvent(button, &down);
        QApplication::sendEvent(button, &up);
        report();
    }

    QWidget* window_;
    const QElapsedTimer& clock_;
    QTimer poll_;
    QString lastUi_;
    QString lastToast_;
    int lastNotices_ = 0;
    QStringList lastLines_;
    bool logsOpened_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString settingsFile;
    int lingerMs = 1500;
    int timeoutMs = 30000;
    bool road = false;
    bool ownSize = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--road")) road = true;
        if (args[i] == QLatin1String("--own-size")) ownSize = true;
        if (i + 1 >= args.size()) continue;
        if (args[i] == QLatin1String("--settings")) settingsFile = args[i + 1];
        if (args[i] == QLatin1String("--linger-ms")) lingerMs = args[i + 1].toInt();
        if (args[i] == QLatin1String("--timeout-ms")) timeoutMs = args[i + 1].toInt();
    }
    if (settingsFile.isEmpty() || !applySettings(settingsFile)) {
        std::fprintf(stderr, "usage: nimbara-e2e-host --settings <file.json>\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    nimbara::AppDelegate::apply();
    nimbara::MainUiWindow window(runApp);
    // The desktop layout, unless the window keeps the size the host gives it (the
    // benchmark compares it with a bare window of that size).
    if (!ownSize) window.resize(1440, 900);
    window.show();

    QString lastRoutes;
    QString lastChecks;
    bool leaving = false;
    RoadDriver driver(&window, clock);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(false);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {  // the driving side is gone
            input.setEnabled(false);
            QCoreApplication::exit(5);
            return;
        }
        pending.append(buf, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            driver.command(line);
        }
    });
    QTimer::singleShot(timeoutMs, &app, [] { QCoreApplication::exit(4); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const QString routes = visibleRoutes(&window);
        if (routes != lastRoutes) {
            lastRoutes = routes;
            std::printf("route %s %lld\n", qPrintable(routes.isEmpty() ? QStringLiteral("-") : routes),
                        static_cast<long long>(clock.elapsed()));
        }
        const QString checks = readyChecks(&window);
        if (checks != lastChecks) {
            lastChecks = checks;
            std::printf("checks %s %lld\n", qPrintable(checks.isEmpty() ? QStringLiteral("-") : checks),
                        static_cast<long long>(clock.elapsed()));
        }
        std::fflush(stdout);
        if (routes == QLatin1String("dashboard") && !leaving) {
            leaving = true;
            if (road) {
                // From here the driver watches; the route poll stops so an idle app stays idle.
                poll.stop();
                driver.start();
                input.setEnabled(true);
                return;
            }
            QTimer::singleShot(lingerMs, &app, [] { QCoreApplication::quit(); });
        }
    });
    poll.start(20);
    return app.exec();
}

#include "e2e_host.moc"
