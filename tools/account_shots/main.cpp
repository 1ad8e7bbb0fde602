// nimbara-account-shots DIR [--locale TAG]: writes one PNG per account page state,
// theme and design size, named PAGE-TAG-THEME-WxH.png. No request leaves: the account
// holder has no endpoint.
#include "app/account/screens/login/login_screen.h"
#include "app/account/screens/registration/register_screen.h"
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/input/code_input.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/locale_fonts.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "platform/seams/time_source.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

using namespace nimbara;

namespace {

const QSize kSizes[] = {{390, 844}, {834, 1194}, {1440, 900}};

struct PageState {
    const char* name;
    std::function<QWidget*()> build;
};

void settle(ManualClock& clock) {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    clock.advance(1'000);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

void fill(QWidget* screen, const char* name, const QString& text) {
    if (auto* edit = screen->findChild<QLineEdit*>(QString::fromLatin1(name))) edit->setText(text);
}

std::vector<PageState> pageStates() {
    return {
        {"login", [] { return new LoginScreen; }},
        {"login-filled",
         [] {
             auto* s = new LoginScreen;
             fill(s, "login-identifier", QStringLiteral("member@nimbara.test"));
             fill(s, "login-password", QStringLiteral("password123"));
             return s;
         }},
        {"login-errors",
         [] {
             auto* s = new LoginScreen;
             fill(s, "login-identifier", QStringLiteral("member@nimbara"));
             QMetaObject::invokeMethod(s, [s] { s->signIn(); }, Qt::QueuedConnection);
             return s;
         }},
        {"reset-step0",
         [] {
             auto* s = new LoginScreen;
             fill(s, "login-identifier", QStringLiteral("member@nimbara.test"));
             s->openPasswordReset();
             return s;
         }},
        {"register", [] { return new RegisterScreen; }},
        {"register-email-errors",
         [] {
             auto* s = new RegisterScreen;
             s->setMode(RegisterScreen::SignupMode::email);
             fill(s, "register-email", QStringLiteral("new.user@nimbara"));
             fill(s, "register-password", QStringLiteral("short"));
             QMetaObject::invokeMethod(s, [s] { s->onSubmit(); }, Qt::QueuedConnection);
             return s;
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: nimbara-account-shots DIR [--locale TAG]\n");
        return 2;
    }
    const QString dir = args.at(1);
    const int at = args.indexOf(QStringLiteral("--locale"));
    const QString tag = at > 0 && at + 1 < args.size() ? args.at(at + 1) : QStringLiteral("en");
    AppLocalizations::setCurrent(LocaleId::fromTag(tag));
    QApplication::setLayoutDirection(QLocale(tag).textDirection());
    LocaleFonts::apply(AppLocalizations::current()->localeName());
    QDir().mkpath(dir);

    ScopedManualClock clock;
    ApiClient client;
    ApiService service(client);
    ApiProvider holder(service);

    int written = 0;
    for (const PageState& state : pageStates()) {
        for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
            for (QSize size : kSizes) {
                AppTheme::setCurrent(*theme);
                ResponsiveMetrics::init(size.width(), size.height());
                QWidget window;
                AppTheme::apply(&window, *theme);
                window.setAutoFillBackground(true);
                ProviderScope::attach(&window, &holder);
                auto* layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                window.resize(size);
                window.show();
                layout->addWidget(state.build());
                settle(clock.clock);
                const QString file = QStringLiteral("%1/%2-%3-%4-%5x%6.png")
                                         .arg(dir, QString::fromLatin1(state.name), tag,
                                              theme->isDark() ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(size.width())
                                         .arg(size.height());
                if (window.grab().save(file)) ++written;
            }
        }
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(dir));
    return written > 0 ? 0 : 1;
}
