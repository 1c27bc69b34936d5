/*
 * Tests the about box in two layers: the text built by BuildAboutBody, checked line by line
 * through the Line enum, and the TAboutForm dialog that shows it. ShowAndRead depends on ShowAbout
 * running a modal loop: a polling timer fires inside that loop, copies the text and captions, and
 * closes the box. Each fixture test clears the global PatcherConfig before and after, so no
 * setting carries over. The last tests cover layout, focus order, the click sound, and the
 * Register button, using a fake desktop opener that is put on PATH.
 */
#include "ui/about_form.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "config/config.h"
#include "support/temp_dir.h"
#include "ui/qt_text.h"
#include "ui/sound.h"

namespace {

// Splits only on CRLF, so a lone CR or LF stays inside a line, which the check in the first test
// relies on. For example, "a\r\nb" gives "a" and "b". Text without a CRLF gives one element, and a
// trailing CRLF gives a final empty element.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

bool EndsWith(const std::string& s, const std::string& end) {
    // The size check comes first because s.size() - end.size() is unsigned and would wrap if the
    // suffix were longer than s.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// ---- The text ----

// With a one-line server text the body has 14 lines: the 17 pieces joined by their line breaks.
enum Line {
    kText,
    kGap1,
    kRule,
    kGap2,
    kVersion,
    kGap3,
    kCredit,
    kRights,
    kGap4,
    kLibraryBy,
    kLibraryFor,
    kGap5,
    kLauncherPage,
    kMakerSite,
    // Kept last so that its value equals the number of entries before it, and the tests use it as
    // the expected line count.
    kLineCount
};

// Runs once for each language, and SCOPED_TRACE labels any failure with the language. The ASSERT
// on the count stops the loop body before the fixed indices could go out of range.
TEST(AboutBodyTest, SeventeenPiecesOnFourteenLines) {
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "French");
        const std::string body = BuildAboutBody("Bienvenue sur Selvarin !", english);
        const auto lines = Lines(body);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLineCount));
        EXPECT_EQ(lines[kText], "Bienvenue sur Selvarin !");
        for (Line gap : {kGap1, kGap2, kGap3, kGap4, kGap5}) EXPECT_EQ(lines[gap], "") << "line " << gap;
        EXPECT_EQ(lines[kRule], std::string(50, '-'));
        EXPECT_EQ(lines[kVersion], "Morix Patcher version 1.3.0.3.");
        EXPECT_NE(lines[kCredit].find("Morix Patcher"), std::string::npos);
        EXPECT_TRUE(EndsWith(lines[kCredit], "."));
        EXPECT_NE(lines[kRights].find("Morix"), std::string::npos);
        EXPECT_TRUE(EndsWith(lines[kLibraryBy], ","));
        EXPECT_TRUE(EndsWith(lines[kLibraryFor], "."));
        for (Line web : {kLauncherPage, kMakerSite}) {
            // Each web line must hold " > " followed by the address, with a non-empty label before
            // it (offset greater than 0).
            const std::size_t arrow = lines[web].find(" > https://morix-patcher.example/");
            EXPECT_NE(arrow, std::string::npos) << lines[web];
            EXPECT_GT(arrow, 0u) << "a label before the address";
        }
        // Splitting removed every CRLF, so any CR or LF left over is a stray single line break.
        for (const auto& line : lines)
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a lone CR or LF";
        // The body ends with the maker's site line and has no closing line break.
        EXPECT_FALSE(EndsWith(body, "\r\n"));
    }
}

// Only the sentences change with the language. The server text, the gaps, the rule and the version
// line must match, and every worded line must differ.
TEST(AboutBodyTest, LanguageChangesOnlyTheWordedLines) {
    const auto french = Lines(BuildAboutBody("Salut", false));
    const auto english = Lines(BuildAboutBody("Salut", true));
    ASSERT_EQ(french.size(), english.size());
    for (Line same : {kText, kGap1, kRule, kGap2, kVersion, kGap3, kGap4, kGap5}) {
        EXPECT_EQ(french[same], english[same]) << "line " << same;
    }
    for (Line worded : {kCredit, kRights, kLibraryBy, kLibraryFor, kLauncherPage, kMakerSite}) {
        EXPECT_NE(french[worded], english[worded]) << "line " << worded;
    }
    // The octal escape is one byte, so this checks that the French wording is stored in
    // single-byte Windows-1252 and not in UTF-8.
    EXPECT_NE(french[kCredit].find("\351quipe"), std::string::npos) << "French in Windows-1252";
}

// The server text is copied in unchanged, whatever its shape. An empty text, several lines, or a
// trailing break are neither trimmed nor doubled.
TEST(AboutBodyTest, ServerTextIsKeptAsItStands) {
    const std::string rule = std::string(50, '-');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"several lines", "Serveur Selvarin\r\nTaux x5\r\n\r\nBon jeu \340 tous !"},
        {"ending in a line break", "Une ligne\r\n"},
    };
    for (const auto& c : cases) {
        const std::string body = BuildAboutBody(c.text, false);
        // The 4 counts the two CRLF pairs before the rule. For "Une ligne\r\n" (11 bytes), the
        // first 65 bytes must be the text, two CRLFs and the 50 hyphens, so the body then holds
        // three CRLFs in a row.
        EXPECT_EQ(body.substr(0, c.text.size() + 4 + 50), c.text + "\r\n\r\n" + rule) << c.name;
        // Everything after the server text does not depend on it, so it equals the body built with
        // an empty text.
        EXPECT_EQ(body.substr(c.text.size()), BuildAboutBody("", false)) << c.name;
    }
}

// ---- The box ----

class AboutFormTest : public ::testing::Test {
protected:
    void SetUp() override { PatcherConfig = {}; }
    void TearDown() override { PatcherConfig = {}; }

    // shown stays false if the box never became the active modal widget while being polled.
    struct Shown {
        QString text, registerCaption, closeCaption;
        bool shown = false;
    };
    // Shows the box as the launcher window's about button does, reads it once it is up, and closes it.
    Shown ShowAndRead(TAboutForm& form, const PatcherConfigData& config) {
        // ShowAbout blocks in its modal loop, and the 10 ms timer keeps firing inside it. Once the
        // form is the active modal widget, the timer takes one snapshot and calls Btn_CloseClick,
        // which ends the loop so ShowAbout can return.
        Shown seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget() == &form) {
                seen = {form.Mbx_About->toPlainText(), form.Btn_Register->text(), form.Btn_Close->text(),
                        true};
                form.Btn_CloseClick();
            }
        });
        poll.start(10);
        form.ShowAbout(config);
        return seen;
    }
    // Gives the text the widget is expected to hold: the body decoded from Windows-1252, with each
    // CRLF turned into a single LF.
    static QString Shows(const std::string& aboutText, bool english) {
        return FromCp1252(BuildAboutBody(aboutText, english))
            .replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
};

// AboutLanguage 1 chooses English and 0 chooses French. The same form is shown twice in English to
// prove the text is replaced rather than appended, and is then switched to French.
TEST_F(AboutFormTest, LanguageChoosesTextAndCaptions) {
    PatcherConfigData english;
    english.AboutLanguage = 1;
    english.AboutText = "Welcome\r\nto Selvarin";
    PatcherConfigData french = english;
    french.AboutLanguage = 0;
    french.AboutText = "Bienvenue \340 Selvarin";

    TAboutForm form;
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        const Shown seen = ShowAndRead(form, english);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.text, Shows(english.AboutText, true)) << "the same text each time, never added to";
        EXPECT_EQ(seen.registerCaption, QStringLiteral("Registering"));
        EXPECT_EQ(seen.closeCaption, QStringLiteral("Close"));
        EXPECT_TRUE(form.EnglishCaptions);
    }
    const Shown seen = ShowAndRead(form, french);
    EXPECT_EQ(seen.text, Shows(french.AboutText, false));
    // The single-byte character in the config text comes back as the matching Unicode character,
    // and the CRLFs come back as LF.
    EXPECT_TRUE(seen.text.startsWith(QStringLiteral("Bienvenue \u00e0 Selvarin\n\n---")));
    EXPECT_EQ(seen.registerCaption, QStringLiteral("Inscription"));
    EXPECT_EQ(seen.closeCaption, QStringLiteral("Fermer"));
}

// Language values other than 0 and 1 change nothing. A fresh form therefore shows an empty text
// with the French captions it starts with. After one English showing, language -1 with a new text
// still shows the earlier English text and captions.
TEST_F(AboutFormTest, UnknownLanguageKeepsWhatWasShownLast) {
    PatcherConfigData config;
    config.AboutText = "Texte";
    config.AboutLanguage = 2;
    TAboutForm form;
    Shown seen = ShowAndRead(form, config);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, QString());
    EXPECT_EQ(seen.registerCaption, QStringLiteral("Inscription"));
    EXPECT_EQ(seen.closeCaption, QStringLiteral("Fermer"));

    config.AboutLanguage = 1;
    ShowAndRead(form, config);
    config.AboutLanguage = -1;
    config.AboutText = "Autre texte";
    seen = ShowAndRead(form, config);
    EXPECT_EQ(seen.text, Shows("Texte", true));
    EXPECT_EQ(seen.closeCaption, QStringLiteral("Close"));
}

TEST_F(AboutFormTest, Layout) {
    TAboutForm form;
    form.show();
    // A fixed 346 × 323 box, with equal minimum and maximum sizes so it cannot be resized.
    EXPECT_EQ(form.size(), QSize(346, 323));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "not resizable";
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Morix Patcher"));
    // A tool window whose title bar offers only a close button.
    EXPECT_EQ(form.windowType(), Qt::Tool);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                       Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(form.font().pointSize(), 8);
    EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));

    const struct {
        const char* name;
        QWidget* widget;
        QRect bounds;
    } controls[] = {
        {"Shp_Border", form.Shp_Border, {15, 15, 315, 259}},
        {"Mbx_About", form.Mbx_About, {20, 20, 305, 249}},
        {"Btn_Register", form.Btn_Register, {16, 288, 153, 25}},
        {"Btn_Close", form.Btn_Close, {176, 288, 153, 25}},
    };
    // Each control's geometry must match the table exactly.
    for (const auto& c : controls) EXPECT_EQ(c.widget->geometry(), c.bounds) << c.name;

    EXPECT_EQ(form.Shp_Border->frameShape(), QFrame::Box);
    EXPECT_EQ(form.Shp_Border->frameShadow(), QFrame::Plain);
    EXPECT_TRUE(form.Mbx_About->isReadOnly());
    EXPECT_EQ(form.Mbx_About->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(form.Mbx_About->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.Mbx_About->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

// The read-only text is left out of the tab chain. Focus starts on Close, and Tab moves it to
// Register and then back to Close.
TEST_F(AboutFormTest, CloseHasTheFocusAndTabSkipsTheText) {
    TAboutForm form;
    form.show();
    // Making the form the active window is needed before focusWidget reports the button.
    QApplication::setActiveWindow(&form);
    EXPECT_EQ(form.focusWidget(), form.Btn_Close);
    const auto tab = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(form.focusWidget(), &press);
        return form.focusWidget();
    };
    EXPECT_EQ(tab(), form.Btn_Register);
    EXPECT_EQ(tab(), form.Btn_Close);
}

TEST_F(AboutFormTest, CloseButtonClicksAndClosesTitleBarOnlyCloses) {
    // The sound must be enabled in the config before LoadClickSound runs.
    PatcherConfig.ClickSoundEnabled = true;
    LauncherSound sound;
    sound.LoadClickSound();
    TAboutForm form;
    form.SetSound(&sound);

    form.show();
    // QWidget::close stands for the title bar's button. It hides the box, and the player must stay
    // stopped.
    form.close();  // the title bar's close
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(sound.Click_Player->playbackState(), QMediaPlayer::StoppedState);

    form.show();
    form.Btn_CloseClick();
    EXPECT_FALSE(form.isVisible());
    // The error is checked after the click was attempted. A media layer that cannot play skips the
    // test instead of failing it.
    if (sound.Click_Player->error() != QMediaPlayer::NoError) {
        GTEST_SKIP() << "the media layer cannot play the click here: "
                     << sound.Click_Player->errorString().toStdString();
    }
    // The click must already be playing when Btn_CloseClick returns, so it does not wait for the
    // sound to end.
    EXPECT_EQ(sound.Click_Player->playbackState(), QMediaPlayer::PlayingState)
        << "the click, without waiting";
}

// The desktop's opener, replaced for the test by a script that notes each address it is given.
class FakeOpener {
public:
    // A missing PATH is saved as an empty string. The constructor writes an xdg-open script that
    // appends its first argument and a newline to the record file, makes the script executable for
    // its owner, and sets PATH to the temporary directory alone.
    FakeOpener() : savedPath_(getenv("PATH") ? getenv("PATH") : "") {
        const std::string script =
            dir_.Write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + Record() + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        setenv("PATH", dir_.path().c_str(), 1);
    }
    // Restores the PATH saved at construction.
    ~FakeOpener() { setenv("PATH", savedPath_.c_str(), 1); }
    std::string Record() const { return dir_.dir() + "opened.txt"; }
    // Returns everything the fake opener has recorded so far, one address per line.
    std::string Opened() const { return TempDir::ReadFile(Record()); }

private:
    TempDir dir_;
    std::string savedPath_;
};

// Register hands only http or https addresses to the desktop opener, and the box stays open
// whatever the address.
TEST_F(AboutFormTest, RegisterOpensOnlyWebAddresses) {
    FakeOpener opener;
    TAboutForm form;
    form.show();
    for (const char* refused :
         {"file:///etc/passwd", "calc.exe", "javascript:alert(1)", "", "httpx://morix"}) {
        PatcherConfig.RegisterUrl = refused;
        form.Btn_RegisterClick();
        EXPECT_TRUE(form.isVisible()) << refused;
    }
    PatcherConfig.RegisterUrl = "https://morix-patcher.example/inscription?nom=Ren\351";
    form.Btn_RegisterClick();
    EXPECT_TRUE(form.isVisible()) << "the box stays open";
    // The opener runs on its own: wait, within bounds, for its note.
    QElapsedTimer clock;
    clock.start();
    // Polls for up to 10 seconds, processing events in 20 ms slices, until the script has written
    // its record.
    while (opener.Opened().empty() && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Only the web address got through, widened from Windows-1252 to UTF-8.
    EXPECT_EQ(opener.Opened(), "https://morix-patcher.example/inscription?nom=Ren\xC3\xA9\n");
}

}  // namespace
