/*
 * Renders the launcher's main window from a given Config.vrk into a PNG, without any display
 * unless one is asked for. Preview copies the file into a temporary folder for this process and
 * checks it with ReadConfigFile. It then starts a QApplication and the startup code on that
 * folder, and builds TMainForm. If asked, it loads a news page and waits for it. After a short
 * fixed wait it saves form.Picture(). The form is destroyed in its own block, before LogReset and
 * the removal of the folder.
 */
#include "tools/preview_command.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <ostream>

#include "config/config.h"
#include "log/logger.h"
#include "startup/startup.h"
#include "ui/main_form.h"
#include "ui/news_view.h"

namespace {

namespace fs = std::filesystem;

struct PreviewOptions {
    std::string config;
    std::string output;
    std::string news;
};

// Lets the event loop run until `done` or the time is up.
template <typename Done>
void RunUntil(Done done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // done is checked before each round. Each round handles events for up to 50 ms and then sleeps
    // 10 ms, so the wait ends at done or at the time limit, whichever comes first.
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

int Preview(const PreviewOptions& o, std::ostream& out, std::ostream& err) {
    // The window reads Config.vrk from its program folder: give it a folder of its own, so nothing
    // of the admin's (a log, a music file) is touched.
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path() / ("morix-preview-" + std::to_string(::getpid()));
    fs::create_directories(folder, ec);
    // copy_file reports failure by returning false, with the reason in ec.
    if (!fs::copy_file(o.config, folder / "Config.vrk", fs::copy_options::overwrite_existing, ec)) {
        err << "morix: cannot read " << o.config << ": " << ec.message() << "\n";
        return 1;
    }
    PatcherConfigData check;
    std::string error;
    // This check reads the admin's file, not the copy. On failure, the copy's folder is removed.
    if (!ReadConfigFile(o.config, check, &error)) {
        err << "morix: " << error << "\n";
        fs::remove_all(folder, ec);
        return 1;
    }

    // offscreen is set only when QT_QPA_PLATFORM is unset, so the caller can still pick another
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt keeps references to argc and argv, so both must outlive the QApplication. Both are locals
    // of this function.
    int argc = 1;
    char name[] = "morix";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    StartUpIn(folder.string() + "/", {});
    int code = 0;
    {
        TMainForm form(TMainForm::Options{false});
        // A form that terminated, or that never reached its first activation, counts as a failed
        // build.
        if (form.Terminated() || !form.FirstActivation) {
            err << "morix: the window cannot be built from " << o.config << " (see the message above)\n";
            code = 1;
        } else {
            form.show();
            if (!o.news.empty()) {
                bool loaded = false;
                QObject::connect(form.Wbs_News, &NewsView::navigateComplete, [&] { loaded = true; });
                form.Wbs_News->Navigate(QUrl::fromLocalFile(QString::fromStdString(fs::absolute(o.news).string())));
                // If navigateComplete never fires, the picture is still taken after 15 seconds.
                RunUntil([&] { return loaded; }, 15000);
            }
            // The condition never becomes true, so this is a fixed wait of about 300 ms.
            RunUntil([] { return false; }, 300);  // let the page paint
            const QImage image = form.Picture();
            if (!image.save(QString::fromStdString(o.output), "PNG")) {
                err << "morix: cannot write " << o.output << "\n";
                code = 1;
            } else {
                out << "wrote " << o.output << " (" << image.width() << " x " << image.height() << ")\n";
            }
        }
    }
    LogReset();
    fs::remove_all(folder, ec);
    return code;
}

}  // namespace

// preview is added under the config subcommand passed in, not at the top level.
void AddPreviewCommand(CLI::App& config, std::ostream& out, std::ostream& err, int& exitCode) {
    auto o = std::make_shared<PreviewOptions>();
    CLI::App* p = config.add_subcommand("preview", "Render the launcher window of a Config.vrk to a PNG image");
    p->add_option("FILE", o->config, "the Config.vrk")->required();
    p->add_option("-o,--output", o->output, "the PNG to write")->required();
    p->add_option("--news", o->news, "an HTML file to show as the news page");
    p->callback([o, &out, &err, &exitCode] { exitCode = Preview(*o, out, err); });
}
