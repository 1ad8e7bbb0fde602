#pragma once

// Tests of a full disk. Such a test runs twice: the test program starts itself again
// for just that test, in a mount namespace of its own (unshare -m, or -rm when not
// root) with a small tmpfs mounted on a fresh folder; there the test finds the folder
// and can fill the file system up. Where no namespace can be made, it is skipped.
//
//   TEST(Thing, KeepsItsFileOnAFullDisk) {
//       const auto disk = test::FullDisk::inside();
//       if (!disk) return test::FullDisk::runThisTestInside();
//       ... write on disk->folder(), disk->fill(), ... disk->free() ...
//   }
#include <QString>

#include <optional>

namespace nimbara::test {

class FullDisk {
public:
    // In the run inside the namespace: the tmpfs. Nothing in the first run.
    static std::optional<FullDisk> inside();
    // In the first run: runs the current test inside and takes its outcome (a
    // failure with the inner run's output, or skipped).
    static void runThisTestInside();

    QString folder() const { return folder_; }
    // Takes every free byte of the tmpfs (a filler file); free() gives them back.
    void fill() const;
    void free() const;

private:
    explicit FullDisk(QString folder) : folder_(std::move(folder)) {}
    QString filler() const { return folder_ + QStringLiteral("/.filler"); }
    QString folder_;
};

}  // namespace nimbara::test
