// The list page over a holder: the rows keep their built items over notifications
// that leave them as they are, the body's loading, error and empty states, the
// filter chips, and a page without a holder until it is moved under one.
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/settings/change_notifier.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/list_page.h"
#include "app/shell/ui/views/text_label.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace nimbara {
namespace {

// The tests drive the page by writing these fields. Only setRows() notifies by itself; after
// changing loading, error or rows directly, a test must call notifyListeners() if a page is
// already open.
class RowsHolder : public ChangeNotifier {
    Q_OBJECT
public:
    using ChangeNotifier::ChangeNotifier;
    // The revision goes up even when the new rows equal the old ones, so an open page takes them
    // again and has to find out for itself that nothing changed.
    void setRows(std::vector<QString> fresh) {
        rows = std::move(fresh);
        ++revision;
        notifyListeners();
    }

    std::vector<QString> rows;
    quint64 revision = 0;
    bool loading = false;
    std::optional<QString> error;
    int loads = 0;
};

// Rows of text; the "short" filter keeps the rows of at most three letters.
class RowsPage : public HolderListPage<RowsHolder> {
public:
    // rebuild() runs here rather than in the base constructor because the overrides below can only
    // be reached, and filter_ and shown_ only have their values, once the base part is complete.
    explicit RowsPage(bool unavailableAlone = false)
        : HolderListPage(QStringLiteral("rows"), nullptr), unavailableAlone_(unavailableAlone) {
        rebuild();
    }
    int takes = 0;

private:
    // Runs to its end without suspending, so the count is already up when the caller continues.
    // Without a holder nothing is counted.
    QCoro::Task<> loadPage() override {
        if (holder()) ++holder()->loads;
        co_return;
    }
    QString title() const override { return QStringLiteral("Rows"); }
    bool loading() const override { return holder() && holder()->loading; }
    bool hasEntries() const override { return holder() && !holder()->rows.empty(); }
    QWidget* buildSummary() override { return new QWidget; }
    std::vector<Chip> chips() const override {
        return {{QStringLiteral("all"), QStringLiteral("All")}, {QStringLiteral("short"), QStringLiteral("Short")}};
    }
    QString chosenFilter() const override { return filter_; }
    // A new filter leaves the holder's revision as it was, and a notification with an unchanged
    // revision takes no rows, so the page is rebuilt directly.
    void chooseFilter(const QString& value) override {
        filter_ = value;
        rebuild();
    }
    quint64 rowsRevision() const override { return holder() ? holder()->revision : 0; }
    // Filters into a fresh list and lets replaceRows() compare it with shown_ and report the
    // outcome. With "short", the rows "a", "long one", "abc" and "abcd" have 1, 8, 3 and 4
    // letters, so "a" and "abc" stay. Without a holder the fresh list is empty.
    bool takeRows() override {
        ++takes;
        std::vector<QString> fresh;
        if (holder())
            for (const QString& row : holder()->rows)
                if (filter_ == QLatin1String("all") || row.size() <= 3) fresh.push_back(row);
        return replaceRows(shown_, std::move(fresh));
    }
    int rowCount() const override { return int(shown_.size()); }
    // The index must be below rowCount(), as shown_ is read without a bounds check. The fixed 40
    // px make scroll positions predictable: 400 px is ten rows.
    QWidget* buildRow(int index) override {
        auto* row = new TextLabel(shown_[std::size_t(index)]);
        row->setFixedHeight(40);
        return row;
    }
    Message emptyMessage() const override {
        return {.icon = AppIcons::infoIcon, .detail = QStringLiteral("Nothing yet"), .detailName = QStringLiteral("rows-text")};
    }
    std::optional<Message> errorMessage() const override {
        if (!holder() || !holder()->error) return std::nullopt;
        // The retry callback keeps a QPointer, which turns null when the holder is destroyed, so a
        // late click does nothing. It raises loads directly and does not go through loadPage().
        const QPointer<RowsHolder> held = holder();
        return Message{.icon = AppIcons::errorIcon,
                       .title = QStringLiteral("Failed"),
                       .detail = *held->error,
                       .detailName = QStringLiteral("rows-text"),
                       .retry = [held] {
                           if (held) ++held->loads;
                       }};
    }
    // The flag alone decides the answer, even when there is a holder. The page must therefore stop
    // showing this message once it finds one.
    std::optional<Message> unavailableMessage() const override {
        if (!unavailableAlone_) return std::nullopt;
        return Message{.icon = AppIcons::errorIcon, .detail = QStringLiteral("No service"), .detailName = QStringLiteral("rows-text")};
    }

    bool unavailableAlone_;
    QString filter_ = QStringLiteral("all");
    // The filtered copy that rowCount() and buildRow() both read, so row indexes stay consistent
    // even if the holder's rows have changed since takeRows().
    std::vector<QString> shown_;
};

std::vector<QString> numbered(int count, const QString& prefix = QStringLiteral("row")) {
    std::vector<QString> rows;
    for (int i = 0; i < count; ++i) rows.push_back(prefix + QString::number(i));
    return rows;
}

// Members are destroyed in reverse order: the window goes first, with the pages in it, while the
// holder they listen to still exists.
class ListPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
        ResponsiveMetrics::init(390, 844);
        window = std::make_unique<QWidget>();
        window->resize(390, 844);
        new QVBoxLayout(window.get());
        ProviderScope::attach(window.get(), &holder);
    }
    // The layout gives the page to the window, which deletes it. State meant for the first build
    // must be in the holder before this call.
    RowsPage* open(bool unavailableAlone = false) {
        auto* page = new RowsPage(unavailableAlone);
        window->layout()->addWidget(page);
        window->show();
        settle();
        return page;
    }
    // Several passes give work queued by one pass a turn in the next. It does not wait for timers
    // that are not yet due.
    static void settle() {
        for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    }
    // Gives an empty string both when the label is missing and when it is hidden within the
    // window.
    QString text(QWidget* page) const {
        auto* label = page->findChild<TextLabel*>(QStringLiteral("rows-text"));
        return label && label->isVisibleTo(window.get()) ? label->plainText() : QString();
    }
    QPushButton* button(QWidget* page, const char* name) const {
        return page->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    RowsHolder holder;
    std::unique_ptr<QWidget> window;
};

TEST_F(ListPageTest, RowsKeepTheirItemsUntilTheListChanges) {
    holder.rows = numbered(200);
    RowsPage* page = open();
    EXPECT_EQ(holder.loads, 1) << "the first show loads";
    ASSERT_TRUE(page->list());
    EXPECT_EQ(page->list()->itemCount(), 200);
    page->list()->verticalScrollBar()->setValue(400);
    settle();
    QWidget* item = page->list()->itemWidget(12);
    ASSERT_TRUE(item);
    // Taken after scrolling and settling, so only takes caused by the notifications below can
    // change the count.
    const int takes = page->takes;

    // A notification of something else, then the same rows again: same items, same place.
    holder.notifyListeners();
    settle();
    EXPECT_EQ(page->takes, takes) << "the rows are not taken again for the same revision";
    holder.setRows(numbered(200));
    settle();
    EXPECT_EQ(page->list()->itemWidget(12), item);
    EXPECT_EQ(page->list()->verticalScrollBar()->value(), 400);

    // As many rows, other ones: built again.
    holder.setRows(numbered(200, QStringLiteral("other")));
    settle();
    EXPECT_NE(page->list()->itemWidget(12), item);
    // The cast gives null for a row that is not built as well as for another widget type, so the
    // assert below covers both.
    auto* label = qobject_cast<TextLabel*>(page->list()->itemWidget(0));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->plainText(), QStringLiteral("other0"));
}

TEST_F(ListPageTest, LoadingErrorAndEmptyBodies) {
    holder.loading = true;
    RowsPage* page = open();
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("rows-list-loading")));
    EXPECT_FALSE(page->list());

    // Neither this change nor the reset of the error further down touches the revision, so the
    // body's state has to follow the notification alone.
    holder.loading = false;
    holder.error = QStringLiteral("Server down");
    holder.notifyListeners();
    settle();
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("rows-list-loading")));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("rows-error")));
    EXPECT_EQ(text(page), QStringLiteral("Server down"));
    // The first show has already counted a load, so the clicks are measured from here. Both take
    // effect within click(), with no settling needed.
    const int loads = holder.loads;
    ASSERT_TRUE(button(page, "rows-retry"));
    button(page, "rows-retry")->click();
    EXPECT_EQ(holder.loads, loads + 1);
    button(page, "rows-refresh")->click();
    EXPECT_EQ(holder.loads, loads + 2);

    holder.error.reset();
    holder.notifyListeners();
    settle();
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("rows-empty")));
    EXPECT_EQ(text(page), QStringLiteral("Nothing yet"));

    holder.setRows({QStringLiteral("one")});
    settle();
    ASSERT_TRUE(page->list());
    EXPECT_TRUE(page->list()->isVisibleTo(window.get()));
    EXPECT_EQ(page->list()->itemCount(), 1);
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("rows-empty")));
}

TEST_F(ListPageTest, ChipsChooseTheFilter) {
    holder.rows = {QStringLiteral("a"), QStringLiteral("long one"), QStringLiteral("abc"), QStringLiteral("abcd")};
    RowsPage* page = open();
    ASSERT_TRUE(button(page, "rows-filter-all"));
    EXPECT_TRUE(button(page, "rows-filter-all")->isChecked());
    EXPECT_EQ(page->list()->itemCount(), 4);
    button(page, "rows-filter-short")->click();
    settle();
    EXPECT_TRUE(button(page, "rows-filter-short")->isChecked());
    EXPECT_FALSE(button(page, "rows-filter-all")->isChecked());
    EXPECT_EQ(page->list()->itemCount(), 2);
}

TEST_F(ListPageTest, WithoutAHolderUntilMovedUnderOne) {
    // The page leaves this window before the test ends, so it is deleted with the fixture's window
    // and not with this one.
    QWidget elsewhere;
    new QVBoxLayout(&elsewhere);
    auto* page = new RowsPage(true);
    elsewhere.layout()->addWidget(page);
    elsewhere.show();
    settle();
    EXPECT_EQ(page->findChild<TextLabel*>(QStringLiteral("rows-text"))->plainText(), QStringLiteral("No service"));
    EXPECT_FALSE(button(page, "rows-refresh"));

    holder.rows = numbered(3);
    window->layout()->addWidget(page);
    window->show();
    // Qt hides a widget when its parent changes, so the page is shown again explicitly.
    page->show();
    settle();
    ASSERT_TRUE(page->list());
    EXPECT_EQ(page->list()->itemCount(), 3);
    EXPECT_TRUE(button(page, "rows-refresh"));
    // The show in the other window counted nothing, as there was no holder then; the one load
    // comes from the move.
    EXPECT_EQ(holder.loads, 1);
}

}  // namespace
}  // namespace nimbara

#include "list_page_test.moc"
