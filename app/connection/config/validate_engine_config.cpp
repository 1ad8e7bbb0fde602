#include "app/connection/config/validate_engine_config.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nimbara {

namespace {

using Json = EngineConfigDocument::Json;
// Views into the document's own strings: the document outlives the validator, and
// hashing them costs far less than converting thousands of tags to QString.
using Tag = std::string_view;

QString qtext(Tag s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<Tag> textMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return Tag(value->get_ref<const std::string&>());
}

bool isGroupType(const std::optional<Tag>& type) { return type && (*type == "selector" || *type == "urltest"); }

// Text members of a group's "outbounds" (entries of other kinds name nothing).
std::vector<Tag> memberTags(const Json& outbound) {
    std::vector<Tag> out;
    const Json* list = member(outbound, "outbounds");
    if (!list || !list->is_array()) return out;
    out.reserve(list->size());
    for (const Json& entry : *list) {
        if (entry.is_string()) out.emplace_back(entry.get_ref<const std::string&>());
    }
    return out;
}

class Validator {
public:
    explicit Validator(const Json& document) : doc_(document) {}

    QStringList run() {
        const Json* outbounds = member(doc_, "outbounds");
        if (!outbounds || !outbounds->is_array()) return {QStringLiteral("outbounds-missing")};
        firstPass(*outbounds);
        collectEndpoints();
        secondPass();
        findCycles();
        checkReferences();
        return problems_;
    }

private:
    struct Outbound {
        const Json* json;
        Tag tag;
        bool group;
    };

    void problem(const char* kind, Tag tag) { problems_.append(QLatin1String(kind) + qtext(tag)); }
    void problem(const char* kind, Tag from, Tag to) {
        problems_.append(QLatin1String(kind) + qtext(from) + QStringLiteral("->") + qtext(to));
    }

    void firstPass(const Json& outbounds) {
        known_.reserve(outbounds.size() * 2);
        for (const Json& entry : outbounds) {
            const auto tag = textMember(entry, "tag");
            if (!tag) {
                problems_.append(QStringLiteral("outbound-malformed"));
                continue;
            }
            if (!known_.insert(*tag).second) problem("duplicate-tag:", *tag);
            const bool group = isGroupType(textMember(entry, "type"));
            if (group) groups_[*tag] = memberTags(entry);  // a later duplicate replaces
            wellFormed_.push_back({&entry, *tag, group});
        }
    }

    void collectEndpoints() {
        const Json* endpoints = member(doc_, "endpoints");
        if (!endpoints || !endpoints->is_array()) return;
        for (const Json& entry : *endpoints) {
            if (const auto tag = textMember(entry, "tag")) known_.insert(*tag);
        }
    }

    void secondPass() {
        std::unordered_set<Tag> listed;
        std::unordered_set<Tag> reportedMissing;
        for (const Outbound& o : wellFormed_) {
            if (o.group) {
                const std::vector<Tag> members = memberTags(*o.json);
                if (members.empty()) problem("empty-group:", o.tag);
                listed.clear();
                reportedMissing.clear();
                bool duplicate = false;
                for (const Tag m : members) {
                    if (!listed.insert(m).second) duplicate = true;
                }
                if (duplicate) problem("duplicate-member:", o.tag);
                for (const Tag m : members) {
                    if (known_.count(m) || !reportedMissing.insert(m).second) continue;
                    problem("missing-member:", o.tag, m);
                }
                if (const auto def = textMember(*o.json, "default"); def && !def->empty() && !listed.count(*def))
                    problem("default-not-a-member:", o.tag, *def);
            }
            if (const auto detour = textMember(*o.json, "detour"); detour && !detour->empty() && !known_.count(*detour))
                problem("missing-detour:", o.tag, *detour);
        }
    }

    // Depth-first over group members, from every group in outbound order; a group
    // reached again while it is still open closes a cycle (reported once per group).
    void findCycles() {
        enum class Mark { open, done };
        std::unordered_map<Tag, Mark> marks;
        std::unordered_set<Tag> reported;
        struct Frame {
            Tag tag;
            const std::vector<Tag>* members;
            size_t next;
        };
        std::vector<Frame> stack;
        for (const Outbound& o : wellFormed_) {
            if (!o.group || marks.count(o.tag)) continue;
            marks.emplace(o.tag, Mark::open);
            stack.push_back({o.tag, &groups_.at(o.tag), 0});
            while (!stack.empty()) {
                Frame& top = stack.back();
                if (top.next >= top.members->size()) {
                    marks[top.tag] = Mark::done;
                    stack.pop_back();
                    continue;
                }
                const Tag m = (*top.members)[top.next++];
                const auto g = groups_.find(m);
                if (g == groups_.end()) continue;
                const auto mark = marks.find(m);
                if (mark == marks.end()) {
                    marks.emplace(m, Mark::open);
                    stack.push_back({m, &g->second, 0});  // `top` is not used after this
                } else if (mark->second == Mark::open && reported.insert(m).second) {
                    problem("cycle:", m);
                }
            }
        }
    }

    void reference(const Json* value, const QString& path) {
        if (!value || !value->is_string()) return;
        const Tag text(value->get_ref<const std::string&>());
        if (text.empty() || known_.count(text)) return;
        problems_.append(QStringLiteral("dangling:") + path + QStringLiteral("->") + qtext(text));
    }

    // Rule lists: each rule's "outbound", and the rules of logical rules, under P.
    void rules(const Json* list, const QString& path) {
        if (!list || !list->is_array()) return;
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
        for (const char* key : {"endpoints", "inbounds", "services"}) objects(member(doc_, key), QString::fromLatin1(key));
        if (const Json* ntp = member(doc_, "ntp"); ntp && ntp->is_object())
            reference(member(*ntp, "detour"), QStringLiteral("ntp.detour"));
    }

    const Json& doc_;
    QStringList problems_;
    std::unordered_set<Tag> known_;
    std::unordered_map<Tag, std::vector<Tag>> groups_;  // tag -> text members
    std::vector<Outbound> wellFormed_;
};

}  // namespace

QStringList validateEngineConfig(const EngineConfigDocument::Json& document) { return Validator(document).run(); }

}  // namespace nimbara
