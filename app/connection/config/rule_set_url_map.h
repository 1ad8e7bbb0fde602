#pragma once

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace nimbara {

// Rule-set file name -> download URL, in the order names were first added; adding
// a name again replaces its URL in place. Look-ups go through an index beside the
// ordered entries: a configuration may name tens of thousands of rule sets.
class RuleSetUrlMap {
public:
    using Entry = std::pair<QString, QString>;

    void set(const QString& name, const QString& url);
    // The URL of `name`, or an empty text.
    QString value(const QString& name) const;
    bool contains(const QString& name) const;
    bool isEmpty() const { return entries_.empty(); }
    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const RuleSetUrlMap& other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry> entries_;
    QHash<QString, qsizetype> index_;  // name -> position in entries_
};

}  // namespace nimbara
