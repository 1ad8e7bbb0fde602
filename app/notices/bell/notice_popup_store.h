#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace nimbara {

// Notice ids in the order they were first added; adding one already held keeps its
// place.
class NoticeSeenSet {
public:
    NoticeSeenSet() = default;
    explicit NoticeSeenSet(const QStringList& ids);

    bool contains(const QString& id) const { return members_.contains(id); }
    void add(const QString& id);
    // Keeps only the `count` ids added last.
    void keepLast(qsizetype count);
    qsizetype size() const { return order_.size(); }
    const QStringList& ids() const { return order_; }

private:
    QStringList order_;
    QSet<QString> members_;
};

// The notices a popup has shown, per preference key (one key per account). When the
// preference store cannot be read or written, a set kept in memory for the process
// stands in for that key; it is never written back.
class NoticePopupStore {
public:
    static constexpr qsizetype kMaxIds = 200;

    static NoticeSeenSet load(const QString& key);
    // Trims `seen` to the 200 ids added last, then stores it.
    static QCoro::Task<> save(QString key, NoticeSeenSet& seen);

    // Tests: forget the in-memory stand-ins.
    static void resetForTesting();
    static bool hasFallback(const QString& key);
};

}  // namespace nimbara
