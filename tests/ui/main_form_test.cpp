/*
 * Tests TMainForm, the launcher window built from Config.vrk, together with the layout helpers,
 * EventPacer and NewsView. Each fixture test clears PatcherConfig and the log and calls StartUpIn
 * on a temporary directory. Write then saves a serialized config there, which the form reads when
 * it is constructed. TestConfig and TestSkin describe a skin with known colours, so pixel checks
 * can prove sprite cropping, hover swaps and the magenta mask. CatchBox reads and dismisses the
 * first modal message box that an action opens.
 */
#include "ui/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QThread>
#include <chrono>
#include <functional>
#include <unistd.h>

#include "config/config.h"
#include "config/config_writer.h"
#include "config/vrk_fixture.h"
#include "log/logger.h"
#include "patch/patch_state.h"
#include "startup/startup.h"
#include "support/temp_dir.h"
#include "ui/event_pacer.h"
#include "ui/layout.h"
#include "ui/news_view.h"

namespace {

const QRgb kMagenta = qRgb(255, 0, 255);

struct Box {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool shown = false;
};

// Runs `action`; the first modal box it opens is read and dismissed.
Box CatchBox(const std::function<void()>& action) {
    Box box;
    // A zero-delay timer can only fire once an event loop runs, and the message box's own modal
    // loop provides one while action is still inside it.
    QTimer::singleShot(0, [&] {
        if (auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box = {b->windowTitle(), b->text(), b->icon(), true};
            b->accept();
        }
    });
    action();
    return box;
}

// Saves the image in the given format into memory and returns those bytes. A failed save gives an
// empty block.
ConfigBlock Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return ConfigBlock(bytes.begin(), bytes.end());
}

// A 300 × 200 background above three 60 × 20 button sprites and their hover sprites, each in its own
// colour; the background's top-left 10 × 10 corner is magenta.
QImage TestSkin() {
    // It is 240 pixels tall: 200 for the background plus two 20-pixel sprite rows.
    QImage skin(300, 240, QImage::Format_RGB32);
    skin.fill(qRgb(20, 40, 60));
    QPainter p(&skin);
    p.fillRect(0, 0, 10, 10, QColor(kMagenta));
    // One step away from pure magenta, so the mask test can check that only the exact colour is
    // cut.
    p.fillRect(20, 0, 10, 10, QColor(254, 0, 255));
    const QRgb colours[] = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200), qRgb(250, 50, 50), qRgb(50, 250, 50),
                            qRgb(50, 50, 250)};
    // Entries 0 to 2 form the normal sprite row at y 200, and entries 3 to 5 form the hover row at
    // y 220. For example, i = 4 gives x 60 and y 220, the Quit hover sprite in (50, 250, 50).
    for (int i = 0; i < 6; ++i) p.fillRect((i % 3) * 60, 200 + (i / 3) * 20, 60, 20, QColor(colours[i]));
    return skin;
}

PatcherConfigData TestConfig() {
    PatcherConfigData c;
    c.StartCaption = "Jouer";
    c.QuitCaption = "Quitter";
    // A single-byte caption that the window must show as the UTF-8 string it expects later.
    c.AboutCaption = "\xC0 propos";
    // The game's name is appended to this prefix when the game cannot be started.
    c.StatusTexts[0] = "Impossible de lancer ";
    c.SkinBitmap = Encode(TestSkin(), "BMP");
    c.BackgroundRect = {0, 0, 300, 200};
    // The Rect fields select sprites inside the skin, while the Bounds fields place the controls
    // on the window.
    c.StartRect = {0, 200, 60, 20};
    c.QuitRect = {60, 200, 60, 20};
    c.AboutRect = {120, 200, 60, 20};
    c.StartHoverRect = {0, 220, 60, 20};
    c.QuitHoverRect = {60, 220, 60, 20};
    c.AboutHoverRect = {120, 220, 60, 20};
    c.WindowSize = {300, 200};
    c.StartBounds = {10, 20, 100, 30};
    c.QuitBounds = {200, 150, 60, 20};
    c.AboutBounds = {120, 150, 60, 20};
    c.ProgressBounds = {100, 120, 150, 12};
    c.NewsBounds = {20, 60, 150, 50};
    c.ShowStart = c.ShowQuit = c.ShowProgress = c.ShowNews = true;
    c.ProgressBackColor = 0x000000;
    c.ProgressForeColor = 0x0000FF;
    c.NewsBorderColor = 0x00FF00;
    c.ButtonFontName = c.StatusFontName = "DejaVu Sans";
    c.ButtonFontSize = 9;
    c.StatusFontSize = 8;
    // The executable does not exist, so starting the game fails unless a test replaces it.
    c.GameExe = "missing-game.exe";
    return c;
}

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        PatcherConfig = {};
        LogReset();
        // Makes the temporary directory the launcher's folder, so Config.vrk must be written
        // before a TMainForm is constructed.
        StartUpIn(dir.dir(), {});
    }
    void TearDown() override {
        LogReset();
        PatcherConfig = {};
    }
    void Write(const PatcherConfigData& c) {
        std::string bytes;
        // An ASSERT failure inside this void helper returns only from the helper, and the calling
        // test goes on.
        ASSERT_TRUE(SerializeConfig(c, bytes));
        dir.Write("Config.vrk", bytes);
    }
    QRgb PixelOf(QLabel* picture, int x, int y) { return picture->pixmap().toImage().pixel(x, y); }

    TempDir dir;
};

TEST(Layout, PlacementRules) {
    // The caption is centred in its bounds, and the second case shows it can start at a negative
    // offset when the text is wider than the bounds.
    EXPECT_EQ(CaptionPosition({10, 20, 100, 30}, 40, 13), QPoint(40, 29));
    EXPECT_EQ(CaptionPosition({0, 0, 5, 5}, 7, 3), QPoint(-1, 1));
    // The frame is one pixel wider than the bar on each side: 100, 200, 300, 12 becomes 99, 199,
    // 302, 14.
    EXPECT_EQ(ProgressFrame({100, 200, 300, 12}), QRect(99, 199, 302, 14));
    EXPECT_EQ(StatusLinePosition({100, 200, 300, 12}, 13), QPoint(99, 183));
    // Returns four 2-pixel strips: left, top, right at 240 + 252 - 2 = 490, and bottom at 152 +
    // 129 - 2 = 279.
    const auto strips = NewsBorder({240, 152, 252, 129});
    EXPECT_EQ(strips[0], QRect(240, 152, 2, 129));
    EXPECT_EQ(strips[1], QRect(240, 152, 252, 2));
    EXPECT_EQ(strips[2], QRect(490, 152, 2, 129));
    EXPECT_EQ(strips[3], QRect(240, 279, 252, 2));
}

// With logging on, the earlier log is replaced by the heading and two start-up lines, in CRLF and
// single-byte text. FirstActivation is set only when construction completes.
TEST_F(MainFormTest, ConstructionReadsTheConfigurationAndWritesTheLogHeading) {
    dir.Write("SelvarinPatcher.txt", "an earlier run");
    PatcherConfigData c = TestConfig();
    c.LogEnabled = true;
    Write(c);
    TMainForm form(TMainForm::Options{false});
    EXPECT_FALSE(form.Terminated());
    EXPECT_TRUE(form.FirstActivation);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Selvarin-RO Installer v1.0"));
    EXPECT_EQ(dir.Read("SelvarinPatcher.txt"),
              "Selvarin Patcher Log\r\n-----------------\r\n\r\n"
              "Initialisation de l'interface ...\r\n"
              "Initialisation termin\xE9.\r\n\r\n");
}

TEST_F(MainFormTest, LoggingOffLeavesAnEarlierLogAlone) {
    dir.Write("SelvarinPatcher.txt", "an earlier run");
    Write(TestConfig());
    TMainForm form(TMainForm::Options{false});
    EXPECT_FALSE(form.Terminated());
    EXPECT_EQ(dir.Read("SelvarinPatcher.txt"), "an earlier run");
}

TEST_F(MainFormTest, UnreadableConfigurationShowsTheErrorBoxAndEnds) {
    for (const std::string& config : {std::string(), std::string("DOZIRODEVUZIZEZIVAVi1.3 cut short")}) {
        // The first pass writes nothing, so Config.vrk is missing. The second pass writes a file
        // that is cut short.
        if (!config.empty()) dir.Write("Config.vrk", config);
        std::unique_ptr<TMainForm> form;
        const Box box = CatchBox([&] { form = std::make_unique<TMainForm>(TMainForm::Options{false}); });
        EXPECT_TRUE(form->Terminated());
        EXPECT_FALSE(form->FirstActivation);
        EXPECT_EQ(box.title, QStringLiteral("Morix Patcher"));
        EXPECT_EQ(box.text, QStringLiteral("Impossible de lire Config.vrk !\n\nConfig.vrk reading failure !"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        // Reading the configuration fails before the log is opened, so no log file is created.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "SelvarinPatcher.txt"));
    }
}

// An undecodable skin or banner shows a critical box but does not terminate the form. The form
// stays shown as far as it was built, without FirstActivation.
TEST_F(MainFormTest, UndecodableSkinOrBannerStopsConstruction) {
    struct Case {
        const char* name;
        std::function<void(PatcherConfigData&)> spoil;
    } cases[] = {
        {"empty skin", [](PatcherConfigData& c) { c.SkinBitmap.clear(); }},
        {"skin not a BMP", [](PatcherConfigData& c) { c.SkinBitmap = {'B', 'M', 1, 2, 3}; }},
        {"banner not a PNG", [](PatcherConfigData& c) { c.BannerKind = 4, c.BannerData = {1, 2, 3}; }},
        {"banner not a JPEG", [](PatcherConfigData& c) { c.BannerKind = 2, c.BannerData = {1, 2, 3}; }},
    };
    for (const auto& k : cases) {
        PatcherConfigData c = TestConfig();
        k.spoil(c);
        Write(c);
        std::unique_ptr<TMainForm> form;
        const Box box = CatchBox([&] { form = std::make_unique<TMainForm>(TMainForm::Options{false}); });
        EXPECT_TRUE(box.shown) << k.name;
        EXPECT_EQ(box.icon, QMessageBox::Critical) << k.name;
        EXPECT_FALSE(form->Terminated()) << k.name;  // shown as far as it was built
        EXPECT_FALSE(form->FirstActivation) << k.name;
    }
}

// BannerKind 0 means no banner. 4 is PNG, 2 and 3 are JPEG, and 1 is Flash, which leaves an empty
// strip. An 88-pixel banner raises the window from 200 to 288, and a narrower banner keeps the
// width at 300. The unknown kind 5 gives a height of 557 with the panel still at 88.
TEST_F(MainFormTest, WindowSizeAndBannerKinds) {
    struct Case {
        const char* name;
        int kind;
        QSize bannerImage;
        QSize window;
        int panelTop;
        bool bannerShown;
    } cases[] = {
        {"no banner", 0, {}, {300, 200}, 0, false},
        {"PNG banner", 4, {300, 88}, {300, 288}, 88, true},
        {"narrower PNG banner", 4, {100, 88}, {300, 288}, 88, true},
        {"JPEG banner", 2, {300, 88}, {300, 288}, 88, true},
        {"JPEG banner, kind 3", 3, {300, 88}, {300, 288}, 88, true},
        {"Flash banner: empty strip", 1, {}, {300, 288}, 88, false},
        {"unknown kind keeps the design height", 5, {}, {300, 557}, 88, false},
    };
    for (const auto& k : cases) {
        PatcherConfigData c = TestConfig();
        c.BannerKind = k.kind;
        c.BannerWidth = 200;
        if (k.bannerImage.isValid()) {
            QImage banner(k.bannerImage, QImage::Format_ARGB32);
            banner.fill(qRgba(0, 0, 255, 128));
            c.BannerData = Encode(banner, k.kind == 4 ? "PNG" : "JPEG");
        } else if (k.kind > 0) {
            c.BannerData = {'F', 'W', 'S'};
        }
        Write(c);
        TMainForm form(TMainForm::Options{false});
        ASSERT_TRUE(form.FirstActivation) << k.name;
        EXPECT_EQ(form.size(), k.window) << k.name;
        EXPECT_EQ(form.Panel->y(), k.panelTop) << k.name;
        EXPECT_EQ(!form.Img_Banner->isHidden(), k.bannerShown) << k.name;
        if (k.kind == 4 && k.bannerShown) {
            // Transparency is flattened onto white.
            EXPECT_EQ(form.Img_Banner->pixmap().toImage().pixel(0, 0), qRgb(127, 127, 255)) << k.name;
        }
        if (k.kind == 1) {
            // The Flash strip takes BannerWidth, and no temporary banner file is written.
            EXPECT_EQ(form.Swf_Banner->width(), 200);
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "MorixTMPBanner.swf"));
        }
    }
}

TEST_F(MainFormTest, PicturesCaptionsBarAndNewsArePlacedFromTheConfiguration) {
    PatcherConfigData c = TestConfig();
    // A zero width means there is no hover sprite, so Img_StartB is parked off the window at x
    // -500.
    c.StartHoverRect.w = 0;  // no hover sprite
    Write(c);
    TMainForm form(TMainForm::Options{false});
    ASSERT_TRUE(form.FirstActivation);

    EXPECT_EQ(form.Img_Start->geometry(), QRect(10, 20, 100, 30));
    // The start picture shows the red sprite from (0, 200), and the quit hover picture holds its
    // green hover sprite while hidden.
    EXPECT_EQ(PixelOf(form.Img_Start, 5, 5), qRgb(200, 0, 0));
    EXPECT_EQ(PixelOf(form.Img_QuitB, 5, 5), qRgb(50, 250, 50));
    EXPECT_EQ(form.Img_StartB->x(), -500);
    EXPECT_TRUE(form.Img_QuitB->isHidden());
    EXPECT_EQ(PixelOf(form.Img_Background, 50, 50), qRgb(20, 40, 60));
    EXPECT_EQ(form.Lbl_Start->geometry(), QRect(10, 20, 100, 30));
    EXPECT_TRUE(form.Lbl_Start->isHidden());  // until the update ends
    EXPECT_FALSE(form.Lbl_Quit->isHidden());

    const QFontMetrics window(form.font());
    const QSize measured = window.size(Qt::TextSingleLine, QStringLiteral("Jouer"));
    // The caption is placed from the window font's measurement of the text.
    EXPECT_EQ(form.Lbl_StartText->pos(), CaptionPosition(c.StartBounds, measured.width(), measured.height()));
    EXPECT_EQ(form.Lbl_AboutText->text(), QString::fromUtf8("\xC3\x80 propos"));

    EXPECT_EQ(form.Pgb_Process->geometry(), QRect(100, 120, 150, 12));
    EXPECT_EQ(form.Shp_Process->geometry(), QRect(99, 119, 152, 14));
    EXPECT_EQ(form.Lbl_Process->pos(), StatusLinePosition(c.ProgressBounds, QFontMetrics(form.font()).height()));
    EXPECT_EQ(form.Wbs_News->geometry(), QRect(20, 60, 150, 50));
    // The right news border sits at 20 + 150 - 2 = 168.
    EXPECT_EQ(form.Pnl_BBorderRight->geometry(), QRect(168, 60, 2, 50));
}

// Clearing the flags hides the start picture and caption, the bar, its frame and status line, and
// the news border and content. The news widget itself stays, and the quit picture stays visible.
TEST_F(MainFormTest, VisibilityFlags) {
    PatcherConfigData c = TestConfig();
    c.ShowStart = c.ShowProgress = c.ShowNews = false;
    Write(c);
    TMainForm form(TMainForm::Options{false});
    for (QWidget* w : {static_cast<QWidget*>(form.Img_Start), static_cast<QWidget*>(form.Lbl_StartText),
                       static_cast<QWidget*>(form.Pgb_Process), static_cast<QWidget*>(form.Lbl_Process),
                       static_cast<QWidget*>(form.Shp_Process), static_cast<QWidget*>(form.Pnl_BBorderTop),
                       form.Wbs_News->Content()}) {
        EXPECT_TRUE(w->isHidden()) << w->metaObject()->className();
    }
    EXPECT_FALSE(form.Wbs_News->isHidden());  // the page still loads, unseen
    EXPECT_FALSE(form.Img_Quit->isHidden());
}

TEST_F(MainFormTest, MagentaPixelsShowTheDesktop) {
    Write(TestConfig());
    TMainForm form(TMainForm::Options{false});
    const QRegion mask = form.mask();
    ASSERT_FALSE(mask.isEmpty());
    // Only pure magenta is cut out of the window shape.
    EXPECT_FALSE(mask.contains(QPoint(5, 5)));   // pure magenta
    EXPECT_TRUE(mask.contains(QPoint(25, 5)));   // (254, 0, 255) is an ordinary colour
    EXPECT_TRUE(mask.contains(QPoint(150, 150)));
}

TEST_F(MainFormTest, HoverSwapsPicturesAndNewsProgressMovesTheBar) {
    Write(TestConfig());
    TMainForm form(TMainForm::Options{false});
    // The label's entered and left signals swap the normal and hover pictures in both directions.
    emit form.Lbl_Quit->entered();
    EXPECT_FALSE(form.Img_QuitB->isHidden());
    EXPECT_TRUE(form.Img_Quit->isHidden());
    emit form.Lbl_Quit->left();
    EXPECT_TRUE(form.Img_QuitB->isHidden());
    EXPECT_FALSE(form.Img_Quit->isHidden());

    // A position of 30 out of 60 is 50 percent. A negative maximum is ignored, and a negative
    // position ends up at 0.
    form.Wbs_NewsProgressChange(30, 60);
    EXPECT_EQ(form.Pgb_Process->Model().Percent(), 50);
    form.Wbs_NewsProgressChange(10, -1);  // refused: the bar stays
    EXPECT_EQ(form.Pgb_Process->Model().Max(), 60);
    form.Wbs_NewsProgressChange(-5, 60);
    EXPECT_EQ(form.Pgb_Process->Model().Position(), 0);
}

TEST_F(MainFormTest, EngineOperations) {
    Write(TestConfig());
    TMainForm form(TMainForm::Options{false});
    // Status text given in Windows-1252 is shown as the matching Unicode text.
    form.SetStatus("Mise \xE0 jour 100%");
    EXPECT_EQ(form.Lbl_Process->text(), QString::fromUtf8("Mise \xC3\xA0 jour 100%"));
    form.SetProgressMax(1000);
    form.SetProgressPosition(999);
    // 999 out of 1000 shows 99, so the percentage is truncated rather than rounded.
    EXPECT_EQ(form.Pgb_Process->Model().Percent(), 99);
    form.SetProgressMax(-3);
    EXPECT_EQ(form.ProgressMax(), 1000);
    form.ShowStart();
    EXPECT_FALSE(form.Lbl_Start->isHidden());
}

TEST(EventPacer, RunsWhenTheWindowChangedOrTheIntervalPassed) {
    using namespace std::chrono_literals;
    // Fixed time points are passed in, so no real clock is involved.
    const EventPacer::Clock::time_point t0{};
    EventPacer pacer;
    EXPECT_TRUE(pacer.Due(t0 + 1h));  // the first call always serves
    struct Step {
        std::chrono::milliseconds at;  // after the first call
        bool changedBefore;
        bool due;
    };
    // The steps fix the interval at 10 ms. A call 9 ms after a run is not due, but one 10 ms after
    // the run at 9 ms is. WindowChanged makes the next call due at once.
    const Step steps[] = {
        {0ms, false, false},  // again at once, nothing changed
        {9ms, false, false},
        {9ms, true, true},    // the window changed: at once
        {10ms, false, false}, // 1 ms after that run
        {19ms, false, true},  // the interval passed
        {19ms, false, false},
        {40ms, false, true},
    };
    for (const Step& step : steps) {
        if (step.changedBefore) pacer.WindowChanged();
        EXPECT_EQ(pacer.Due(t0 + 1h + step.at), step.due) << "at " << step.at.count() << " ms";
    }
}

TEST_F(MainFormTest, ChangesToTheWindowAreServedAtTheNextProcessMessages) {
    Write(TestConfig());
    TMainForm form(TMainForm::Options{false});
    form.SetProgressMax(1000);
    int served = 0;
    const auto post = [&] { QMetaObject::invokeMethod(&form, [&] { ++served; }, Qt::QueuedConnection); };
    const std::function<void()> changes[] = {
        [&] { form.SetStatus("Extraction"); },
        [&] { form.SetProgressPosition(500); },  // 0% -> 50%
        [&] { form.ShowStart(); },
    };
    for (const auto& change : changes) {
        // The first ProcessMessages uses up any due slot. The change must then make the second
        // call serve the queued call exactly once, even within the interval.
        form.ProcessMessages();
        post();
        change();
        const int before = served;
        form.ProcessMessages();
        EXPECT_EQ(served, before + 1);
    }
}

TEST_F(MainFormTest, GameThatCannotStartShowsTheConfiguredText) {
    Write(TestConfig());
    TMainForm form(TMainForm::Options{false});
    form.show();
    // Clicking start with a missing game shows the configured prefix followed by the executable
    // name.
    const Box box = CatchBox([&] { form.Lbl_StartClick(); });
    EXPECT_EQ(box.title, QStringLiteral("Morix Patcher"));
    EXPECT_EQ(box.text, QStringLiteral("Impossible de lancer missing-game.exe"));
    // Once the box is dismissed and events are processed, the window is hidden.
    QApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainFormTest, GameIsStartedWithItsParameters) {
    PatcherConfigData c = TestConfig();
    const std::string marker = dir.dir() + "started.txt";
    // The configuration uses a backslash and a capital letter, yet the script at bin/game.sh is
    // run.
    c.GameExe = "Bin\\game.sh";
    c.GameParams = "-1rag1 \"two words\"";
    Write(c);
    std::filesystem::create_directories(dir.path() / "bin");
    // The script writes each argument it receives, followed by "|", to the marker file.
    const std::string game = dir.Write("bin/game.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + marker + "'\n");
    std::filesystem::permissions(game, std::filesystem::perms::owner_all);
    TMainForm form(TMainForm::Options{false});
    form.show();
    const Box box = CatchBox([&] { form.Lbl_StartClick(); });
    EXPECT_FALSE(box.shown);
    // Waits up to about 2 seconds for the game to write the marker.
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i) QThread::msleep(20);
    // The double-quoted words arrive as one argument.
    EXPECT_EQ(dir.Read("started.txt"), "-1rag1|two words|");
}

TEST(NewsViewTest, EmptyOrMalformedAddressCompletesAtOnce) {
    // An empty address and an address with an unclosed bracket must both report completion without
    // loading anything.
    for (const QUrl& url : {QUrl(), QUrl(QStringLiteral("http://[::1"))}) {
        NewsView view(nullptr);
        bool done = false;
        QObject::connect(&view, &NewsView::navigateComplete, [&] { done = true; });
        view.Navigate(url);
        for (int i = 0; i < 100 && !done; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(done) << url.toString().toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Also when CTest lists the tests at build time: widgets are drawn offscreen, display or not.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt WebEngine's sandbox does not run as root, so it is switched off in that case.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
