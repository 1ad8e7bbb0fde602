/*
 * Builds the scrollable list of server locations and measures their latency once per screen.
 * rebuild() makes the rows from the provider's state and, until probing has begun, queues
 * probeOnce(), which fills sweeps_ and starts the tester; results then update a country's sweep
 * and its badge. The sweeps are kept apart from the rows, so a later rebuild shows what has been
 * measured so far. Pressing a row runs a coroutine that stores the zone, closes the dialog and
 * awaits onSelect last.
 */
#include "app/connection/picker/server_picker_screen.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/country_names.h"
#include "app/connection/picker/latency_badge.h"
#include "app/connection/latency/latency_tester.h"
#include "app/connection/picker/picker_countries.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace nimbara {

namespace {

constexpr IconGlyph kMagicWand{IconStyle::solid, 0xE2CA};
constexpr IconGlyph kEmptyCircle{IconStyle::regular, 0xF111};
const QColor kGreen(0x4C, 0xAF, 0x50);

// What a row shows in its leading circle: a flag (text) or an icon in a colour.
struct Leading {
    // Shown when icon is empty. Without a colour the circle takes the theme's primary.
    QString text;
    std::optional<IconGlyph> icon;
    std::optional<QColor> colour;
};

// A pressable row of the picker.
class PickerRow : public QWidget {
public:
    // The trailing widget may be null. Otherwise the layout makes it a child of this row, so it is
    // deleted with the row.
    PickerRow(const Leading& leading, const QString& title, const QString& subtitle, bool bold, QWidget* trailing,
              std::function<void()> onPress)
        : onPress_(std::move(onPress)) {
        setCursor(Qt::PointingHandCursor);
        const AppTheme& theme = AppTheme::current();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        auto* lead = new QLabel(leading.icon ? leading.icon->text() : leading.text);
        lead->setFixedSize(40, 40);
        lead->setAlignment(Qt::AlignCenter);
        QFont leadFont = font();
        leadFont.setPixelSize(22);
        lead->setFont(leading.icon ? leading.icon->font(18) : leadFont);
        const QColor circle = leading.colour.value_or(theme.primary);
        // The fill is the circle's colour at 14% opacity, which needs HexArgb because a plain
        // name() drops the alpha. A radius of 20 is half the label's 40 pixels and makes it round.
        lead->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px; color: %2;")
                                .arg(AppTheme::withOpacity(circle, 0.14).name(QColor::HexArgb), circle.name()));
        row->addWidget(lead);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleLabel = new QLabel(title);
        // A label guesses the format by default; plain text keeps a title with markup characters
        // from being rendered as rich text.
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, bold ? QFont::Bold : QFont::Medium));
        auto* subtitleLabel = new QLabel(subtitle);
        subtitleLabel->setTextFormat(Qt::PlainText);
        subtitleLabel->setFont(theme.font(AppTheme::TextStyle::bodySmall));
        QPalette dim = subtitleLabel->palette();
        dim.setColor(QPalette::WindowText, theme.onSurfaceVariant);
        subtitleLabel->setPalette(dim);
        texts->addWidget(titleLabel);
        texts->addWidget(subtitleLabel);
        row->addLayout(texts, 1);
        if (trailing) row->addWidget(trailing);
    }

protected:
    // Acts on release and only inside the row, so dragging off before letting go cancels the
    // press.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && onPress_) onPress_();
    }

private:
    std::function<void()> onPress_;
};

// The label has no parent yet; the layout it is added to gives it an owner.
QLabel* checkMark(bool selected) {
    const IconGlyph glyph = selected ? AppIcons::successIcon : kEmptyCircle;
    auto* mark = new QLabel(glyph.text());
    mark->setFont(glyph.font(20));
    QPalette palette = mark->palette();
    palette.setColor(QPalette::WindowText, selected ? kGreen : AppTheme::current().outline);
    mark->setPalette(palette);
    return mark;
}

}  // namespace

ServerPickerScreen::ServerPickerScreen(ApiProvider* api, Actions actions, LatencyTester* tester, QWidget* parent)
    : QWidget(parent), api_(api), actions_(std::move(actions)) {
    // A tester passed in is borrowed and has to stay valid until probeOnce() has used it;
    // ownTester_ then stays null.
    if (!tester) ownTester_ = std::make_unique<LatencyTester>();
    tester_ = tester ? tester : ownTester_.get();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    list_ = new QVBoxLayout(body);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    rebuild();
}

// The flag is cleared before the abort fires, so a tester callback that runs during or after the
// abort returns before it touches members that are going away.
ServerPickerScreen::~ServerPickerScreen() {
    *alive_ = false;
    abort_.fire();
}

// Turns a locale name such as pt_BR into pt-BR, and falls back to en without a catalogue.
QString ServerPickerScreen::languageTag() const {
    const auto catalogue = AppLocalizations::of(this);
    QString tag = catalogue ? catalogue->localeName() : QStringLiteral("en");
    return tag.replace(u'_', u'-');
}

// QList::value() checks the range: a bad index gives an empty string here, and a null pointer from
// rowWidget().
QString ServerPickerScreen::rowTitle(int index) const { return rowTitles_.value(index); }
QString ServerPickerScreen::rowSubtitle(int index) const { return rowSubtitles_.value(index); }
QWidget* ServerPickerScreen::rowWidget(int index) const { return rowWidgets_.value(index); }

// Compares the whole list by value, so a new but equal list is not grouped again. The returned
// reference is to countries_, whose elements are replaced by the next call with another list or
// language.
const std::vector<PickerCountry>& ServerPickerScreen::countriesOf(const nlohmann::ordered_json& servers,
                                                                  const QString& tag) {
    if (!grouped_ || tag != groupedTag_ || servers != groupedServers_) {
        countries_ = PickerCountry::fromServers(servers, tag);
        groupedServers_ = servers;
        groupedTag_ = tag;
        grouped_ = true;
    }
    return countries_;
}

// A country may lack a row or a sweep when the list has changed since probing began; then nothing
// happens.
void ServerPickerScreen::showSweep(const QString& code) {
    LatencyBadge* badge = badges_.value(code);
    const auto sweep = sweeps_.find(code);
    if (badge && sweep != sweeps_.end()) badge->setSweep(sweep->second);
}

void ServerPickerScreen::rebuild() {
    // takeAt() hands over the item but not its widget, so both are deleted. The closing stretch
    // has no widget, and deleting null does nothing.
    while (QLayoutItem* item = list_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // rowWidgets_ and badges_ still point at the rows deleted above, so they must be emptied even
    // when the return below leaves the list blank.
    rowCodes_.clear();
    rowTitles_.clear();
    rowSubtitles_.clear();
    rowWidgets_.clear();
    badges_.clear();
    if (!api_) return;
    const auto catalogue = AppLocalizations::of(this);
    const nlohmann::ordered_json& servers = api_->servers();
    // The probe is put off to the event loop, so this rebuild has made its badges by then. The
    // lambda holds a copy of the list, as the provider's may change first. Several rebuilds before
    // the timer fires queue several calls, of which probeOnce() lets one through.
    if (!probed_ && servers.is_array() && !servers.empty()) {
        QPointer<ServerPickerScreen> self(this);
        QTimer::singleShot(0, this, [self, servers] {
            if (self) self->probeOnce(servers);
        });
    }
    const bool autoZone = api_->autoZone();
    list_->addWidget(new PickerRow(Leading{{}, kMagicWand, kGreen},
                                   catalogue ? catalogue->smartSelectionOption() : QStringLiteral("Smart Selection"),
                                   catalogue ? catalogue->autoSelectBestServer()
                                             : QStringLiteral("Automatically choose the best server"),
                                   false, autoZone ? checkMark(true) : nullptr, [this] { selectAuto(); }));
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::withOpacity(AppTheme::current().outline, 0.5).name(QColor::HexArgb)));
    list_->addWidget(divider);
    const QString tag = languageTag();
    for (const PickerCountry& country : countriesOf(servers, tag)) {
        // With automatic selection on, no country is marked, even if the stored label equals its
        // code.
        const bool selected = !autoZone && api_->zoneLabel() == country.code;
        const bool blocked = api_->isCountryBlocked(country.code);
        // The offset changes the displayed number alone. With 3 servers and an offset of 10 the
        // row says 13, while the sweep still expects 3 results.
        const int count = static_cast<int>(country.servers + api_->serverCountOffset());
        const QString title = localizedCountryName(country.code, tag);
        const QString subtitle = catalogue ? catalogue->serversAvailable(count)
                                           : QStringLiteral("%1 servers available").arg(count);
        auto* trailing = new QWidget;
        auto* trailingRow = new QHBoxLayout(trailing);
        trailingRow->setContentsMargins(0, 0, 0, 0);
        auto* badge = new LatencyBadge;
        const auto sweep = sweeps_.find(country.code);
        // A rebuild in the middle of probing hands the new badge the progress so far; a country
        // without a sweep gets the spinner.
        badge->setSweep(sweep == sweeps_.end() ? std::nullopt : std::optional<LatencySweep>(sweep->second));
        trailingRow->addWidget(badge);
        badges_.insert(country.code, badge);
        trailingRow->addWidget(checkMark(selected));
        const QString code = country.code;
        // The blocked state is captured as it is now, so a change in the provider reaches the
        // press handler with the next rebuild.
        auto* row = new PickerRow(Leading{countryFlag(code), std::nullopt, std::nullopt}, title, subtitle, selected, trailing,
                                  [this, code, blocked] { selectCountry(code, blocked); });
        // The effect just dims the row. It can still be pressed, and selectCountry() then shows
        // the usage explanation.
        if (blocked) {
            auto* dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(0.4);
            row->setGraphicsEffect(dim);
        }
        list_->addWidget(row);
        rowCodes_ << code;
        rowTitles_ << title;
        rowSubtitles_ << subtitle;
        rowWidgets_ << row;
    }
    list_->addStretch(1);
}

// probed_ is never reset, so a list that changes later is not measured again by this screen.
void ServerPickerScreen::probeOnce(nlohmann::ordered_json servers) {
    if (probed_) return;
    probed_ = true;
    for (const PickerCountry& country : countriesOf(servers, languageTag())) {
        // Filled in before the tester starts, because the callback drops results for countries
        // without a sweep. The total is the country's server count, so it turns unreachable once
        // that many probes have failed.
        sweeps_[country.code] = LatencySweep{country.servers, 0, std::nullopt};
        showSweep(country.code);
    }
    // The callback shares ownership of the flag and can read it after the screen is gone; it uses
    // this only while the flag is true.
    const std::shared_ptr<bool> alive = alive_;
    // A result changes one country's badge: only that one is touched.
    tester_->testServers(servers, abort_, [this, alive](const nlohmann::ordered_json& entry, std::optional<int> ms) {
        if (!*alive) return;
        const QString code = PickerCountry::countryOf(entry);
        const auto found = sweeps_.find(code);
        if (found == sweeps_.end()) return;
        found->second.record(ms);
        showSweep(code);
    });
}

// The code is taken by value because the coroutine can outlive the row that started it. A blocked
// country leaves the zone unchanged and the dialog open.
QCoro::Task<> ServerPickerScreen::selectCountry(QString code, bool blocked) {
    if (actions_.haptic) actions_.haptic();
    if (blocked) {
        if (actions_.showUsageInfo) co_await actions_.showUsageInfo();
        co_return;
    }
    if (api_) {
        api_->setZoneLabel(code);
        api_->selectZone(code);
    }
    // The dialog goes away with this view: keep what the choice still needs.
    auto onSelect = actions_.onSelect;
    if (actions_.closeDialog) actions_.closeDialog();
    if (onSelect) co_await onSelect(code);
}

// Follows the same steps as selectCountry(), but the provider gets two different strings, Smart as
// the zone and Auto as the label, and onSelect gets nullopt instead of either.
QCoro::Task<> ServerPickerScreen::selectAuto() {
    if (actions_.haptic) actions_.haptic();
    if (api_) {
        api_->selectZone(QStringLiteral("Smart"));
        api_->setZoneLabel(QStringLiteral("Auto"));
    }
    // Copied before closing, since actions_ may be destroyed together with the screen.
    auto onSelect = actions_.onSelect;
    if (actions_.closeDialog) actions_.closeDialog();
    if (onSelect) co_await onSelect(std::nullopt);
}

}  // namespace nimbara
