#include "ui/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "config/config.h"
#include "config/vrk_fixture.h"
#include "log/logger.h"
#include "startup/startup.h"
#include "support/temp_dir.h"

namespace {

const std::string kLogStart =
    "Selvarin Patcher Log\r\n-----------------\r\n\r\n"
    "Initialisation de l'interface ...\r\n"
    "Initialisation termin\xE9.\r\n\r\n";

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        PatcherConfig = {};
        LogReset();
        StartUpIn(dir.dir(), {});
    }
    void TearDown() override {
        LogReset();
        PatcherConfig = {};
    }

    TempDir dir;
};

TEST_F(MainFormTest, ConstructionReadsTheConfigurationAndWritesTheLogHeading) {
    dir.Write("SelvarinPatcher.txt", "an earlier run");
    dir.Write("Config.vrk", VrkFixture::Smallest().Set("LogEnabled", 1).Set("WindowSize.w", 321).Set("WindowSize.h", 123).Bytes());
    TMainForm form;
    EXPECT_FALSE(form.Terminated());
    EXPECT_TRUE(form.FirstActivation);
    EXPECT_EQ(form.size(), QSize(321, 123));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Selvarin-RO Installer v1.0"));
    EXPECT_EQ(dir.Read("SelvarinPatcher.txt"), kLogStart);
}

TEST_F(MainFormTest, LoggingOffLeavesAnEarlierLogAlone) {
    dir.Write("SelvarinPatcher.txt", "an earlier run");
    dir.Write("Config.vrk", VrkFixture::Smallest().Bytes());
    TMainForm form;
    EXPECT_FALSE(form.Terminated());
    EXPECT_EQ(dir.Read("SelvarinPatcher.txt"), "an earlier run");
}

TEST_F(MainFormTest, UnreadableConfigurationShowsTheErrorBoxAndEnds) {
    for (const std::string& config : {std::string(), std::string("DOZIRODEVUZIZEZIVAVi1.3 cut short")}) {
        if (!config.empty()) dir.Write("Config.vrk", config);
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The box is modal: read it and dismiss it once it is up.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        });
        TMainForm form;
        EXPECT_TRUE(form.Terminated());
        EXPECT_FALSE(form.FirstActivation);
        EXPECT_EQ(title, QStringLiteral("Morix Patcher"));
        EXPECT_EQ(text, QStringLiteral("Impossible de lire Config.vrk !\n\nConfig.vrk reading failure !"));
        EXPECT_EQ(icon, QMessageBox::Critical);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "SelvarinPatcher.txt"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Also when CTest lists the tests at build time: widgets are drawn offscreen, display or not.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
