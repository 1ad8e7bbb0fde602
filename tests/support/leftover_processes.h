#pragma once

// What a test's processes leave running. A program that calls adoptOrphans() becomes
// the parent of every orphan among its descendants (a daemon a child started
// detached lands here, not with init), so after its children have ended, any child
// it still has is a leftover.
#include <QStringList>

namespace nimbara::test {

void adoptOrphans();
// Ends (SIGKILL) and reaps the running children of this process, and reaps the
// ended ones; answers the command lines of those that were still running.
QStringList endLeftoverChildren();

}  // namespace nimbara::test
