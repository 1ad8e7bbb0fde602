#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace nimbara {

// Rule-set file name -> download URL, in the order names were first added; adding
// a name again replaces its URL in place.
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

    bool operator==(const RuleSetUrlMap&) const = default;

private:
    std::vector<Entry> entries_;
};

}  // namespace nimbara
