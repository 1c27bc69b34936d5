// A client folder for engine tests: the engine state started there, a log opened in it, a
// configuration with recognisable status texts, and a recording window.
#pragma once

#include <gtest/gtest.h>

#include "config/config.h"
#include "log/logger.h"
#include "patch/patch_state.h"
#include "patch/patch_window.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineStart(client.dir(), client.dir() + "MorixPatcher");
        PatcherConfig = {};
        for (int i = 0; i < kStatusTextCount; ++i) {
            PatcherConfig.StatusTexts[static_cast<std::size_t>(i)] = "S" + std::to_string(i) + "%d";
        }
        LogReset();
        LogSetPath(client.dir());
        LogOpen();
        SetEngineWindow(&window);
    }
    void TearDown() override {
        SetEngineWindow(nullptr);
        LogReset();
        PatcherConfig = {};
        EngineEnd();
    }

    // The log written so far, as lines without their CR LF.
    std::vector<std::string> LogLines() const {
        const std::string text = client.Read("SelvarinPatcher.txt");
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find("\r\n", start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 2;
        }
        return lines;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(client.path() / name); }

    TempDir client{"morix client", TempDir::MemoryBase()};
    RecordingWindow window;
};
