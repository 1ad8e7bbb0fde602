/*
 * Carries out the profile's about, web site, support, legal, language and theme entries. install()
 * puts the actions into PagePlugins; from there they are called with a widget, through which the
 * holders and the catalogue are looked up. The only state kept here is the link opener; the rest
 * lives in SettingsProvider and ApiProvider. Actions that wait are coroutines started and left to
 * run, so widgets needed after a wait are held in a QPointer and tested again. Without a catalogue
 * the texts fall back to English literals.
 */
#include "app/root/actions/settings_actions.h"

#include "app/account/state/api_provider.h"
#include "app/account/state/legal_documents.h"
#include "app/catalogue/app_localizations.h"
#include "app/notices/legal/legal_document_sheet.h"
#include "app/notices/support/ticket_readings.h"
#include "app/shell/locale/language_display_names.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/navigation/page_plugins.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/views/action_row.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/scroll_list.h"
#include "app/shell/ui/views/surface_card.h"
#include "app/shell/ui/views/text_label.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/url_launcher.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <stdexcept>

namespace nimbara {

using RM = ResponsiveMetrics;
using Json = SettingsActions::Json;

namespace {

constexpr IconGlyph kHeadsetIcon{IconStyle::solid, 0xF590};
constexpr qint64 kDeveloperToastMs = 3'000;
const QString kTag = QStringLiteral("Settings");

// Returns a reference to a function-local static, so the default is made on first use and
// setLinkOpener can replace it in place.
SettingsActions::LinkOpener& linkOpener() {
    static SettingsActions::LinkOpener opener = [](QUrl url) { return plugin<UrlLauncher>().launch(url); };
    return opener;
}

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// One row of the language picker: the choice's label, and a check when current.
class LanguageRow : public QAbstractButton {
public:
    // The label is stored as the button's own text, which paintEvent reads back. The check is only
    // painted, so the accessible description is what tells a screen reader that the row is
    // selected.
    LanguageRow(const QString& code, const QString& label, bool current, QWidget* parent = nullptr)
        : QAbstractButton(parent), code_(code), current_(current) {
        setText(label);
        setObjectName(QStringLiteral("language-option-") + code);
        setAccessibleName(label);
        setAccessibleDescription(current ? QStringLiteral("selected") : QString());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    const QString& code() const { return code_; }
    bool isCurrent() const { return current_; }
    QSize sizeHint() const override { return {240, int(RM::scaled(48))}; }

protected:
    // QAbstractButton draws nothing itself, so the pressed tint, the label and the check are all
    // painted here.
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) p.fillRect(rect(), AppTheme::withOpacity(theme.primary, 0.08));
        const double inset = RM::scaled(16);
        p.setFont(theme.font(AppTheme::TextStyle::bodyLarge, RM::fontSize(15), current_ ? 600 : 400));
        p.setPen(current_ ? theme.primary : theme.onSurface);
        // Three insets are taken off: one before the label, one between label and check, one after
        // the check. With an inset of 16 and an icon of 18, a row 300 wide gives the label 300 -
        // 48 - 18 = 234, from 16 to 250; the check starts at 300 - 16 - 18 = 266. The room is kept
        // on rows without a check too, so all labels are cut at the same place.
        const QRectF box(inset, 0, width() - inset * 3 - RM::iconSize(18), height());
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeading,
                   QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, int(box.width())));
        if (current_) {
            const double side = RM::iconSize(18);
            AppIcons::checkIcon.paint(p, QRectF(width() - inset - side, (height() - side) / 2, side, side), side,
                                      theme.primary);
        }
    }

private:
    QString code_;
    bool current_;
};

}  // namespace

// An empty function brings the default launcher back. The stored opener is therefore never empty,
// and openWebsite can call it without a test; calling an empty std::function would throw.
void SettingsActions::setLinkOpener(LinkOpener opener) {
    linkOpener() = opener ? std::move(opener) : [](QUrl url) { return plugin<UrlLauncher>().launch(url); };
}

// ------------------------------------------------------------------ About

void SettingsActions::onAboutTapped(QWidget* context, const std::function<void()>& toggleSection) {
    ViewHaptics::playTap();
    // Counting the tap and showing the toast run code outside this class, so the view is tested
    // again before each later use.
    QPointer<QWidget> view(context);
    SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(context);
    if (settings) {
        // The count and the reveal change before the call first waits.
        settings->countServiceLogTap();
        // Equal to 5, not at least 5: the sixth tap finds the logs still shown and must not bring
        // the toast up again.
        if (view && settings->serviceLogTapCount() == 5 && settings->showServiceLogs()) {
            const auto c = AppLocalizations::of(view);
            MessageAction goToDashboard{c ? c->goToDashboard() : QStringLiteral("Go to Dashboard"), [] {
                                            ViewHaptics::playTap();
                                            navigateTo(QStringLiteral("/dashboard"));
                                        }};
            showInfoToast(view, c ? c->developerModeActivated() : QStringLiteral("Developer mode activated"),
                          goToDashboard, kDeveloperToastMs);
        }
    }
    // Also reached without a settings holder, so the section still opens and closes. An empty
    // function is skipped.
    if (view && toggleSection) toggleSection();
}

// ------------------------------------------------------------------ web site

bool SettingsActions::isPlaceholderWebsite(const QString& address) {
    const QString host = QUrl(address.trimmed()).host().toLower();
    // An address without a host is a placeholder only when it is blank. "example.com" without a
    // scheme is parsed as a path, so its host is empty and the answer is false; openWebsite then
    // rejects it as not a link.
    if (host.isEmpty()) return address.trimmed().isEmpty();
    // The reserved example names (RFC 2606).
    for (const char* reserved : {"example.com", "example.net", "example.org"})
        if (host == QLatin1String(reserved) || host.endsWith(u'.' + QLatin1String(reserved))) return true;
    return host.endsWith(QLatin1String(".example")) || host.endsWith(QLatin1String(".invalid"));
}

QCoro::Task<> SettingsActions::openWebsite(QWidget* context) {
    ViewHaptics::playTap();
    QPointer<QWidget> view(context);
    const QString address = BuildSettings::current().webSite;
    if (isPlaceholderWebsite(address)) {
        showInfoToast(view, QStringLiteral("Local demo only \u2014 no Torvane website is configured."));
        co_return;
    }
    // The handler only logs and notes the failure; the toast comes afterwards, once the view is
    // known to have survived the wait.
    bool failed = false;
    try {
        const QUrl url(address, QUrl::StrictMode);
        // Text without a scheme can still be a valid relative URL, so isValid() alone is not
        // enough. Throwing here sends a bad address down the same path as a launcher that fails.
        if (!url.isValid() || url.scheme().isEmpty()) throw std::runtime_error("not a link");
        co_await linkOpener()(url);  // its yes-or-no answer is not looked at
    } catch (const std::exception& error) {
        logEvent(QStringLiteral("Opening the web site failed: ") + errorText(error), kTag);
        failed = true;
    }
    if (failed && view) {
        const auto c = AppLocalizations::of(view);
        showErrorToast(view, c ? c->serviceUnavailable() : QStringLiteral("Service unavailable"));
    }
}

// ------------------------------------------------------------------ support

bool SettingsActions::hasSupportBadge(QWidget* context) {
    const SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(context);
    if (!settings) return false;
    // Tickets that cannot be read count as no unread reply, so a failure here does not keep the
    // support row from being built.
    try {
        return hasUnreadAdminReply(settings->supportTickets(), settings->ticketLastSeen());
    } catch (...) {
        return false;
    }
}

// The badge is worked out once, while the row is built. A reply that arrives or is read later
// shows only when the row is built again.
ActionRow* SettingsActions::buildSupportMenuTile(QWidget* context) {
    const auto c = AppLocalizations::of(context);
    QPointer<QWidget> view(context);
    QWidget* trailing = nullptr;
    if (hasSupportBadge(context)) {
        const AppTheme& theme = AppTheme::of(context);
        // The dot brings its own chevron in one container. Without an unread reply `trailing`
        // stays null.
        trailing = new QWidget;
        trailing->setObjectName(QStringLiteral("support-unread-badge"));
        auto* row = new QHBoxLayout(trailing);
        row->setContentsMargins(0, 0, 0, 0);
        const double dot = RM::scaled(8);
        row->setSpacing(int(dot));
        auto* badge = new QWidget(trailing);
        badge->setObjectName(QStringLiteral("support-unread-dot"));
        badge->setFixedSize(int(dot), int(dot));
        // A radius of half the side turns the square into a circle: a dot of 8 gets a radius of 4.
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                 .arg(theme.error.name())
                                 .arg(dot / 2));
        auto* chevron = new IconView(AppIcons::chevronRightIcon, 14, trailing);
        chevron->setColor(AppTheme::withOpacity(theme.onSurface, 0.30));
        row->addWidget(badge);
        row->addWidget(chevron);
    }
    auto* tile = new ActionRow(kHeadsetIcon, c ? c->supportTitle() : QStringLiteral("Support"),
                               [view] { onSupportTapped(view); }, trailing);
    tile->setObjectName(QStringLiteral("profile-support-entry"));
    return tile;
}

// The tile's callback passes its guarded pointer on, so `context` is null when the view it was
// built for has gone.
void SettingsActions::onSupportTapped(QWidget* context) {
    // The row has already played the tap feedback.
    if (!context) return;
    const auto c = AppLocalizations::of(context);
    ApiProvider* api = lookupApiProvider<ApiProvider>(context);
    // Without the account holder the sign-in state is unknown, so the user is sent neither to the
    // tickets nor to the login guide.
    if (!api) {
        showErrorToast(context, c ? c->serviceUnavailable() : QStringLiteral("Service unavailable"));
        return;
    }
    if (api->isSignedIn()) {
        pushLocation(QStringLiteral("/support"));
        return;
    }
    showWarningToast(context, c ? c->pleaseLoginToContinue() : QStringLiteral("Please login to continue"));
    navigateTo(QStringLiteral("/profile?showLoginGuide=true"));
}

// ------------------------------------------------------------------ terms and privacy

QCoro::Task<std::optional<Json>> SettingsActions::fetchLegalDocumentForDisplay(ApiProvider* apiRaw,
                                                                                 SettingsProvider* settingsRaw) {
    // Both holders are guarded before the first wait. The settings holder is not touched until the
    // synchronisation has ended, and it may have been destroyed by then.
    QPointer<ApiProvider> api(apiRaw);
    QPointer<SettingsProvider> settings(settingsRaw);
    if (api) {
        try {
            auto sync = api->syncLegalDocuments();
            const Json answer = co_await std::move(sync);
            const Json documents = parseLegalDocumentList(answer);
            // An empty list is no success: like an exception or a missing account holder, it leads
            // on to the cached copy below.
            if (!documents.empty()) co_return documents.front();
        } catch (const std::exception& error) {
            logEvent(QStringLiteral("Failed to synchronize legal document for display: ") + errorText(error), kTag);
        }
    }
    if (!settings) co_return std::nullopt;
    try {
        auto load = settings->loadLegalDocuments();
        const std::optional<Json> cached = co_await std::move(load);
        // A missing cache is passed on as a null Json, so it goes through the same parsing and the
        // same empty test as a stored list.
        const Json documents = parseLegalDocumentList(cached.value_or(Json()));
        if (documents.empty()) co_return std::nullopt;
        co_return documents.front();
    } catch (const std::exception& error) {
        logEvent(QStringLiteral("Failed to load cached legal document: ") + errorText(error), kTag);
        co_return std::nullopt;
    }
}

// One document carries both texts, each under its own key; `privacy` picks the key and the sheet
// that shows it.
QCoro::Task<> SettingsActions::showLegalDocument(QWidget* context, bool privacy) {
    ViewHaptics::playTap();
    QPointer<QWidget> view(context);
    // The holders are looked up before the wait, while `context` can still be used; afterwards
    // only `view` may be.
    ApiProvider* api = lookupApiProvider<ApiProvider>(context);
    SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(context);
    const std::optional<Json> document = co_await fetchLegalDocumentForDisplay(api, settings);
    if (!view) co_return;
    std::optional<QString> text;
    const char* key = privacy ? "privacy_policy" : "user_agreement";
    // contains() has to come first, as the const operator[] of nlohmann's JSON requires the key to
    // exist. With no document, no such key or a value that is not a string, `text` stays unset and
    // the sheet is opened all the same.
    if (document && document->contains(key) && (*document)[key].is_string())
        text = QString::fromStdString((*document)[key].get<std::string>());
    // Shown, not waited for: the dialog lives on its own.
    if (privacy)
        LegalDocumentSheet::showPrivacyPolicy(view, text);
    else
        LegalDocumentSheet::showUserAgreement(view, text);
}

QCoro::Task<> SettingsActions::showUserAgreement(QWidget* context) { return showLegalDocument(context, false); }
QCoro::Task<> SettingsActions::showPrivacyPolicy(QWidget* context) { return showLegalDocument(context, true); }

// ------------------------------------------------------------------ language

QString SettingsActions::languageTileName(QWidget* context) {
    const auto c = AppLocalizations::of(context);
    const QString systemDefault = c ? c->systemDefaultOption() : QStringLiteral("System Default");
    try {
        const SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(context);
        if (!settings) return systemDefault;
        // A locale code without a display name reads as the system default, the same as a missing
        // holder or an exception.
        return languageDisplayName(settings->localeCode()).value_or(systemDefault);
    } catch (...) {
        return systemDefault;
    }
}

// The answer must be one of the codes showLanguagePicker gives its rows, since the current row is
// found by plain string equality. An unlisted code leaves every row without a check.
QString SettingsActions::currentLanguageCode(QWidget* context) {
    try {
        const SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(context);
        return settings ? settings->localeCode() : QStringLiteral("system");
    } catch (...) {
        return QStringLiteral("system");
    }
}

QWidget* SettingsActions::buildLanguageTile(QWidget* context) {
    const auto c = AppLocalizations::of(context);
    const AppTheme& theme = AppTheme::of(context);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    // The card pads the sides already: on a phone the tile is half the width and
    // "Language" must still fit.
    row->setContentsMargins(0, int(RM::scaled(12)), 0, int(RM::scaled(12)));
    row->setSpacing(int(RM::scaled(10)));
    auto* icon = new IconView(AppIcons::languageIcon, RM::iconSize(20), body);
    icon->setColor(theme.primary);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new TextLabel(c ? c->languageLabel() : QStringLiteral("Language"), body);
    title->setFont(theme.font(AppTheme::TextStyle::titleSmall, RM::fontSize(15), 600));
    title->setColor(theme.onSurface);
    auto* name = new TextLabel(languageTileName(context), body);
    name->setObjectName(QStringLiteral("language-tile-name"));
    name->setWordWrap(true);
    // A wrapped name may take two lines at most: with a line spacing of 18 the label stops growing
    // at 36. The metrics must come from the same font that is set on the next line, or the second
    // line would be cut.
    name->setMaximumHeight(int(QFontMetrics(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(13))).lineSpacing() * 2));
    name->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(13)));
    name->setColor(theme.onSurfaceVariant);
    texts->addWidget(title);
    texts->addWidget(name);
    auto* chevron = new IconView(AppIcons::chevronDownIcon, RM::iconSize(14), body);
    chevron->setColor(AppTheme::withOpacity(theme.onSurface, 0.45));
    row->addWidget(icon);
    // The stretch of 1 gives the spare width to the texts, which keeps the chevron at the far
    // edge.
    row->addLayout(texts, 1);
    row->addWidget(chevron);
    // The callback goes through a guarded pointer because the card does not keep `context` alive.
    QPointer<QWidget> view(context);
    auto* card = new SurfaceCard(body, [view] {
        if (view) showLanguagePicker(view);
    });
    card->setObjectName(QStringLiteral("profile-language-entry"));
    return card;
}

// Builds the rows, the list and the close button, then waits until the dialog has ended. `context`
// is used only before that wait, so it needs no guard here.
QCoro::Task<> SettingsActions::showLanguagePicker(QWidget* context) {
    if (!context) co_return;
    const auto c = AppLocalizations::of(context);
    QPointer<SettingsProvider> settings = lookupSettingsProvider<SettingsProvider>(context);
    const QString current = currentLanguageCode(context);

    QList<QWidget*> rows;
    // Captures the locals by reference, which holds because it is called only in this function and
    // before the wait.
    auto addRow = [&](const QString& code, const QString& label) {
        auto* row = new LanguageRow(code, label, code == current);
        QPointer<LanguageRow> guard(row);
        // With the row as receiver, the connection ends when the row is destroyed. The task
        // returned by selectLanguageOption is not awaited; it runs on after the click has been
        // handled.
        QObject::connect(row, &QAbstractButton::clicked, row, [guard, settings] {
            // Without a settings holder the rows do nothing.
            if (!guard || !settings) return;
            selectLanguageOption(guard, guard->code());
        });
        rows << row;
    };
    // Comes first, ahead of the named languages, and selectLanguageOption treats this code as no
    // choice.
    addRow(QStringLiteral("system"), c ? c->systemDefaultOption() : QStringLiteral("System Default"));
    for (const LanguageDisplayName& language : languageDisplayNames())
        addRow(language.code.toString(), language.name.toString());
    auto* list = new ScrollList(rows);
    list->setObjectName(QStringLiteral("language-picker-list"));
    // The button is made before the list is in a sheet, so its action looks the sheet up through
    // the list when pressed. The guard covers a list that has already gone.
    QPointer<QWidget> listGuard(list);
    auto* close = new DialogAction(
        c ? c->closeButton() : QStringLiteral("Close"),
        [listGuard] {
            if (ModalSheet* sheet = listGuard ? ModalSheet::of(listGuard) : nullptr) sheet->closeWith();
        },
        DialogAction::Style{.color = std::nullopt, .filled = true, .destructive = false});
    const QString title = c ? c->selectLanguage() : QStringLiteral("Select Language");
    QCoro::Task<QVariant> shown = showAppDialog(context, title, AppIcons::languageIcon, list, close);
    // The dialog's answer is dropped: a tapped row has applied its choice through
    // selectLanguageOption before it closes the sheet.
    co_await std::move(shown);
}

// `code` is taken by value because the caller passes a reference into the row, and the row may be
// destroyed while the change is awaited.
QCoro::Task<> SettingsActions::selectLanguageOption(QWidget* row, QString code) {
    ViewHaptics::playTap();
    QPointer<QWidget> view(row);
    QPointer<SettingsProvider> settings = lookupSettingsProvider<SettingsProvider>(row);
    if (!settings) {
        // The picker sits over the window: the holder is found from the profile that opened it.
        if (AppNavigator* navigator = AppNavigator::instance())
            settings = lookupSettingsProvider<SettingsProvider>(navigator->rootContext());
    }
    if (settings) {
        try {
            const std::optional<QString> chosen =
                code == QLatin1String("system") ? std::nullopt : std::optional<QString>(code);
            QCoro::Task<> change = settings->setLanguage(chosen);
            co_await std::move(change);
        } catch (...) {
        }
    }
    // Reached after a failed change and without a holder too, so the picker does not stay open.
    // The sheet is looked up only now because the user may have closed it during the wait.
    if (view)
        if (ModalSheet* sheet = ModalSheet::of(view)) sheet->closeWith();
}

// ------------------------------------------------------------------ theme

bool SettingsActions::isDarkMode(QWidget* context) {
    const SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(context);
    return settings && settings->isDarkMode(context);
}

void SettingsActions::toggleTheme(QWidget* context) {
    ViewHaptics::playTap();
    SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(context);
    if (!settings) return;
    // An exception must not travel out through Qt's event delivery, so a failed switch leaves
    // things as they are.
    try {
        settings->toggleTheme();
    } catch (...) {
    }
}

// Assigns every entry anew, so a repeated call, as when another AppRoot is made, simply sets the
// same actions again.
void SettingsActions::install() {
    PagePlugins::Settings& entries = PagePlugins::instance().settings;
    entries.aboutTapped = [](QWidget* context, std::function<void()> toggleSection) {
        onAboutTapped(context, toggleSection);
    };
    // The returned task is dropped here and in the two entries below: a QCoro task starts at the
    // call and finishes on its own after its first wait.
    entries.openWebsite = [](QWidget* context) { openWebsite(context); };
    entries.showUserAgreement = [](QWidget* context) { showUserAgreement(context); };
    entries.showPrivacyPolicy = [](QWidget* context) { showPrivacyPolicy(context); };
    entries.toggleTheme = [](QWidget* context) { toggleTheme(context); };
    entries.supportTile = [](QWidget* context) -> QWidget* { return buildSupportMenuTile(context); };
    entries.languageTile = [](QWidget* context) { return buildLanguageTile(context); };
}

}  // namespace nimbara
