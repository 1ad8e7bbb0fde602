/*
 * Remembers which notice ids have been shown, in the preference store when one is open and
 * otherwise in a process-wide hash. Callers load a set by key, add ids to their own copy and save
 * it back; the hash receives the ids only when the write did not succeed.
 */
#include "app/notices/bell/notice_popup_store.h"

#include "platform/seams/preferences.h"

#include <QHash>

#include <exception>
#include <optional>

namespace nimbara {

namespace {

QHash<QString, NoticeSeenSet>& fallbacks() {
    static QHash<QString, NoticeSeenSet> sets;
    return sets;
}

}  // namespace

NoticeSeenSet::NoticeSeenSet(const QStringList& ids) {
    for (const QString& id : ids) add(id);
}

// The list holds the order and the set answers lookups, so both must change together; a duplicate
// changes neither.
void NoticeSeenSet::add(const QString& id) {
    if (members_.contains(id)) return;
    members_.insert(id);
    order_.append(id);
}

// The oldest ids go first: 203 ids with a count of 200 lose the first three.
void NoticeSeenSet::keepLast(qsizetype count) {
    while (order_.size() > count) members_.remove(order_.takeFirst());
}

NoticeSeenSet NoticePopupStore::load(const QString& key) {
    try {
        if (Preferences* store = Preferences::openedInstance()) {
            const std::optional<QStringList> ids = store->getStringList(key);
            return NoticeSeenSet(ids.value_or(QStringList()));
        }
    } catch (const std::exception&) {
        // Falls through to the stand-in.
    }
    // Returns a copy, so ids added by the caller reach the hash only through `save`.
    return fallbacks()[key];
}

// `seen` is a reference and must outlive the call; `key` is copied because it is still used after
// the await.
QCoro::Task<> NoticePopupStore::save(QString key, NoticeSeenSet& seen) {
    seen.keepLast(kMaxIds);
    const QStringList ids = seen.ids();
    bool written = false;
    try {
        if (Preferences* store = Preferences::openedInstance()) {
            auto write = store->setStringList(key, ids);
            written = co_await std::move(write);
        }
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) fallbacks().insert(key, NoticeSeenSet(ids));
}

void NoticePopupStore::resetForTesting() { fallbacks().clear(); }

bool NoticePopupStore::hasFallback(const QString& key) { return fallbacks().contains(key); }

}  // namespace nimbara
