// The legal documents as the profile's entries and the registration's consent links
// open them: fresh from the service, else the stored copy, else the fallback text.
#include "notices/pages_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "app/notices/legal/legal_document_sheet.h"
#include "app/root/actions/settings_actions.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/views/elided_label.h"
#include "simulator/scripted_answer.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QTextDocument>

namespace nimbara::test {
namespace {

// Opens the two legal texts through the profile's actions against a simulated service and compares
// what a reader would see. Tests that go through the dialog set the source first, by editing the
// service's documents, making it answer 503 or signing out, and then call open(), which waits for
// the action, reads the sheet and closes it so that the next reading starts from a bare page. What
// one reading stores is what a later one falls back on, so the order of the readings matters.
const QString kLegalPath = sim::Simulator::api(QStringLiteral("/public/legal"));

class LegalDisplayTest : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        page->resize(834, 1194);
        page->show();
    }
    struct Shown {
        QString title;
        QString text;  // as a reader sees it
    };
    // Opens the entry, reads the dialog and closes it.
    Shown open(bool privacy) {
        QCoro::Task<> opening = privacy ? SettingsActions::showPrivacyPolicy(page.get())
                                        : SettingsActions::showUserAgreement(page.get());
        run(std::move(opening));
        // The sheet's opening follows the manual clock, so the clock has to be moved by hand
        // before the sheet is read.
        time.clock.advance(400);
        drainEvents();
        Shown shown;
        ModalSheet* sheet = ModalSheet::top(page.get());
        if (!sheet) return shown;
        if (auto* dialog = sheet->findChild<AppDialog*>()) shown.title = dialog->titleLabel()->text();
        if (auto* text = sheet->findChild<QLabel*>(QStringLiteral("legal-document-text"))) {
            QTextDocument rendered;
            // The label holds markup, so it is rendered first. Escaped service text comes back as
            // written; a bold tag that was not escaped would vanish here and the comparison would
            // fail.
            rendered.setHtml(text->text());
            shown.text = rendered.toPlainText();
        }
        sheet->dismiss();
        time.clock.advance(400);
        drainEvents();
        return shown;
    }
    void serviceDown() {
        // Stays in force over several openings, until clearScripts() takes it away.
        sim.script(QStringLiteral("GET"), kLegalPath,
                   sim::ScriptedAnswer::envelope(503, QStringLiteral("Down"), std::nullopt, 503).repeat(0));
    }
    State& state() { return serviceState(); }
};

TEST_F(LegalDisplayTest, OnlineThenTheStoredCopyThenAfterSignOutTheFallback) {
    ASSERT_TRUE(signInMember());
    state().legal["user_agreement"] = "  <b>Terms</b> &amp; conditions\n\nSecond paragraph  ";
    state().legal["privacy_policy"] = "<script>alert(1)</script> Privacy";
    Shown terms = open(false);
    EXPECT_EQ(terms.title, t->termsOfUseTitle());
    // Trimmed, and markup and entities as written.
    EXPECT_EQ(terms.text, QStringLiteral("<b>Terms</b> &amp; conditions\n\nSecond paragraph"));
    Shown privacy = open(true);
    EXPECT_EQ(privacy.title, t->privacyPolicyTitle());
    EXPECT_EQ(privacy.text, QStringLiteral("<script>alert(1)</script> Privacy"));

    // The service out of reach: the stored copy.
    serviceDown();
    EXPECT_EQ(open(true).text, QStringLiteral("<script>alert(1)</script> Privacy"));
    // An answer without a complete document replaces nothing.
    sim.clearScripts();
    // A blank text counts as missing, which makes the whole answer incomplete, so both stored
    // texts stay.
    state().legal["privacy_policy"] = " ";
    EXPECT_EQ(open(false).text, QStringLiteral("<b>Terms</b> &amp; conditions\n\nSecond paragraph"));
    EXPECT_EQ(open(true).text, QStringLiteral("<script>alert(1)</script> Privacy"));

    // Signed out: the stored copy goes with the other caches.
    run(holder->logout(true));
    // Scripted anew because clearScripts() removed the first one; with the service up, the
    // agreement would come from there and the loss of the stored copy would not show.
    serviceDown();
    EXPECT_EQ(open(false).text, t->serviceUnavailable());
    EXPECT_EQ(open(true).text, t->serviceUnavailable());
}

TEST_F(LegalDisplayTest, NoDocumentAtTheServiceAndNothingStoredShowsTheFallback) {
    state().legal = Json();
    const Shown shown = open(true);
    EXPECT_EQ(shown.title, t->privacyPolicyTitle());
    EXPECT_EQ(shown.text, t->serviceUnavailable());
    // The fallback text is not stored as if it were a document.
    EXPECT_FALSE(prefs->getString(prefkeys::legalDocuments));
}

TEST_F(LegalDisplayTest, AVeryLongTextIsShownWhole) {
    QString longText;
    // About 187,000 characters in all; a length limit on the way to the label would cut the end.
    for (int i = 0; i < 4'000; ++i) longText += QStringLiteral("Clause %1: the service is provided as it is.\n").arg(i);
    state().legal["user_agreement"] = longText.toStdString();
    const Shown shown = open(false);
    EXPECT_EQ(shown.text, longText.trimmed());
}

TEST_F(LegalDisplayTest, TheFallbackOfTheDialogItself) {
    EXPECT_EQ(legalTextOrFallback(page.get(), std::nullopt), t->serviceUnavailable());
    // Trimmed before it is judged empty, so white space alone counts as no text.
    EXPECT_EQ(legalTextOrFallback(page.get(), QStringLiteral(" \n\t ")), t->serviceUnavailable());
    EXPECT_EQ(legalTextOrFallback(page.get(), QStringLiteral("  Words  ")), QStringLiteral("Words"));
}

}  // namespace
}  // namespace nimbara::test
