/*
 * Tests ConsoleWindow, a text front end that writes status lines to a FILE* given to it, here a
 * tmpfile read back by Written. The tests cover how fast progress is thinned out, that engine
 * requests such as restart only set flags, and that fetching the news page from a local HTTP test
 * server is recorded and carries on when it fails.
 */
#include "ui/console_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/http_test_server.h"

namespace {

std::string Written(std::FILE* f) {
    // Buffered output is flushed before rewinding, so the read sees every byte written. The file
    // stays open, and each test closes it.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(ConsoleWindow, WritesEachStepAndTheLastStateOfFastProgress) {
    std::FILE* f = std::tmpfile();
    {
        // The window is destroyed at the closing brace, before the file is read, so anything it
        // still holds has been written by then.
        ConsoleWindow window(f);
        window.SetStatus("Liste des patchs re\xE7ue.");
        window.SetStatus("T\xE9l\xE9" "chargement p1.gpf ... (0.00/2.00Ko)");
        window.SetStatus("T\xE9l\xE9" "chargement p1.gpf ... (1.00/2.00Ko)");
        window.SetStatus("T\xE9l\xE9" "chargement p2.gpf ... (2.00/2.00Ko)");
        window.SetStatus("Installation");
        window.SetStatus("Installation (1/1 - a) ...");
        window.SetStatus("Installation (1/1 - b) ...");
    }
    // Within a second, progress of one step shows its first and last states; text is UTF-8.
    EXPECT_EQ(Written(f),
              "Liste des patchs re\xC3\xA7ue.\n"
              "T\xC3\xA9l\xC3\xA9" "chargement p1.gpf ... (0.00/2.00Ko)\n"
              "T\xC3\xA9l\xC3\xA9" "chargement p2.gpf ... (2.00/2.00Ko)\n"
              "Installation\n"
              "Installation (1/1 - b) ...\n");
    std::fclose(f);
}

TEST(ConsoleWindow, RecordsWhatTheEngineAskedFor) {
    std::FILE* f = std::tmpfile();
    ConsoleWindow window(f);
    // A negative maximum is ignored and the default of 100 is kept.
    window.SetProgressMax(-1);  // refused, as by the launcher's bar
    EXPECT_EQ(window.ProgressMax(), 100);
    window.NavigateNews("http://news");
    window.ShowStart();
    // Restart sets both restartRequested and closed.
    window.Restart();
    EXPECT_TRUE(window.newsRequested);
    EXPECT_TRUE(window.startOffered);
    EXPECT_TRUE(window.restartRequested);
    EXPECT_TRUE(window.closed);
    std::fclose(f);
}

TEST(ConsoleWindow, FetchesTheNewsPageAndGoesOnWhenItFails) {
    HttpTestServer server;
    server.Route("/news.html", HttpReply::Body("<p>news</p>"));
    std::FILE* f = std::tmpfile();
    struct Case {
        std::string url;
        bool loaded;
    } cases[] = {{server.Url("/news.html"), true}, {server.Url("/missing.html"), false}, {"", false},
                 {"file:///etc/passwd", false}};
    for (const auto& c : cases) {
        ConsoleWindow window(f);
        window.NavigateNews(c.url);
        EXPECT_TRUE(window.newsRequested) << c.url;
        EXPECT_EQ(window.newsLoaded, c.loaded) << c.url;
    }
    // The news page must have been fetched exactly once, by the first case.
    EXPECT_EQ(server.RequestCount("/news.html"), 1u);
    std::fclose(f);
}

}  // namespace
