/*
 * Follows a change notifier and shows its rows, or a spinner or message in their place. A show
 * event looks up the holder, connects its notifications to rebuild() and starts the first load;
 * runLoad() updates no view itself, so results appear through those notifications. A rebuild makes
 * the header, summary, chips and message anew but keeps the list widget while it can, and
 * listStale_ carries a row change over rebuilds that show a message instead.
 */
#include "app/shell/ui/views/list_page.h"

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/views/filter_chip.h"
#include "app/shell/ui/views/icon_text_button.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/list_page_header.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/pull_to_refresh.h"
#include "app/shell/ui/views/surface_card.h"
#include "app/shell/ui/views/text_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nimbara {

// No view is built yet: rebuild() calls pure virtual hooks, which can't be reached until the
// derived constructor runs. The bottom margin is 0 because the list brings its own 24 px of
// padding.
ListPage::ListPage(const QString& name, FindHolder findHolder, QWidget* parent)
    : QWidget(parent), name_(name), findHolder_(findHolder) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    outer->addWidget(content_);
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(16, 12, 16, 0);
    layout_->setSpacing(12);
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { rebuild(); });
}

// QObject drops its connections later, in its own destructor; a notification before that would run
// rebuild() on members already destroyed.
ListPage::~ListPage() { disconnect(holderConnection_); }

// Static, with the pointer taken by value, so the coroutine's frame holds no bare `this`. A page
// already gone makes it a no-op, and nothing of the page is touched here after the await.
QCoro::Task<> ListPage::runLoad(QPointer<ListPage> page) {
    if (page) co_await page->loadPage();
}

bool ListPage::event(QEvent* e) {
    // The holders are made on first use: a page built out of sight asks for none.
    if (e->type() == QEvent::Show || (e->type() == QEvent::ParentChange && isVisible())) watchHolder();
    if (e->type() == QEvent::PaletteChange) rebuild();
    return QWidget::event(e);
}

void ListPage::watchHolder() {
    // The page may have moved under another holder.
    if (ChangeNotifier* found = findHolder_(this); found != holder_) {
        disconnect(holderConnection_);
        holder_ = found;
        if (found) holderConnection_ = connect(found, &ChangeNotifier::changed, this, [this] { rebuild(); });
        rebuild();
    }
    if (holder_ && !loadStarted_ && isVisible()) {
        // Set once and not reset: showing the page again or moving it under another holder starts
        // no second load. firstLoadStarts() goes first because a QCoro task begins running as soon
        // as it is called.
        loadStarted_ = true;
        firstLoadStarts();
        runLoad(this);
    }
}

void ListPage::discard(QWidget*& widget) {
    if (!widget) return;
    // Out of the tree at once; deleted later, as a button of it may be the caller.
    layout_->removeWidget(widget);
    // Hidden before it loses its parent, since a widget without one is a window of its own. The
    // reference lets the caller's member become null, so discarding twice does nothing.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
    widget = nullptr;
}

void ListPage::rebuild() {
    discard(top_);
    discard(message_);
    if (!holder_) {
        if (const std::optional<Message> alone = unavailableMessage()) {
            if (pull_) {
                // discard() needs a QWidget* it can set to null, hence the local copy. Both
                // members are cleared so that a later rebuild with a holder makes a new list.
                QWidget* pull = pull_;
                pull_ = nullptr;
                list_ = nullptr;
                discard(pull);
            }
            message_ = buildMessage(*alone, QString());
            layout_->addWidget(message_, 1);
            return;
        }
    }
    // A page without a holder and without an unavailable message also gets here, so its hooks must
    // cope with followedHolder() being null.
    top_ = new QWidget(content_);
    auto* column = new QVBoxLayout(top_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildHeader());
    column->addWidget(buildSummary());
    column->addWidget(buildChips());
    // At index 0, as a kept pull_ may already be in the layout.
    layout_->insertWidget(0, top_);

    // takeRowsOnce() stands first so that `||` can't skip it. If rows change while an error is
    // shown, the flag stays true; the next rebuild may find the same source and get false, yet the
    // list is still refilled.
    listStale_ = takeRowsOnce() || listStale_;
    // The order decides what wins: a load with no entries shows the spinner even if an error is
    // still set, and an error hides rows that exist. Past these branches rowCount() is not 0.
    if (loading() && !hasEntries()) {
        message_ = buildSpinner();
    } else if (const std::optional<Message> error = errorMessage()) {
        message_ = buildMessage(*error, name_ + QStringLiteral("-error"));
    } else if (rowCount() == 0) {
        message_ = buildMessage(emptyMessage(), name_ + QStringLiteral("-empty"));
    }
    if (message_) {
        // Hidden, not discarded: when the same rows return after a passing error, their built
        // items and scroll position are still there.
        if (pull_) pull_->hide();
        layout_->addWidget(message_, 1);
        return;
    }
    if (!pull_) {
        const QPointer<ListPage> self(this);
        // Starts at 0 items; as rowCount() is above 0 here, the count check below fills it in this
        // same rebuild.
        list_ = new LazyScrollList([this](int index) { return buildRow(index); }, 0, QMargins(0, 0, 0, 24));
        list_->setObjectName(name_ + QStringLiteral("-list"));
        pull_ = new PullToRefresh(list_, [self]() -> QCoro::Task<> { return runLoad(self); },
                                  QStringLiteral("assets/logo.png"), content_);
        layout_->addWidget(pull_, 1);
    }
    pull_->show();
    // The same rows keep their built items and the scroll position.
    if (listStale_ || list_->itemCount() != rowCount()) {
        listStale_ = false;
        list_->setItemCount(rowCount());
    }
}

bool ListPage::takeRowsOnce() {
    // Rebuilds come with every notification of the holder: the rows are taken and
    // compared again only once the holder has another list or the filter changed.
    const Source source{holder_.data(), rowsRevision(), chosenFilter()};
    if (rowsSource_ == source) return false;
    rowsSource_ = source;
    return takeRows();
}

// The gap is the row's own bottom margin, so it counts in the row's height: a 60 px card with a
// gap of 8 asks for 68 px. The row has no parent until the caller places it.
QWidget* ListPage::cardRow(QWidget* content, std::function<void()> open, int gap, const QString& name) {
    auto* row = new QWidget;
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, gap);
    auto* surface = new SurfaceCard(content, std::move(open), QMargins(0, 0, 0, 0), row);
    surface->setObjectName(name);
    outer->addWidget(surface);
    return row;
}

QWidget* ListPage::detailsBody(const QList<QWidget*>& sections, const QString& name) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (QWidget* section : sections) column->addWidget(section);
    // The resizable scroll area stretches the body to fill the view; this takes up the spare
    // height so short sections stay at the top.
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    return scroll;
}

QWidget* ListPage::buildHeader() {
    const auto texts = AppLocalizations::of(this);
    const QPointer<ListPage> self(this);
    return new ListPageHeader(name_, title(), texts->refreshButton(), loading(), AppTheme::of(this),
                              {[] {
                                   if (AppNavigator* navigator = AppNavigator::instance(); navigator && navigator->canPop())
                                       navigator->pop();
                               },
                               [self] { runLoad(self); }});
}

QWidget* ListPage::buildChips() {
    const AppTheme& theme = AppTheme::of(this);
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QString chosen = chosenFilter();
    const QPointer<ListPage> self(this);
    for (const Chip& chip : chips()) {
        auto* button = new FilterChip(chip.label, chip.value == chosen, theme, bar);
        button->setObjectName(name_ + QStringLiteral("-filter-") + chip.value);
        // The value is copied, as the chips are gone once the loop ends. No rebuild is asked for
        // here: chooseFilter() has to bring one about for chips and rows to follow. That may
        // discard this very button during its click, which discard() allows for.
        connect(button, &QPushButton::clicked, this, [self, value = chip.value] {
            ViewHaptics::playTap();
            if (self) self->chooseFilter(value);
        });
        row->addWidget(button);
    }
    row->addStretch(1);
    return bar;
}

QWidget* ListPage::buildSpinner() {
    auto* box = new QWidget(content_);
    box->setObjectName(name_ + QStringLiteral("-list-loading"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(new LoadingSpinner(24, std::nullopt, 2.5, box), 0, Qt::AlignCenter);
    column->addStretch(1);
    return box;
}

QWidget* ListPage::buildMessage(const Message& message, const QString& name) {
    const AppTheme& theme = AppTheme::of(this);
    auto* box = new QWidget(content_);
    if (!name.isEmpty()) box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* icon = new IconView(message.icon, message.iconSize, box);
    icon->setColor(message.iconColor);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    if (!message.title.isEmpty()) {
        auto* title = new TextLabel(message.title, box);
        title->setObjectName(name_ + QStringLiteral("-message-title"));
        title->setFont(theme.font(AppTheme::TextStyle::titleMedium, 0, QFont::DemiBold));
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
    }
    auto* detail = new TextLabel(message.detail, box);
    detail->setObjectName(message.detailName);
    detail->setWordWrap(message.wrapDetail);
    detail->setAlignment(Qt::AlignCenter);
    if (message.detailColor) detail->setColor(*message.detailColor);
    column->addWidget(detail);
    if (message.retry) {
        auto* retry = new IconTextButton(AppLocalizations::of(this)->retryButton(), box);
        retry->setIcon(AppIcons::refreshIcon.icon(14, theme.onSurface));
        retry->setObjectName(name_ + QStringLiteral("-retry"));
        // The connection keeps its own copy of the callback, so `message` may be a temporary.
        connect(retry, &QPushButton::clicked, this, message.retry);
        column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return box;
}

}  // namespace nimbara
