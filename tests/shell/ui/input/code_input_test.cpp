/*
 * Tests the six-box code field with real key and clipboard events, then its two text formatters by
 * themselves. CodeInput reports edits through one callback and a full code through another; the
 * fixture records both in lists, so the tests can check how often they fire as well as what they
 * carry. Keys follow the keyboard focus, which the field moves itself, so the window must be
 * active before anything is typed.
 */
#include "app/shell/ui/input/code_box_formatter.h"
#include "app/shell/ui/input/code_input.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/input/upper_case_formatter.h"
#include "platform/seams/plugin_registry.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "support/fakes_haptics.h"

using namespace nimbara;

// Lets failed checks print readable text. It sits in the global namespace because that is where
// QString lives and where googletest's argument-dependent lookup finds it.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class CodeInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        PluginRegistry::clear();
        registerPlugin<Haptics>(haptics);
        ResponsiveMetrics::init(390, 844);
        window = std::make_unique<QWidget>();
        window->resize(390, 200);
        // The window is the parent and deletes the field, so the plain pointer must not be used
        // after TearDown.
        input = new CodeInput([this](const QString& code) { completed << code; }, window.get());
        input->setOnChanged([this](const QString& code) { changed << code; });
        input->resize(390, 100);
        window->show();
        window->activateWindow();
        // A widget has keyboard focus only in the active window; without this wait hasFocus()
        // would be false and typed keys would have no box to go to.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        input->focusFirst();
    }
    void TearDown() override {
        window.reset();
        PluginRegistry::clear();
    }

    int focusedBox() const {
        for (int i = 0; i < CodeInput::kLength; ++i)
            if (input->box(i)->hasFocus()) return i;
        return -1;
    }
    QString boxes() const {
        QStringList texts;
        // Empty boxes become underscores so that gaps keep their place: 1 and 2 in the first two
        // boxes read as "12____".
        for (int i = 0; i < CodeInput::kLength; ++i) texts << (input->box(i)->text().isEmpty() ? "_" : input->box(i)->text());
        return texts.join("");
    }
    // Each key goes to the box that has the focus at that moment.
    void type(const QString& keys) {
        for (QChar key : keys) QTest::keyClicks(QApplication::focusWidget(), QString(key));
    }
    void focus(int box) {
        input->box(box)->setFocus();
        // Puts the cursor after the digit with nothing selected, so the next key is added to the
        // content or Backspace removes it.
        input->box(box)->end(false);
    }
    // A paste over the box's content through the desktop clipboard, as Ctrl+V does it.
    void paste(int box, const QString& text) {
        focus(box);
        // With the content selected the paste replaces it; otherwise the old digit would be mixed
        // into the pasted text.
        input->box(box)->selectAll();
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(input->box(box), Qt::Key_V, Qt::ControlModifier);
    }

    std::shared_ptr<test::FakeHaptics> haptics = std::make_shared<test::FakeHaptics>();
    std::unique_ptr<QWidget> window;
    CodeInput* input = nullptr;
    QStringList changed;
    QStringList completed;
};

TEST_F(CodeInputTest, TypingWalksForwardAndCompletesOnce) {
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(focusedBox(), i);
        type(QString::number(i + 1));
    }
    EXPECT_EQ(changed, QStringList({"1", "12", "123", "1234", "12345", "123456"}));
    EXPECT_EQ(completed, QStringList{"123456"});
    EXPECT_EQ(focusedBox(), 5);
    EXPECT_EQ(input->joinedCode(), "123456");
    // One haptic per accepted digit, and none extra for completing the code.
    EXPECT_EQ(haptics->played.size(), 6u);
}

// Right to left the first box is the rightmost and typing walks leftwards; the digits
// themselves are not reordered.
TEST_F(CodeInputTest, RightToLeftPutsTheFirstBoxOnTheRight) {
    window->setLayoutDirection(Qt::RightToLeft);
    // Lets the pending layout work run, so the box positions read below are the mirrored ones.
    QCoreApplication::processEvents();
    for (int i = 1; i < CodeInput::kLength; ++i)
        EXPECT_LT(input->box(i)->geometry().center().x(), input->box(i - 1)->geometry().center().x()) << i;
    focus(0);
    type(QStringLiteral("123456"));
    EXPECT_EQ(boxes(), QStringLiteral("123456"));
    EXPECT_EQ(completed, QStringList{QStringLiteral("123456")});
}

TEST_F(CodeInputTest, DeletingWalksBackOnlyWhenTheTextChanges) {
    type("1234");
    focus(3);
    QTest::keyClick(input->box(3), Qt::Key_Backspace);
    EXPECT_EQ(boxes(), "123___");
    EXPECT_EQ(focusedBox(), 2);
    EXPECT_EQ(changed.last(), "123");

    focus(3);
    // Counts the calls so far, because the Backspace in an empty box must neither report a change
    // nor move the focus.
    const auto calls = changed.size();
    QTest::keyClick(input->box(3), Qt::Key_Backspace);  // already empty: no change
    EXPECT_EQ(focusedBox(), 3);
    EXPECT_EQ(changed.size(), calls);
}

TEST_F(CodeInputTest, LettersAndBlanksAreDropped) {
    type("a");
    type(" ");
    type("-");
    EXPECT_EQ(boxes(), "______");
    EXPECT_EQ(focusedBox(), 0);
    EXPECT_TRUE(changed.isEmpty());
    type("7");
    EXPECT_EQ(boxes(), "7_____");
    EXPECT_EQ(changed, QStringList{"7"});
}

TEST_F(CodeInputTest, PastesAreSpreadFromTheFirstBox) {
    struct Case {
        int box;
        QString text;
        QString boxes;
        int focus;
        QStringList completed;
    };
    // The digits are filtered out first and then cut to six: "9a8b7c6d5e4f3" holds 9876543, of
    // which 987654 is kept. Boxes 3 and 4 as targets show that filling still starts at box 0, so
    // "12" pasted into box 4 ends with the focus on box 2.
    const std::vector<Case> cases{
        {0, "123456", "123456", 5, {"123456"}},
        {0, "12345678", "123456", 5, {"123456"}},    // more than six digits: the rest are dropped
        {0, "123", "123___", 3, {}},                 // short: focus after the last digit
        {0, "12-34 56", "123456", 5, {"123456"}},   // blanks and signs
        {0, "code: 9a8b7c6d5e4f3", "987654", 5, {"987654"}},  // letters
        {3, "123456", "123456", 5, {"123456"}},     // any box acts like the first
        {4, "12", "12____", 2, {}},
        {0, "no digits", "______", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        input->clear();
        changed.clear();
        completed.clear();
        paste(c.box, c.text);
        EXPECT_EQ(boxes(), c.boxes);
        EXPECT_EQ(focusedBox(), c.focus);
        EXPECT_EQ(completed, c.completed);
        // A whole paste is reported once, not once per digit, and a paste without digits not at
        // all.
        EXPECT_EQ(changed.size(), c.boxes == "______" ? 0 : 1);
        EXPECT_FALSE(input->isPasting());
    }
}

TEST_F(CodeInputTest, PasteKeepsBoxesBeyondThePastedDigits) {
    // Five nines leave the last box empty, so after "12" overwrites the first two the code is
    // still incomplete and nothing is reported as completed.
    type("99999");
    paste(0, "12");
    EXPECT_EQ(boxes(), "12999_");
    EXPECT_EQ(focusedBox(), 2);
    EXPECT_TRUE(completed.isEmpty());

    // A paste that leaves the receiving box's digit as it was still spreads.
    paste(0, "123456");
    EXPECT_EQ(boxes(), "123456");
    EXPECT_EQ(completed, QStringList{"123456"});
}

TEST_F(CodeInputTest, SecondDigitInABoxIsAPasteOfBoth) {
    type("5");
    focus(0);
    // Box 0 now holds "57", which is handled like a paste: 5 stays, 7 moves to box 1 and the focus
    // goes to box 2, with a single change reported.
    type("7");
    EXPECT_EQ(boxes(), "57____");
    EXPECT_EQ(focusedBox(), 2);
    EXPECT_EQ(changed, QStringList({"5", "57"}));
}

TEST_F(CodeInputTest, ClearEmptiesEveryBoxAndFocusesTheFirst) {
    paste(0, "123456");
    ASSERT_EQ(completed, QStringList{"123456"});
    const auto calls = changed.size();
    input->clear();
    EXPECT_EQ(boxes(), "______");
    EXPECT_EQ(input->joinedCode(), "");
    EXPECT_EQ(focusedBox(), 0);
    // Clearing is silent: the changed callback does not hear of it, so a caller that needs to know
    // must act on its own.
    EXPECT_EQ(changed.size(), calls);

    // After a clear the code can be entered again and completes again.
    type("654321");
    EXPECT_EQ(completed, QStringList({"123456", "654321"}));
}

TEST_F(CodeInputTest, FocusFirstAndSubmitMoveFocusOnly) {
    type("12");
    input->focusFirst();
    EXPECT_EQ(focusedBox(), 0);
    EXPECT_EQ(boxes(), "12____");
    focus(2);
    QTest::keyClick(input->box(2), Qt::Key_Return);
    EXPECT_EQ(focusedBox(), 3);
    focus(5);
    // The last box has no successor, so Return leaves the focus where it is.
    QTest::keyClick(input->box(5), Qt::Key_Return);
    EXPECT_EQ(focusedBox(), 5);
}

TEST(CodeBoxFormatter, KeepsOneCharacterAndHandsPastesOn) {
    struct Case {
        QString proposed;
        QString kept;
        QString pasted;  // empty: no paste
    };
    // The kept text is the first digit, or the last character when there is none. All the digits
    // are handed on, eight in the last case, so the cut to six is not made here. A lone letter
    // passes too, so dropping it in the field is not this formatter's work.
    const std::vector<Case> cases{
        {"", "", ""},
        {"5", "5", ""},
        {"a", "a", ""},  // one character passes as it is
        {"57", "5", "57"},
        {"x1y2", "1", "12"},
        {"ab", "b", ""},  // no digit: the last character
        {"12345678", "1", "12345678"},
    };
    for (const Case& c : cases) {
        QString pasted;
        CodeBoxFormatter formatter([&](const QString& digits) { pasted = digits; });
        const TextFieldValue out = formatter.formatEditUpdate({}, TextFieldValue::withCursor(c.proposed, 1));
        EXPECT_EQ(out.text, c.kept) << c.proposed.toStdString();
        EXPECT_EQ(pasted, c.pasted) << c.proposed.toStdString();
        // For longer input the cursor must land just after the single kept character, whatever the
        // proposed text was.
        if (c.proposed.size() > 1) {
            EXPECT_EQ(out, TextFieldValue::withCursor(c.kept, 1));
        }
    }
}

TEST(UpperCaseFormatter, UpperCasesAndKeepsTheSelection) {
    UpperCaseFormatter formatter;
    EXPECT_EQ(formatter.formatEditUpdate({}, {"ab-c9", 2, 4}), (TextFieldValue{"AB-C9", 2, 4}));
    // A text that grows in upper case keeps its selection inside the text.
    EXPECT_EQ(formatter.formatEditUpdate({}, {QString::fromUtf8("\u00df"), 1, 1}).text, "SS");

    QLineEdit field;
    applyInputFormatters(&field, {std::make_shared<UpperCaseFormatter>()});
    QStringList seen;
    QObject::connect(&field, &QLineEdit::textChanged, [&](const QString& t) { seen << t; });
    QTest::keyClicks(&field, "ab");
    EXPECT_EQ(field.text(), "AB");
    // No lower-case "a" is ever signalled: listeners see the text after formatting.
    EXPECT_EQ(seen, QStringList({"A", "AB"}));
    // Typing in the middle of "AB" checks the cursor: it must end at 2, after the X, and not jump
    // to 3 at the end of the rewritten text.
    field.setCursorPosition(1);
    QTest::keyClicks(&field, "x");
    EXPECT_EQ(field.text(), "AXB");
    EXPECT_EQ(field.cursorPosition(), 2);
}

}  // namespace
