#pragma once

#include "tools/screens/shot_options.h"

#include <QString>
#include <QStringList>

namespace nimbara::screens {

// nimbara-screens [SCENE...] [--locale TAG...|all] [--theme light|dark] [--size WxH] [OUT_DIR]
// A word that names no scene is the output folder when it has a "/" or names a
// folder that exists (a mistyped scene is an error, not a folder).
class ScreensCommandLine {
public:
    // `arguments` without the program's name.
    explicit ScreensCommandLine(const QStringList& arguments);

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    bool listOnly() const { return list_; }
    bool helpOnly() const { return help_; }
    const ShotOptions& options() const { return options_; }

    // The arguments of a run of these options in `locale` alone.
    QStringList argumentsFor(const QString& locale) const;
    static QString usage();

private:
    void fail(const QString& why) {
        if (error_.isEmpty()) error_ = why;
    }

    ShotOptions options_;
    QString error_;
    bool list_ = false;
    bool help_ = false;
};

}  // namespace nimbara::screens
