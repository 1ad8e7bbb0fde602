// The referral overview against the simulator: the code card's link rows, the
// poster's QR code read back by a real decoder, and what copying, sharing and saving
// do and say, also when the page goes while they wait.
#include "account/actions/actions_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/referral/links/referral_links.h"
#include "app/referral/poster/referral_link_row.h"
#include "app/referral/poster/referral_poster.h"
#include "app/referral/poster/referral_poster_card.h"
#include "app/referral/poster/referral_share_actions.h"
#include "app/referral/screens/commissions_screen.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/gallery_saver.h"
#include "platform/seams/share_sheet.h"
#include "support/fakes_clipboard.h"
#include "support/held_answer.h"
#include "support/qr_decode.h"

#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <stdexcept>

namespace nimbara::test {
namespace {

const QString kWebSite = QStringLiteral("https://example.com");

// Stands in for the system's share sheet. It notes each call first and then waits at the hold, so
// a test can see a call that is still unanswered. Failure and answer are read after the wait, so a
// test may change them until it lets the call go on.
class ScriptedShareSheet final : public ShareSheet {
public:
    struct Call {
        QString text;
        QRect anchor;
        std::vector<SharedFile> files;
    };
    // The second text and the parent widget are not recorded; no test here looks at them.
    QCoro::Task<ShareStatus> share(QString text, QString, QRect anchor, QWidget*) override {
        calls.push_back({text, anchor, {}});
        co_await hold.pass();
        if (fails) throw std::runtime_error("the sheet broke");
        const ShareStatus status = answer;
        co_return status;
    }
    QCoro::Task<ShareStatus> shareFiles(std::vector<SharedFile> files, QString text, QRect anchor, QWidget*) override {
        calls.push_back({text, anchor, std::move(files)});
        co_await hold.pass();
        // Thrown after the wait, so the exception reaches the code awaiting the sheet, and its
        // text can be checked in the message shown.
        if (fails) throw std::runtime_error("the sheet broke");
        const ShareStatus status = answer;
        co_return status;
    }
    std::vector<Call> calls;
    ShareStatus answer = ShareStatus::success;
    bool fails = false;
    Hold hold;
};

// Stands in for the picture gallery. Only the first question, whether access exists, waits at the
// hold; a save stopped there has not yet asked for access or written anything.
class ScriptedGallery final : public GallerySaver {
public:
    QCoro::Task<bool> hasAccess() override {
        co_await hold.pass();
        const bool allowed = access;
        co_return allowed;
    }
    QCoro::Task<bool> requestAccess() override {
        ++requests;
        const bool granted = grant;
        co_return granted;
    }
    QCoro::Task<QString> saveImage(const QImage& image, const QString& name) override {
        saved.push_back({image, name});
        const QString path = answer;
        co_return path;
    }
    bool access = true;
    bool grant = false;
    int requests = 0;
    // The path reported for a saved picture; an empty one stands for a picture that could not be
    // written.
    QString answer = QStringLiteral("/pictures/poster.png");
    std::vector<std::pair<QImage, QString>> saved;
    Hold hold;
};

class ReferralPosterTest : public ActionsFixture {
protected:
    void SetUp() override {
        // The base fixture comes first here and last in TearDown, so the settings and plugins
        // below are changed while its surroundings exist.
        ActionsFixture::SetUp();
        savedSite = BuildSettings::current().webSite;
        BuildSettings::current().webSite = kWebSite;
        // The tests compare whole English messages, so the language must not depend on the
        // machine.
        AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
        registerPlugin<Clipboard>(clipboard);
        registerPlugin<ShareSheet>(sheet);
        registerPlugin<GallerySaver>(gallery);
    }
    void TearDown() override {
        BuildSettings::current().webSite = savedSite;
        ActionsFixture::TearDown();
    }

    // Shows the page and returns once it has settled. Sign in first, so that the code is there to
    // load. It may be called again within a test; `screen` then points to the newest page.
    void open() {
        page->resize(1024, 1400);
        screen = new CommissionsScreen(page.get());
        screen->resize(1024, 1400);
        screen->show();
        page->show();
        waitIdle();
        // The shared HTTP client is drained before the clock moves, so the answers are in by the
        // time the 600 ms pass.
        spinUntil([] { return sharedHttpClient()->inFlight() == 0; });
        passTime(600);
    }
    void signInWithDomains(const Json& domains) {
        // The rule has to be in the simulator before the sign-in, because the app reads it once
        // per run and would miss a later change.
        serviceState().rule["referral_short_domains"] = domains;
        ASSERT_TRUE(signInMember());
    }
    template <typename T = QWidget>
    T* find(const char* name) const {
        // Searches only inside the current page and gives null before open() or for an unknown
        // name.
        return screen ? screen->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QString code() const { return find<QLabel>("referral-code")->text(); }
    // Presses on `poster` and keeps the button down.
    void holdPress(QWidget* poster) {
        const QPoint middle = poster->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, middle, poster->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // sendEvent delivers the press at once, so the poster has begun its long-press wait before
        // the next line moves the time past it.
        QCoreApplication::sendEvent(poster, &press);
        passTime(ReferralPoster::kLongPressMs);
    }
    // What the poster on screen encodes.
    std::vector<std::string> posterQr() const {
        // Goes through the PNG bytes, as a shared picture would, and returns every code found, so
        // a comparison with a one-element list also rules out a second code.
        return decodeQr(QImage::fromData(ReferralPoster::capturePng(ReferralPoster::findBoundary(screen))));
    }

    QString savedSite;
    CommissionsScreen* screen = nullptr;
    // The fakes are shared between the plugin registry and the test, which can therefore script
    // answers and read records after handing them over.
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<ScriptedShareSheet> sheet = std::make_shared<ScriptedShareSheet>();
    std::shared_ptr<ScriptedGallery> gallery = std::make_shared<ScriptedGallery>();
};

// Without a usable short domain one row (the site link) and a poster of the site
// link; with one, the short link's row first and a poster of the short link. A
// domain that is no plain host counts as none. (The service's rule is read once per
// run: a case each.)
struct DomainCase {
    const char* domains;
    const char* shortHost;  // empty: no short link
};

class ReferralPosterLinksTest : public ReferralPosterTest, public ::testing::WithParamInterface<DomainCase> {};

TEST_P(ReferralPosterLinksTest, LinkRowsAndThePostersCode) {
    signInWithDomains(Json::parse(GetParam().domains));
    open();
    const QString own = code();
    // Stops here if the code did not load; the links expected below are built from it.
    ASSERT_TRUE(isUsableReferralCode(own)) << own.toStdString();
    const QString site = kWebSite + QStringLiteral("/r/") + own;
    const QString host = QString::fromLatin1(GetParam().shortHost);
    // Both parts are filled in by one call, so a percent sign inside the code could not be taken
    // for another placeholder.
    const QString shortLink = host.isEmpty() ? QString() : QStringLiteral("https://%1/07150404/%2").arg(host, own);
    QStringList links, titles;
    for (auto* row : screen->findChildren<ReferralLinkRow*>()) {
        links << row->link();
        titles << row->findChild<QLabel*>(QStringLiteral("referral-link-title"))->text();
    }
    if (shortLink.isEmpty()) {
        EXPECT_EQ(links, QStringList{site});
        EXPECT_EQ(titles, QStringList{QStringLiteral("Your Referral Link")});
    } else {
        EXPECT_EQ(links, (QStringList{shortLink, site}));
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Your Blocking-Resistant Referral Short Link"),
                                       QStringLiteral("Your Referral Link")}));
    }
    // The poster must follow the preferred link, the short one whenever it exists, and not simply
    // the first or last row.
    EXPECT_EQ(posterQr(), std::vector<std::string>{(shortLink.isEmpty() ? site : shortLink).toStdString()});
}

INSTANTIATE_TEST_SUITE_P(Domains, ReferralPosterLinksTest,
                         ::testing::Values(DomainCase{"[]", ""},
                                           DomainCase{R"(["", {"domain": " HTTPS://Go.Example/path"}])", "go.example"},
                                           DomainCase{R"(["legit.test@evil.test"])", ""}));

// While the code still loads the card shows "..." without rows, and the poster
// encodes the web site's address alone.
TEST_F(ReferralPosterTest, WhileTheCodeLoads) {
    const auto texts = localizationsForLocale(LocaleId::fromTag(u"en"));
    QWidget window;
    window.resize(400, 900);
    // Without a holder the refer bonus counts as 1 day, so a card is built. "..." is not a usable
    // code, which leaves the bare site as the link.
    ReferralPosterCard* card = ReferralPosterCard::build(*texts, nullptr, QStringLiteral("..."), &window);
    ASSERT_TRUE(card);
    // Nothing lays out the plain window, so the card gets its size by hand; the captured poster
    // needs room for a readable code.
    card->setGeometry(0, 0, 360, 800);
    window.show();
    EXPECT_EQ(card->link(), kWebSite);
    EXPECT_EQ(decodeQr(QImage::fromData(ReferralPoster::capturePng(ReferralPoster::findBoundary(&window)))),
              std::vector<std::string>{kWebSite.toStdString()});
    EXPECT_TRUE(card->findChild<ReferralPoster*>()->accessibleName().contains(QStringLiteral("...")));

}

// The poster card goes away at no free days; the poster shows whole days.
TEST_F(ReferralPosterTest, PosterCardByReferBonusDays) {
    const auto texts = localizationsForLocale(LocaleId::fromTag(u"en"));
    // An empty list falls back to 1 day and 2.5 is shown as 2, cut and not rounded up. Zero and
    // negative days make build() return null.
    const struct {
        const char* bonuses;
        const char* shown;  // null: no card
    } cases[] = {
        {"[]", "1"},
        {R"([{"name":"refer_bonus","days":2.5}])", "2"},
        {R"([{"name":"refer_bonus","days":0}])", nullptr},
        {R"([{"name":"refer_bonus","days":-3}])", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bonuses);
        holder->setBonuses(Json::parse(c.bonuses), false);
        // Built without a parent, so the test owns the card.
        std::unique_ptr<ReferralPosterCard> card(ReferralPosterCard::build(*texts, holder.get(), QStringLiteral("NB1")));
        if (!c.shown) {
            EXPECT_FALSE(card);
            continue;
        }
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->findChild<ReferralPoster*>()->accessibleName().endsWith(
            QStringLiteral("Using Code for Extra %1 Days Free").arg(QString::fromLatin1(c.shown))))
            << card->findChild<ReferralPoster*>()->accessibleName().toStdString();
    }
}

// Each action's outcome and message.
TEST_F(ReferralPosterTest, ActionsAndTheirMessages) {
    // An empty domain list means no short link, so the site link is the one to copy, share and
    // find in the poster.
    signInWithDomains(Json::array());
    open();
    const QString own = code();
    const QString link = kWebSite + QStringLiteral("/r/") + own;

    find<QToolButton>("referral-code-copy")->click();
    EXPECT_EQ(clipboard->content, own);
    EXPECT_EQ(shown(), QStringLiteral("Code copied!"));
    find<QToolButton>("referral-link-copy")->click();
    EXPECT_EQ(clipboard->content, link);
    EXPECT_EQ(shown(), QStringLiteral("Link copied!"));

    // A finished or closed sheet says nothing. An unavailable one gives a fixed text, and an
    // exception puts its own text after "Failed to share: "; in that row the answer is not used.
    const struct {
        const char* name;
        ShareStatus answer;
        bool fails;
        const char* message;  // empty: no message
    } shares[] = {
        {"shared", ShareStatus::success, false, ""},
        {"closed", ShareStatus::dismissed, false, ""},
        {"no sheet here", ShareStatus::unavailable, false, "Failed to share: Not available"},
        {"sheet broke", ShareStatus::success, true, "Failed to share: the sheet broke"},
    };
    for (const auto& c : shares) {
        SCOPED_TRACE(c.name);
        // The link button shares text and the poster button shares a file, by two methods of the
        // sheet; both must report outcomes alike.
        for (const char* button : {"referral-link-share", "referral-poster-share"}) {
            SCOPED_TRACE(button);
            passTime(ZizMessenger::kDefaultDurationMs + 1'000);  // the last message gone
            sheet->answer = c.answer;
            sheet->fails = c.fails;
            sheet->calls.clear();
            find<QAbstractButton>(button)->click();
            waitIdle();
            ASSERT_EQ(sheet->calls.size(), 1u);
            EXPECT_EQ(shown(), QString::fromUtf8(c.message));
            const auto& call = sheet->calls.front();
            // The anchor is where the sheet points to. It must lie within the window and be a real
            // area, not a single point.
            EXPECT_TRUE(QRect(QPoint(0, 0), screen->window()->size()).contains(call.anchor));
            EXPECT_GT(call.anchor.width(), 1);
        }
    }
    // What went to the sheet: the text with the code, or the poster with the link.
    sheet->answer = ShareStatus::success;
    sheet->fails = false;
    sheet->calls.clear();
    find<QAbstractButton>("referral-link-share")->click();
    find<QAbstractButton>("referral-poster-share")->click();
    // No wait is needed after the two clicks, since the sheet notes a call before it first waits.
    ASSERT_EQ(sheet->calls.size(), 2u);
    EXPECT_EQ(sheet->calls[0].text, QStringLiteral("Referral Code: ") + own + u'\n' + link);
    EXPECT_EQ(sheet->calls[1].text, link);
    ASSERT_EQ(sheet->calls[1].files.size(), 1u);
    const SharedFile& file = sheet->calls[1].files.front();
    EXPECT_EQ(file.mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(file.name, QStringLiteral("nimbara_referral_") + own + QStringLiteral(".png"));
    const QImage picture = QImage::fromData(file.bytes, "PNG");
    // The picture has three times the poster's size on screen: a poster 300 wide gives an image
    // 900 wide.
    EXPECT_EQ(picture.size(), ReferralPoster::findBoundary(screen)->size() * 3);
    EXPECT_EQ(decodeQr(picture), std::vector<std::string>{link.toStdString()});

    // Saving: a press held on the poster; access asked for when missing.
    const struct {
        const char* name;
        // `access` answers whether access exists, `grant` what asking for it brings. `grant`
        // matters only when `access` is false.
        bool access, grant;
        QString answer;
        const char* message;
        int requests;
    } saves[] = {
        {"allowed", true, false, QStringLiteral("/p.png"), "QR code saved to gallery", 0},
        {"granted", false, true, QStringLiteral("/p.png"), "QR code saved to gallery", 1},
        {"refused", false, false, QStringLiteral("/p.png"), "Permission denied to save images", 1},
        {"not written", true, false, QString(), "Failed to save: Something went wrong", 0},
    };
    for (const auto& c : saves) {
        SCOPED_TRACE(c.name);
        passTime(ZizMessenger::kDefaultDurationMs + 1'000);
        gallery->access = c.access;
        gallery->grant = c.grant;
        gallery->answer = c.answer;
        gallery->requests = 0;
        gallery->saved.clear();
        // Read before the press, so the time in the file name must lie between this and the clock
        // after the save.
        const qint64 pressedAt = time.clock.wallMs();
        holdPress(find("referral-poster"));
        waitIdle();
        EXPECT_EQ(shown(), QString::fromUtf8(c.message));
        EXPECT_EQ(gallery->requests, c.requests);
        // Only a refusal keeps the picture from the gallery. In the "not written" case the gallery
        // is still called once and then reports failure.
        const bool saved = QString::fromUtf8(c.message) != QLatin1String("Permission denied to save images");
        ASSERT_EQ(gallery->saved.size(), saved ? 1u : 0u);
        if (saved) {
            // The name ends in the moment of the save, in milliseconds.
            const QString name = gallery->saved.front().second;
            const QString prefix = QStringLiteral("nimbara_referral_%1_").arg(own);
            ASSERT_TRUE(name.startsWith(prefix)) << name.toStdString();
            // Everything after the prefix must be a number; otherwise the conversion gives 0 and
            // the next check fails.
            const qint64 ms = name.mid(prefix.size()).toLongLong();
            EXPECT_GE(ms, pressedAt);
            EXPECT_LE(ms, time.clock.wallMs());
            EXPECT_EQ(gallery->saved.front().first.size(), ReferralPoster::findBoundary(screen)->size() * 3);
        }
    }
    // A short press saves nothing.
    gallery->saved.clear();
    auto* poster = find<ReferralPoster>("referral-poster");
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), poster->mapToGlobal(QPoint(5, 5)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(5, 5), poster->mapToGlobal(QPoint(5, 5)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(poster, &press);
    passTime(100);
    QCoreApplication::sendEvent(poster, &release);
    // Waits a full long-press time after the release. A timer that the release had not stopped
    // would fire now and save a picture.
    passTime(ReferralPoster::kLongPressMs);
    EXPECT_TRUE(gallery->saved.empty());
}

// Without a poster on screen there is nothing to capture.
TEST_F(ReferralPosterTest, NothingToCapture) {
    QWidget bare;
    // The widget has a holder but no poster, so the missing poster is the only reason for the
    // message.
    ProviderScope::attach(&bare, holder.get());
    bare.show();
    run(sharePoster(&bare, QStringLiteral("NB1"), kWebSite));
    // Read from this widget, because the message belongs to it and not to the fixture's page.
    EXPECT_EQ(ZizMessenger::visibleMessage(&bare)->message(), QStringLiteral("Unable to capture QR code"));
    EXPECT_TRUE(sheet->calls.empty());
}

// The page goes while a share or a save waits: nothing is said afterwards.
TEST_F(ReferralPosterTest, LeavingWhileAShareOrSaveWaits) {
    signInWithDomains(Json::array());
    // The two buttons wait in the share sheet; the poster itself, held down, waits in the
    // gallery's access question.
    for (const char* button : {"referral-link-share", "referral-poster-share", "referral-poster"}) {
        SCOPED_TRACE(button);
        // A new page for each round, since the one before has been left.
        open();
        sheet->hold.closed = true;
        sheet->answer = ShareStatus::unavailable;  // would say "Failed to share"
        gallery->hold.closed = true;
        if (QLatin1String(button) == QLatin1String("referral-poster"))
            holdPress(find(button));
        else
            find<QAbstractButton>(button)->click();
        // Either hold may be the one reached, so the condition accepts both, and both are released
        // after the page has gone.
        leaveWhileItWaits(screen, [this] { return sheet->hold.holding() || gallery->hold.holding(); },
                          [this] {
                              sheet->hold.release();
                              gallery->hold.release();
                          });
        // Access would have been given, so an empty list shows that the save stopped when its page
        // went and did not merely fail.
        EXPECT_TRUE(gallery->saved.empty());
    }
}

// The picture's name keeps only safe characters of the code; two saves of the same
// code at the same moment give two files.
TEST_F(ReferralPosterTest, SafeNamesThatNeverOverwrite) {
    // One code tries to climb folders, one holds a slash, a percent sign and a non-ASCII letter,
    // and one is 200 characters long.
    for (const QString& code : {QStringLiteral("../../etc/x y"), QStringLiteral("码/%00"), QString(200, u'A')}) {
        const QString name = posterFileBase(code);
        EXPECT_TRUE(name.startsWith(QStringLiteral("nimbara_referral_"))) << name.toStdString();
        EXPECT_FALSE(name.contains(u'/') || name.contains(QStringLiteral("..")) || name.contains(u'%')) << name.toStdString();
    }
    QTemporaryDir folder;
    // A real saver that writes files, in a folder below the temporary one, so a file placed one
    // level too high can be noticed.
    auto pictures = std::make_shared<DirectoryGallerySaver>(folder.path() + QStringLiteral("/Nimbara"));
    // Takes the place of the scripted gallery from SetUp for the rest of this test.
    registerPlugin<GallerySaver>(pictures);
    signInWithDomains(Json::array());
    open();
    for (int i = 0; i < 2; ++i) {
        // Called directly, because the page would use the member's own code and never one with
        // dots and a slash.
        run(savePosterToGallery(find("referral-poster"), QStringLiteral("../x")));
        EXPECT_EQ(shown(), QStringLiteral("QR code saved to gallery"));
    }
    EXPECT_EQ(QDir(folder.path() + QStringLiteral("/Nimbara")).entryList(QDir::Files).size(), 2);
    // With "../x" used unchanged in the name, a picture could land here, one level above the
    // gallery's folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 0);
}

}  // namespace
}  // namespace nimbara::test
