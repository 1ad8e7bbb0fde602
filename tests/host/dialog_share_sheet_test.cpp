// The host's share dialog, offscreen: each choice and how the share ends.
#include "host/dialog_share_sheet.h"
#include "platform/seams/plugin_registry.h"
#include "support/fakes_url_launcher.h"
#include "support/test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

namespace nimbara::test {
namespace {

// A real encoded image is needed because the dialog has to decode it for its preview. The buffer
// writes straight into the returned array, so no file is involved.
QByteArray pngBytes() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Folder, launcher and sheet are new for each test. The clipboard and the plugin registry belong
// to the whole process, so SetUp empties the one and TearDown the other.
class DialogShareSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The fixture keeps its own pointer to the registered launcher, so a test can read what
        // was opened and decide what the launcher answers.
        registerPlugin<UrlLauncher>(launcher);
        QApplication::clipboard()->clear();
    }
    void TearDown() override { PluginRegistry::clear(); }

    QString pictures() const { return folder.path() + QStringLiteral("/Pictures"); }

    // Visibility is checked as well as the name, because a dialog that has ended can still exist
    // until its deferred deletion. Look it up afresh after events have run rather than keep the
    // pointer.
    QDialog* openDialog() const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("share-dialog") && top->isVisible()) return static_cast<QDialog*>(top);
        return nullptr;
    }

    // Starts the share, lets `choose` act on the shown dialog and answers how it ended.
    ShareStatus run(QCoro::Task<ShareStatus> task, const std::function<void(QDialog*)>& choose) {
        std::optional<ShareStatus> result;
        std::exception_ptr error;
        bool finished = false;
        // A share with nothing to show finishes inside this call. The dialog part is then skipped,
        // since waiting for a window that will not come would fail the test.
        auto runner = detail::drive(std::move(task), &result, &error, &finished);
        if (!finished) {
            EXPECT_TRUE(spinUntil([&] { return openDialog() != nullptr; }));
            if (QDialog* dialog = openDialog()) choose(dialog);
            spinUntil([&] { return finished; });
        }
        // An exception from the share is passed on first, so that the test reports it and not just
        // an unexpected status.
        if (error) std::rethrow_exception(error);
        EXPECT_TRUE(finished);
        return result.value_or(ShareStatus::unavailable);
    }
    // The return type has to be void because ASSERT_TRUE leaves the function with a plain return.
    // A wrong button name is reported by that name instead of crashing.
    static void click(QDialog* dialog, const char* name) {
        auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        button->click();
    }

    // Must stay above the sheet: members are initialized in order of declaration, and the sheet's
    // initializer calls pictures(), which reads this folder.
    QTemporaryDir folder;
    std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
    DialogShareSheet sheet{pictures(), folder.path() + QStringLiteral("/Downloads")};
};

// The code holds a bare '&' and the link the same character as %26, so the text shows up both
// missing escapes and a link that was decoded by mistake.
const QString kText = QStringLiteral("Referral Code: A&B\nhttps://r.test/07150404/A%26B");
// The sheet is given the text alone, so copying the link means finding this part in it and keeping
// %26 as it is.
const QString kLink = QStringLiteral("https://r.test/07150404/A%26B");

// Each choice for a text: what it does and that it counts as a share.
TEST_F(DialogShareSheetTest, TextChoices) {
    struct Case {
        const char* button;
        QString clipboard;
        QString opened;
    };
    const Case cases[] = {
        {"share-copy-text", kText, {}},
        {"share-copy-link", kLink, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Both records are emptied for each row, so the second cannot pass on what the first left
        // behind.
        QApplication::clipboard()->clear();
        launcher->opened.clear();
        EXPECT_EQ(run(sheet.share(kText, QStringLiteral("Invite"), {}, nullptr), [&](QDialog* d) { click(d, c.button); }),
                  ShareStatus::success);
        EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard);
        // Neither row names a URL, so for both copy buttons the launcher must have stayed unused.
        if (c.opened.isEmpty())
            EXPECT_TRUE(launcher->opened.empty());
        else
            ASSERT_EQ(launcher->opened, std::vector<QUrl>{QUrl(c.opened)});
    }
}

// The mail carries the subject and the whole text, its '&' and line feed included.
TEST_F(DialogShareSheetTest, MailCarriesTheWholeText) {
    EXPECT_EQ(run(sheet.share(kText, QStringLiteral("Join & save"), {}, nullptr), [](QDialog* d) { click(d, "share-send-mail"); }),
              ShareStatus::success);
    ASSERT_EQ(launcher->opened.size(), 1u);
    const QUrl mail = launcher->opened.front();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    // The query is split at bare '&' characters before decoding, so an unescaped one would cut the
    // body to "Referral Code: A". The link's own percent sign must be escaped too: A%2526B decodes
    // once to A%26B.
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), kText);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Join & save"));
}

// Opening the link oneself shares nothing: the dialog stays open and ends as what the
// user does next.
TEST_F(DialogShareSheetTest, OpeningTheLinkIsNoShare) {
    struct Case {
        const char* then;
        ShareStatus status;
        QString clipboard;
    };
    const Case cases[] = {
        {"share-close", ShareStatus::dismissed, {}},
        {"share-copy-link", ShareStatus::success, kLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.then);
        QApplication::clipboard()->clear();
        launcher->opened.clear();
        EXPECT_EQ(run(sheet.share(kText, QStringLiteral("Invite"), {}, nullptr),
                      [&](QDialog* d) {
                          click(d, "share-open-link");
                          spinUntil([this] { return !launcher->opened.empty(); });
                          // Whatever the opened link sets off in the dialog gets a chance to
                          // happen first, so that "still open, no problem shown" is not checked
                          // too early.
                          QCoreApplication::processEvents();
                          // Still open (looked up again: an ended dialog deletes itself).
                          QDialog* dialog = openDialog();
                          ASSERT_TRUE(dialog);
                          EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("share-problem"))->isVisible());
                          click(dialog, c.then);
                      }),
                  c.status);
        EXPECT_EQ(launcher->opened, std::vector<QUrl>{QUrl(kLink)});
        // In the first row this is empty: opening the link and then closing copies nothing.
        EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard);
    }
}

// Closing, a launcher that takes nothing and then a close, the window going: no share.
TEST_F(DialogShareSheetTest, NoChoiceIsDismissed) {
    EXPECT_EQ(run(sheet.share(kText, {}, {}, nullptr), [](QDialog* d) { click(d, "share-close"); }), ShareStatus::dismissed);

    // The launcher now reports that it opened nothing. The dialog must say so in its problem label
    // and stay up, leaving the user another choice.
    launcher->answer = false;
    EXPECT_EQ(run(sheet.share(kText, {}, {}, nullptr),
                  [](QDialog* d) {
                      click(d, "share-open-link");
                      spinUntil([d] { return d->findChild<QLabel*>(QStringLiteral("share-problem"))->isVisible(); });
                      EXPECT_TRUE(d->isVisible());
                      click(d, "share-close");
                  }),
              ShareStatus::dismissed);

    // A bare pointer, because the callback deletes the window while the share is running. The
    // share must still finish, although no button was pressed.
    auto* window = new QWidget;
    window->show();
    EXPECT_EQ(run(sheet.share(kText, {}, {}, window), [window](QDialog*) { delete window; }), ShareStatus::dismissed);
}

TEST_F(DialogShareSheetTest, NothingToShowIsUnavailable) {
    // The callback is empty because run() does not reach it: the share ends without showing a
    // dialog.
    EXPECT_EQ(run(sheet.share(QString(), {}, {}, nullptr), [](QDialog*) {}), ShareStatus::unavailable);
    EXPECT_FALSE(openDialog());
}

// An image shows its preview and name; saving puts it in the pictures folder under a
// name of the folder (never outside it), and a second save never overwrites the first.
TEST_F(DialogShareSheetTest, SavesAnImageWithoutOverwriting) {
    const QByteArray png = pngBytes();
    // The suggested name points to the parent folder and contains a space. The dialog must reduce
    // it to "poster_1.png": the path part is dropped and the space becomes an underscore.
    const auto files = [&] { return std::vector<SharedFile>{{png, QStringLiteral("image/png"), QStringLiteral("../poster 1.png")}}; };
    // The first round saves "poster_1.png"; the second finds that name taken and saves
    // "poster_1-2.png" instead.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run(sheet.shareFiles(files(), kLink, {}, nullptr),
                      [](QDialog* d) {
                          auto* preview = d->findChild<QLabel*>(QStringLiteral("share-preview"));
                          ASSERT_TRUE(preview);
                          EXPECT_FALSE(preview->pixmap().isNull());
                          EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("share-file-name"))->text(),
                                    QStringLiteral("poster_1.png"));
                          click(d, "share-save-file");
                      }),
                  ShareStatus::success);
    }
    // Sorted by name, the second save comes first, because '-' has a lower character code than
    // '.'.
    const QStringList saved = QDir(pictures()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(saved, (QStringList{QStringLiteral("poster_1-2.png"), QStringLiteral("poster_1.png")}));
    QFile first(pictures() + QStringLiteral("/poster_1.png"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), png);
    // Following "../" out of the pictures folder would have put the image here, so this level must
    // hold no files.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

}  // namespace
}  // namespace nimbara::test
