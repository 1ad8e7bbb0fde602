#pragma once

#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/theme/app_icons.h"

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace nimbara {

class LazyScrollList;
class PullToRefresh;

// A page of one long list over a state holder: at the top the header row (back,
// title, refresh), the page's own part and the filter chips; under them a spinner
// while the first load runs, the error or empty message, or the rows in a lazy list
// under pull-to-refresh. It rebuilds on its holder's notifications, the locale and
// the palette; the list's rows are built again only when the page's rows changed.
// A page gives its rows and texts through the hooks below. Views are named after
// the page: "<name>-list", "<name>-filter-<value>", "<name>-empty", "<name>-error".
class ListPage : public QWidget {
    Q_OBJECT
public:
    ~ListPage() override;

    LazyScrollList* list() const { return list_; }

protected:
    struct Chip {
        QString value;
        QString label;
    };
    // An icon over an optional title and the detail, and a retry button under them.
    struct Message {
        IconGlyph icon;
        QColor iconColor;
        QString title;
        QString detail;
        QString detailName;  // the detail label's object name
        std::optional<QColor> detailColor;
        bool wrapDetail = true;
        double iconSize = 40;
        std::function<void()> retry;  // none: no button
    };

    using FindHolder = ChangeNotifier* (*)(const QWidget* page);
    // `findHolder` answers the nearest holder above the page, none out of a holder's scope.
    ListPage(const QString& name, FindHolder findHolder, QWidget* parent);

    // The column the page's views sit in (a page may animate it).
    QWidget* column() const { return content_; }
    ChangeNotifier* followedHolder() const { return holder_; }
    void rebuild();

    // --- what a page gives ---
    // Loads the holder's list again (the header's refresh, the pull, the first show).
    virtual QCoro::Task<> loadPage() = 0;
    // Called once, as the first load starts.
    virtual void firstLoadStarts() {}
    virtual QString title() const = 0;
    // The holder is loading: the header's spinner, and the body's while it has no entries.
    virtual bool loading() const = 0;
    virtual bool hasEntries() const = 0;
    // The part between the header and the chips.
    virtual QWidget* buildSummary() = 0;
    virtual std::vector<Chip> chips() const = 0;
    virtual QString chosenFilter() const = 0;
    virtual void chooseFilter(const QString& value) = 0;
    // The holder's list's revision: the rows are taken again when it or the filter changed.
    virtual quint64 rowsRevision() const = 0;
    // Takes the rows from the holder; answers whether they are other ones than shown.
    virtual bool takeRows() = 0;
    virtual int rowCount() const = 0;
    virtual QWidget* buildRow(int index) = 0;
    virtual Message emptyMessage() const = 0;
    // The last load failed: shown instead of the rows.
    virtual std::optional<Message> errorMessage() const { return std::nullopt; }
    // Shown alone without a holder; none: the page shows its top and body as usual.
    virtual std::optional<Message> unavailableMessage() const { return std::nullopt; }

    // A row: `content` in the kit's card, which plays the tap haptic and calls `open`
    // on a tap, `gap` px above the next row; the card is named `name`.
    static QWidget* cardRow(QWidget* content, std::function<void()> open, int gap, const QString& name);
    // A row's details for its dialog: `sections` one under another, scrolling; named `name`.
    static QWidget* detailsBody(const QList<QWidget*>& sections, const QString& name);
    // For takeRows(): `kept` becomes `fresh` when they differ.
    template <typename Rows>
    static bool replaceRows(Rows& kept, Rows fresh) {
        if (fresh == kept) return false;
        kept = std::move(fresh);
        return true;
    }

    bool event(QEvent* event) override;

private:
    static QCoro::Task<> runLoad(QPointer<ListPage> page);

    void watchHolder();
    bool takeRowsOnce();
    QWidget* buildHeader();
    QWidget* buildChips();
    QWidget* buildMessage(const Message& message, const QString& name);
    QWidget* buildSpinner();
    void discard(QWidget*& widget);

    QString name_;
    FindHolder findHolder_;
    QPointer<ChangeNotifier> holder_;
    QMetaObject::Connection holderConnection_;
    QWidget* content_;
    QVBoxLayout* layout_;
    QWidget* top_ = nullptr;
    QWidget* message_ = nullptr;
    PullToRefresh* pull_ = nullptr;
    LazyScrollList* list_ = nullptr;
    // What the rows were taken from (holder, its list's revision, the filter), and
    // whether the list's items still have to follow them.
    struct Source {
        const QObject* holder = nullptr;
        quint64 revision = 0;
        QString filter;
        bool operator==(const Source&) const = default;
    };
    std::optional<Source> rowsSource_;
    bool listStale_ = false;
    bool loadStarted_ = false;
};

// A list page over the nearest holder of kind `Holder` above it.
template <typename Holder>
class HolderListPage : public ListPage {
protected:
    HolderListPage(const QString& name, QWidget* parent) : ListPage(name, &nearest, parent) {}
    Holder* holder() const { return static_cast<Holder*>(followedHolder()); }

private:
    static ChangeNotifier* nearest(const QWidget* page) { return lookupHolder<Holder>(page); }
};

}  // namespace nimbara
