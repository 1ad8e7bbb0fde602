// nimbara-e2e-host: the host program as `nimbara` runs it (the window loads
// libnimbara-app.so and calls its entry point), with the build settings taken from a
// JSON file so that every address is the test's simulator on 127.0.0.1. It reports on
// stdout what a user would see: the routed pages on screen and the landing view's
// readiness checks, each with the milliseconds since start.
//   nimbara-e2e-host --settings <file.json> [--linger-ms N] [--timeout-ms N]
// It quits N ms after the dashboard is shown (or at the time-out).
#include "host/main_ui_window.h"
#include "platform/seams/build_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString settingsFile;
    int lingerMs = 1500;
    int timeoutMs = 30000;
    for (int i = 1; i + 1 < args.size(); i += 2) {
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
    window.resize(1440, 900);
    window.show();

    QString lastRoutes;
    QString lastChecks;
    bool leaving = false;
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
            QTimer::singleShot(lingerMs, &app, [] { QCoreApplication::quit(); });
        }
        if (clock.elapsed() > timeoutMs) QCoreApplication::exit(4);
    });
    poll.start(20);
    return app.exec();
}
