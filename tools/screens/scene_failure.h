#pragma once

#include <QString>

#include <stdexcept>

namespace nimbara::screens {

// A state that cannot be photographed: it never settles, shows nothing, or its
// picture is not what the program asked for.
class SceneFailure : public std::runtime_error {
public:
    explicit SceneFailure(const QString& what) : std::runtime_error(what.toStdString()) {}
};

}  // namespace nimbara::screens
