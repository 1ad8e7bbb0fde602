#pragma once

#include <QString>

#include <optional>

namespace nimbara {

// App Group containers as directories: $XDG_DATA_HOME/nimbara/AppGroups/<group id>/
// (each level the application creates is 0700). NIMBARA_APPGROUP_ROOT overrides the
// parent folder (tests, the extension's own root).
class AppGroup {
public:
    static QString root();
    // The container of `groupId`, created when missing; nullopt for an unusable id (empty,
    // a path separator, "." or "..") or when the directory cannot be made private.
    static std::optional<QString> containerPath(const QString& groupId);
    static bool isValidGroupId(const QString& groupId);
};

}  // namespace nimbara
