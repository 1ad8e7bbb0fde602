/*
 * Walks a decoded engine configuration and lists, as text codes, the tags that are malformed,
 * repeated or point at nothing. Outbound tags are gathered first and endpoint tags next, so the
 * later checks accept a reference to something declared further down. The members of each group
 * are kept by tag for the cycle search, which follows them with its own stack. The order of the
 * steps in run() is also the order of the codes in the result. Pointers into the document are kept
 * between steps, so it must stay unchanged during a run.
 */
#include "app/connection/config/validate_engine_config.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace nimbara {

namespace {

using Json = EngineConfigDocument::Json;

// The explicit size keeps a tag with an embedded zero byte whole instead of cutting it there.
QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Null covers three cases alike: not an object, no such key, or a value that is not text. The
// pointer leads into the document itself, so nothing is copied.
const std::string* textMember(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Takes null, so the result of textMember() can be passed straight in; an entry without a type is
// no group.
bool isGroupType(const std::string* type) { return type && (*type == "selector" || *type == "urltest"); }

// Text members of a group's "outbounds" (entries of other kinds name nothing).
QStringList memberTags(const Json& outbound) {
    // A missing list, a list of another kind and a list without text all give an empty result.
    // ["a", 5, "b"] gives a and b.
    QStringList out;
    const Json* list = member(outbound, "outbounds");
    if (!list || !list->is_array()) return out;
    for (const Json& entry : *list) {
        if (entry.is_string()) out.append(qtext(entry.get_ref<const std::string&>()));
    }
    return out;
}

class Validator {
public:
    explicit Validator(const Json& document) : doc_(document) {}

    QStringList run() {
        const Json* outbounds = member(doc_, "outbounds");
        // Without an outbound list there is nothing to resolve against, so this is then the sole
        // code and no other check runs.
        if (!outbounds || !outbounds->is_array()) return {QStringLiteral("outbounds-missing")};
        firstPass(*outbounds);
        collectEndpoints();
        secondPass();
        findCycles();
        checkReferences();
        return problems_;
    }

private:
    // `json` points into the document, so the second pass can read the entry again without a copy.
    struct Outbound {
        const Json* json;
        QString tag;
        bool group;
    };

    void firstPass(const Json& outbounds) {
        for (const Json& entry : outbounds) {
            const std::string* tag = textMember(entry, "tag");
            // A malformed entry is left out of wellFormed_ and known_, so the later passes skip it
            // and a reference to it cannot resolve.
            if (!entry.is_object() || !tag) {
                problems_.append(QStringLiteral("outbound-malformed"));
                continue;
            }
            const QString t = qtext(*tag);
            // The lookup has to come before the insert, or each tag would look repeated. Three
            // entries tagged "a" give two codes.
            if (known_.contains(t)) problems_.append(QStringLiteral("duplicate-tag:") + t);
            known_.insert(t);
            const bool group = isGroupType(textMember(entry, "type"));
            // A later plain outbound with the same tag leaves the group's entry here in place.
            if (group) groups_.insert(t, memberTags(entry));
            wellFormed_.push_back({&entry, t, group});
        }
    }

    // Endpoints can be named like outbounds, so their tags must be known before secondPass().
    // Entries without a tag are skipped and repeats are not reported.
    void collectEndpoints() {
        const Json* endpoints = member(doc_, "endpoints");
        if (!endpoints || !endpoints->is_array()) return;
        for (const Json& entry : *endpoints) {
            if (const std::string* tag = textMember(entry, "tag")) known_.insert(qtext(*tag));
        }
    }

    void secondPass() {
        for (const Outbound& o : wellFormed_) {
            if (o.group) {
                // Read from the entry itself and not from groups_, where a later duplicate tag may
                // have replaced this group's members.
                const QStringList members = memberTags(*o.json);
                if (members.isEmpty()) problems_.append(QStringLiteral("empty-group:") + o.tag);
                QSet<QString> listed;
                bool duplicate = false;
                QSet<QString> reportedMissing;
                for (const QString& m : members) {
                    // One code per group, however many repeats there are: [a, a, b, b] sets the
                    // flag twice and is reported once.
                    if (listed.contains(m)) duplicate = true;
                    listed.insert(m);
                }
                if (duplicate) problems_.append(QStringLiteral("duplicate-member:") + o.tag);
                for (const QString& m : members) {
                    // A missing name listed twice in one group is reported once for it; another
                    // group that lists it gets its own code.
                    if (known_.contains(m) || reportedMissing.contains(m)) continue;
                    reportedMissing.insert(m);
                    problems_.append(QStringLiteral("missing-member:") + o.tag + QStringLiteral("->") + m);
                }
                if (const std::string* def = textMember(*o.json, "default"); def && !def->empty()) {
                    const QString d = qtext(*def);
                    // Checked against this group's members, not against known_: a default that
                    // exists elsewhere in the document is still reported.
                    if (!listed.contains(d))
                        problems_.append(QStringLiteral("default-not-a-member:") + o.tag + QStringLiteral("->") + d);
                }
            }
            // Applies to groups and plain outbounds alike. An empty text counts as no detour.
            if (const std::string* detour = textMember(*o.json, "detour"); detour && !detour->empty()) {
                const QString d = qtext(*detour);
                if (!known_.contains(d))
                    problems_.append(QStringLiteral("missing-detour:") + o.tag + QStringLiteral("->") + d);
            }
        }
    }

    // Depth-first over group members, from every group in outbound order; a group
    // reached again while it is still open closes a cycle (reported once per group).
    void findCycles() {
        // A group without a mark has not been visited, an open one is on the stack now, and a done
        // one has had its members followed.
        enum class Mark { open, done };
        QHash<QString, Mark> marks;
        QSet<QString> reported;
        struct Frame {
            QString tag;
            // Points into groups_, which must not change while the stack is in use.
            const QStringList* members;
            qsizetype next;
        };
        std::vector<Frame> stack;
        for (const Outbound& o : wellFormed_) {
            // Skips groups already walked from an earlier one, and the second entry of a duplicate
            // tag.
            if (!o.group || marks.contains(o.tag)) continue;
            const auto root = groups_.constFind(o.tag);
            marks.insert(o.tag, Mark::open);
            stack.push_back({o.tag, &root.value(), 0});
            while (!stack.empty()) {
                // This reference dies with the next push or pop, so it is not used after either.
                Frame& top = stack.back();
                if (top.next >= top.members->size()) {
                    marks.insert(top.tag, Mark::done);
                    stack.pop_back();
                    continue;
                }
                // The index moves on before a push, so the frame resumes at the following member
                // when the pushed group is finished.
                const QString m = (*top.members)[top.next++];
                const auto g = groups_.constFind(m);
                if (g == groups_.cend()) continue;
                const auto mark = marks.constFind(m);
                // With A listing B and B listing A, the walk from A pushes B, finds A still open
                // and reports cycle:A, not cycle:B. A group that is done is not entered again,
                // which also ends the walk.
                if (mark == marks.cend()) {
                    marks.insert(m, Mark::open);
                    stack.push_back({m, &g.value(), 0});
                } else if (*mark == Mark::open && !reported.contains(m)) {
                    reported.insert(m);
                    problems_.append(QStringLiteral("cycle:") + m);
                }
            }
        }
    }

    void reference(const Json* value, const QString& path) {
        // Absent, non-text and empty values all count as no reference and give no code.
        if (!value || !value->is_string()) return;
        const auto& text = value->get_ref<const std::string&>();
        if (text.empty()) return;
        const QString v = qtext(text);
        if (!known_.contains(v)) problems_.append(QStringLiteral("dangling:") + path + QStringLiteral("->") + v);
    }

    // Rule lists: each rule's "outbound", and the rules of logical rules, under P.
    void rules(const Json* list, const QString& path) {
        if (!list || !list->is_array()) return;
        // Nested rules get the same path as their parents, so a rule at any depth under
        // route.rules is reported as route.rules.outbound.
        const QString at = path + QStringLiteral(".outbound");
        for (const Json& rule : *list) {
            if (!rule.is_object()) continue;
            reference(member(rule, "outbound"), at);
            rules(member(rule, "rules"), path);  // depth is bounded by the decoder
        }
    }

    void objects(const Json* list, const QString& path) {
        if (!list || !list->is_array()) return;
        const QString detour = path + QStringLiteral(".detour");
        const QString download = path + QStringLiteral(".download_detour");
        for (const Json& object : *list) {
            if (!object.is_object()) continue;
            reference(member(object, "detour"), detour);
            reference(member(object, "download_detour"), download);
        }
    }

    void checkReferences() {
        if (const Json* route = member(doc_, "route"); route && route->is_object()) {
            reference(member(*route, "final"), QStringLiteral("route.final"));
            rules(member(*route, "rules"), QStringLiteral("route.rules"));
            objects(member(*route, "rule_set"), QStringLiteral("route.rule_set"));
        }
        if (const Json* dns = member(doc_, "dns"); dns && dns->is_object()) {
            objects(member(*dns, "servers"), QStringLiteral("dns.servers"));
            rules(member(*dns, "rules"), QStringLiteral("dns.rules"));
        }
        // The key doubles as the path, as in inbounds.detour.
        for (const char* key : {"endpoints", "inbounds", "services"}) objects(member(doc_, key), QString::fromLatin1(key));
        if (const Json* ntp = member(doc_, "ntp"); ntp && ntp->is_object())
            reference(member(*ntp, "detour"), QStringLiteral("ntp.detour"));
    }

    const Json& doc_;
    QStringList problems_;
    // Tags of well-formed outbounds and of endpoints; complete only after collectEndpoints().
    QSet<QString> known_;
    QHash<QString, QStringList> groups_;  // tag -> text members (a later duplicate replaces)
    std::vector<Outbound> wellFormed_;
};

}  // namespace

QStringList validateEngineConfig(const EngineConfigDocument::Json& document) { return Validator(document).run(); }

}  // namespace nimbara
