// nimbara-home-shots: shows the dashboard over a stand-in host in each connection
// state, in the light and dark themes at the three design sizes, and writes a PNG of
// each (plus the slow-connect hint). Nothing leaves the process.
//   nimbara-home-shots DIR
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/connection/home/home_screen.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/connection/state/ziz_provider.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/locale_fonts.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "platform/seams/app_lifecycle.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/event_channel.h"
#include "platform/toolkit/method_channel.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace nimbara;

namespace {

const QSize kSizes[] = {{390, 844}, {834, 1194}, {1440, 900}};

// The host's side of the two channels: answers with the status it is told.
class ShotHost {
public:
    explicit ShotHost(Engine& engine) {
        core_ = std::make_unique<MethodChannel>(engine.hostMessenger(), TunnelStatusListener::kCoreChannel);
        core_->setMethodCallHandler([this](const MethodCall& call, MethodReply reply) {
            if (call.method == QLatin1String("getZizStatus")) return reply.success(status_);
            if (call.method == QLatin1String("getLogFilePath")) return reply.success(QString());
            if (call.method == QLatin1String("checkZizPermission")) return reply.success(true);
            reply.notImplemented();
        });
        status_channel_ = std::make_unique<EventChannel>(engine.hostMessenger(), TunnelStatusListener::kStatusChannel);
        status_channel_->setStreamHandler({
            .onListen = [this](const EncodableValue&, EventSink sink) -> std::optional<ChannelError> {
                sink_ = sink;
                return std::nullopt;
            },
            .onCancel = [this](const EncodableValue&) -> std::optional<ChannelError> {
                sink_ = {};
                return std::nullopt;
            },
        });
    }
    void setStatus(const QString& status) {
        status_ = status;
        sink_.success(EncodableMap{{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("data"), status}});
    }

private:
    std::unique_ptr<MethodChannel> core_;
    std::unique_ptr<EventChannel> status_channel_;
    EventSink sink_;
    QString status_ = QStringLiteral("STOPPED");
};

void settle(ManualClock& clock, qint64 ms) {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    clock.advance(ms);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// Real time: the button's animations run on Qt's animation clock.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: nimbara-home-shots DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
    LocaleFonts::apply(AppLocalizations::current()->localeName());
    ScopedManualClock clock;
    Engine engine;
    ShotHost host(engine);
    TunnelStatusListener listener(engine.appMessenger());
    ZizProvider ziz(listener);

    const struct {
        const char* name;
        const char* status;
    } states[] = {{"disconnected", "STOPPED"}, {"connecting", "STARTING"}, {"connected", "STARTED"},
                  {"disconnecting", "STOPPING"}};
    int written = 0;
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        const char* themeName = theme->isDark() ? "dark" : "light";
        for (QSize size : kSizes) {
            AppTheme::setCurrent(*theme);
            ResponsiveMetrics::init(size.width(), size.height());
            QWidget window;
            AppTheme::apply(&window, *theme);
            window.setAutoFillBackground(true);
            ProviderScope::attach(&window, &ziz);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* screen = new HomeScreen;
            layout->addWidget(screen);
            window.resize(size);
            window.show();
            window.activateWindow();
            settle(clock.clock, 50);
            for (const auto& state : states) {
                host.setStatus(QString::fromLatin1(state.status));
                settle(clock.clock, 50);
                // Let the picture switch and the gradient finish.
                wait(700);
                const QString file = QStringLiteral("%1/dashboard-%2-%3-%4x%5.png")
                                         .arg(dir, QLatin1String(state.name), QLatin1String(themeName))
                                         .arg(size.width())
                                         .arg(size.height());
                if (window.grab().save(file)) ++written;
            }
            // The slow-connect hint: a start that stays "STARTING" past 5 s.
            host.setStatus(QStringLiteral("STOPPED"));
            settle(clock.clock, 50);
            emit plugin<AppLifecycle>().stateChanged(AppLifecycleState::resumed);
            host.setStatus(QStringLiteral("STARTING"));
            settle(clock.clock, 5'000);
            wait(700);
            settle(clock.clock, 400);  // the sheet's entrance runs on the app's clock
            const QString hint = QStringLiteral("%1/slow-connect-hint-%2-%3x%4.png")
                                     .arg(dir, QLatin1String(themeName))
                                     .arg(size.width())
                                     .arg(size.height());
            if (window.grab().save(hint)) ++written;
            ModalSheet::closeTop(&window);
            host.setStatus(QStringLiteral("STOPPED"));
            settle(clock.clock, 500);
        }
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(dir));
    return written > 0 ? 0 : 1;
}
