/*
 * Tests the launcher's sound handling and its built-in media. The first tests check the embedded
 * click WAVE (header and loudness over time), the two cursor images, and the WAVE writer and
 * duration reader. The rest drive LauncherSound through loading and playing the click and the
 * looping music. Tests that need a working media layer run a probe once per process and skip when
 * it fails. SoundTest clears the global PatcherConfig and the log around each test and starts up
 * in a temporary folder, so each test sets the config fields it needs before it creates a
 * LauncherSound.
 */
#include "ui/sound.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAudioOutput>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <functional>
#include <random>

#include "config/config.h"
#include "log/logger.h"
#include "resources/resources.h"
#include "resources/wave.h"
#include "startup/startup.h"
#include "support/temp_dir.h"

namespace {

// Low byte first: 0x0102 becomes the two bytes 0x02, 0x01.
std::string Le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Joins two Le16 halves, the low half first, so 36 becomes the bytes 36, 0, 0, 0.
std::string Le32(std::uint32_t v) {
    return Le16(static_cast<std::uint16_t>(v & 0xFFFF)) + Le16(static_cast<std::uint16_t>(v >> 16));
}

// The explicit length keeps any zero bytes inside the audio data that a C-string copy would cut
// off.
std::string ToString(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A quiet tone of `ms` milliseconds at 8 kHz: music for the player to load.
std::string ToneWave(int ms) {
    // There are 8 samples per millisecond at 8 kHz, so 200 ms gives 1600 samples.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(8 * ms));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // An amplitude of 3000 out of 32767 keeps the tone quiet; 0.2 radians per sample at 8000
        // Hz is a pitch of about 255 Hz.
        samples[i] = static_cast<std::int16_t>(std::lround(3000 * std::sin(static_cast<double>(i) * 0.2)));
    }
    return MonoWave(samples, 8000);
}

// Runs the event loop until `done` holds or `patience` runs out; returns whether `done` held. A bound
// against a stuck media layer, not a measure of speed.
bool RunUntil(const std::function<bool()>& done, int patience = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < patience) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // done() is checked again after the loop, so a condition that came true just as patience ran
    // out still counts as success.
    return done();
}

// Whether this system's media layer opens a WAVE file at all; the reason when it does not.
std::string MediaLayerProblem() {
    // A function-local static, so the probe plays only once per test process and every later skip
    // check reuses its result. An empty string means the media layer works.
    static const std::string problem = [] {
        TempDir dir("morix-media-probe");
        const std::string path = dir.Write("probe.wav", ToneWave(200));
        QMediaPlayer player;
        QAudioOutput output;
        player.setAudioOutput(&output);
        player.setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
        // Waits for an error, a loaded file or an invalid file. If patience runs out first, the
        // status is none of these and the check below reports a problem.
        RunUntil([&] {
            return player.error() != QMediaPlayer::NoError ||
                   player.mediaStatus() == QMediaPlayer::LoadedMedia ||
                   player.mediaStatus() == QMediaPlayer::InvalidMedia;
        });
        // Both conditions must hold: a file that loaded but also raised an error still counts as a
        // problem.
        if (player.mediaStatus() == QMediaPlayer::LoadedMedia && player.error() == QMediaPlayer::NoError) {
            return std::string();
        }
        // The prefix keeps the message non-empty even when errorString() is empty, for example
        // after a timeout, because an empty result would mean the media layer is usable.
        return "the media layer cannot open a WAVE file here: " + player.errorString().toStdString();
    }();
    return problem;
}

// The do/while(false) wrapper makes the macro a single statement. GTEST_SKIP returns from the
// enclosing function, so the macro belongs at the top of a test body or in SetUp, where it stops
// the test body from running.
#define SKIP_WITHOUT_MEDIA_LAYER()                                                          \
    do {                                                                                    \
        if (const std::string why = MediaLayerProblem(); !why.empty()) GTEST_SKIP() << why; \
    } while (false)

// Reads and dismisses every modal message box that opens while it lives.
class BoxCatcher {
public:
    // One caught box, with its title, text, icon and parent, as it was when caught.
    struct Box {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
    };
    // Every 10 ms the timer looks at the active modal widget. A message box runs its own event
    // loop while it blocks, so the timer keeps firing and catches it. Modal widgets that are not a
    // QMessageBox are left alone.
    BoxCatcher() {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The box is read before accept(), because accepting closes it.
                boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget()});
                box->accept();
            }
        });
        poll_.start(10);
    }
    // Boxes in the order they were caught.
    std::vector<Box> boxes;

private:
    // Owned by the catcher: the polling stops when the catcher is destroyed, so boxes are caught
    // only within its scope.
    QTimer poll_;
};

// ---- The built-in media ----

TEST(ResourceClickTest, HeaderIsSixteenBitMonoPcmAt22050) {
    const std::string wav = ToString(ReadResource(kClickSoundResource));
    // The data must be longer than the 44-byte canonical header.
    ASSERT_GT(wav.size(), 44u);
    // Assumes the data chunk follows the 16-byte fmt chunk directly, so the samples begin at byte
    // 44.
    const auto dataSize = static_cast<std::uint32_t>(wav.size() - 44);
    // The canonical PCM header. The RIFF size is 36 plus the data size. Then come a 16-byte fmt
    // chunk, format 1 (PCM), one channel, 22050 Hz, a byte rate of 44100 (22050 × 1 channel × 2
    // bytes), a block align of 2 and 16 bits per sample.
    const std::string expected = "RIFF" + Le32(36 + dataSize) + "WAVE" + "fmt " + Le32(16) + Le16(1) +
                                 Le16(1) + Le32(22050) + Le32(44100) + Le16(2) + Le16(16) + "data" +
                                 Le32(dataSize);
    // Guards the hand-built string itself before the byte-by-byte comparison.
    ASSERT_EQ(expected.size(), 44u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(static_cast<unsigned char>(wav[i]), static_cast<unsigned char>(expected[i]))
            << "header byte " << i;
    }
    // An even size means the data holds only whole 16-bit samples.
    EXPECT_EQ(dataSize % 2, 0u);
    // At 44100 bytes per second, 66150 data bytes would be 1.5 s, which is inside the accepted 1.3
    // to 1.7 s.
    const double seconds = dataSize / 44100.0;
    EXPECT_GE(seconds, 1.3);
    EXPECT_LE(seconds, 1.7);
}

TEST(ResourceClickTest, StrikesAtOnceAndDiesAway) {
    const std::string wav = ToString(ReadResource(kClickSoundResource));
    ASSERT_GT(wav.size(), 44u);
    std::vector<double> samples;
    // Starts after the 44-byte header and steps over whole samples; a trailing odd byte is
    // ignored.
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
        const auto raw = static_cast<std::uint16_t>(static_cast<unsigned char>(wav[at]) |
                                                    static_cast<unsigned char>(wav[at + 1]) << 8);
        // The bytes are read as a signed 16-bit value and scaled into [-1, 1).
        samples.push_back(static_cast<std::int16_t>(raw) / 32768.0);
    }
    // RMS over a time window in seconds, converted to sample indices at 22050 Hz. For example, 0.5
    // to 0.6 s covers samples 11025 to 13229. The latest window, 1.2 to 1.3 s, needs the clip to
    // last at least 1.3 s, which the header test checks.
    const auto rms = [&](double from, double to) {
        const auto a = static_cast<std::size_t>(from * 22050), b = static_cast<std::size_t>(to * 22050);
        double sum = 0;
        for (std::size_t i = a; i < b; ++i) sum += samples[i] * samples[i];
        return std::sqrt(sum / static_cast<double>(b - a));
    };
    double peak = 0;
    for (double s : samples) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.3) << "too quiet to hear";
    EXPECT_LT(peak, 0.99) << "clipped";
    // The first 50 ms must be more than ten times louder than a window half a second later.
    EXPECT_GT(rms(0, 0.05), 10 * rms(0.5, 0.6)) << "the strike must stand out from the tail";
    EXPECT_GT(rms(0.5, 0.6), 0.0) << "a tail after the strike";
    EXPECT_GT(rms(0.5, 0.6), rms(1.2, 1.3)) << "the tail dies away";
    EXPECT_LT(std::abs(samples.back()), 0.001) << "no step at the end";
}

TEST(ResourceCursorTest, EachIsA32PixelPointerWithItsTipAtTheTopLeft) {
    const struct {
        const char* name;
        const char* resource;
    } cursors[] = {{"arrow", kArrowCursorResource}, {"hand", kHandCursorResource}};
    for (const auto& c : cursors) {
        SCOPED_TRACE(c.name);
        // Loads the image from the resource path named by the constant.
        const QImage image(QString::fromLatin1(c.resource));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(32, 32));
        EXPECT_TRUE(image.hasAlphaChannel());
        // (31, 31) is the bottom-right corner.
        EXPECT_EQ(qAlpha(image.pixel(31, 31)), 0) << "the corner opposite the hot spot is see-through";
        EXPECT_GT(qAlpha(image.pixel(1, 1)), 0) << "the tip touches the hot spot";
        bool black = false, white = false;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                // Antialiased: a slanting outline has no pixel of pure black.
                const QRgb p = image.pixel(x, y);
                black = black || (qAlpha(p) == 255 && qGray(p) <= 64);
                // White must be exactly opaque white, unlike the tolerance used for black.
                white = white || p == qRgba(255, 255, 255, 255);
            }
        }
        EXPECT_TRUE(black) << "a black outline";
        EXPECT_TRUE(white) << "a white inside";
    }
}

// ---- WAVE files ----

TEST(SoundWaveTest, MonoWaveWritesLittleEndianSamplesAfterTheHeader) {
    // Two samples, so the file is 44 header bytes plus 4 data bytes.
    const std::string wav = MonoWave({0x0102, -2}, 8000);
    ASSERT_EQ(wav.size(), 48u);
    // -2 is 0xFFFE in two's complement, written low byte first.
    EXPECT_EQ(wav.substr(44), std::string("\x02\x01\xFE\xFF", 4));
    const auto format = ReadWaveFormat(wav);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->Channels, 1);
    EXPECT_EQ(format->SampleRate, 8000u);
    // 8000 samples per second × 2 bytes per sample.
    EXPECT_EQ(format->ByteRate, 16000u);
    EXPECT_EQ(format->BlockAlign, 2);
    EXPECT_EQ(format->BitsPerSample, 16);
    EXPECT_EQ(format->DataSize, 4u);
}

TEST(SoundWaveTest, DurationFromTheHeader) {
    // 22050 zero samples at 22050 Hz is exactly one second.
    const std::string second = MonoWave(std::vector<std::int16_t>(22050), 22050);
    // A "LIST" chunk of odd length (padded) between "fmt " and "data", as some editors write.
    std::string withList = second.substr(0, 36) + "LIST" + Le32(3) + "abc" + '\0' + second.substr(36);
    // Byte 20 is the format code in the fmt chunk; replacing PCM there makes the reader refuse a
    // length.
    std::string compressed = second;
    compressed[20] = 0x55;  // MPEG layer 3 inside a WAVE file: no PCM length to read
    // The 12-byte RIFF header, then the 8-byte data chunk header moved ahead of the 24-byte fmt
    // chunk, with the samples left at the end.
    const std::string dataFirst = second.substr(0, 12) + second.substr(36, 8) + second.substr(12, 24);
    const struct {
        const char* name;
        std::string bytes;
        std::int64_t ms;
    } cases[] = {
        {"one second", second, 1000},
        {"a part of a millisecond counts whole", MonoWave({1}, 22050), 1},
        {"no samples", MonoWave({}, 22050), 0},
        {"another chunk before the data", withList, 1000},
        {"not PCM", compressed, 0},
        {"data before its format", dataFirst, 0},
        {"cut inside the header", second.substr(0, 30), 0},
        {"not a WAVE file", "ID3\x04" + second.substr(4), 0},
        {"nothing", "", 0},
    };
    // Each case name becomes the failure message. One sample at 22050 Hz lasts about 0.045 ms and
    // is expected to round up to 1 ms.
    for (const auto& c : cases) EXPECT_EQ(WaveDurationMs(c.bytes), c.ms) << c.name;
}

// ---- The launcher's sounds ----

class SoundTest : public ::testing::Test {
protected:
    // Clears the global configuration and the log first, so each test starts from the defaults. It
    // then starts up in the temporary folder and opens a fresh log there, which Log() reads back.
    void SetUp() override {
        PatcherConfig = {};
        LogReset();
        StartUpIn(dir.dir(), {});
        LogOpen();
    }
    // Resets the globals again, so a later test in any suite does not inherit this test's
    // configuration.
    void TearDown() override {
        LogReset();
        PatcherConfig = {};
    }
    // The whole log file as it stands in the temporary folder.
    std::string Log() const { return dir.Read(std::string(kLogFileName)); }
    // Sets the two music fields together; a test that sets only MusicFile leaves the music off.
    void EnableMusic(const std::string& file) {
        PatcherConfig.MusicEnabled = true;
        PatcherConfig.MusicFile = file;
    }

    // Built before SetUp runs, so StartUpIn can use its folder; it lives as long as the test.
    TempDir dir;
};

TEST_F(SoundTest, LoadClickSoundTakesTheBuiltInClick) {
    LauncherSound sound;
    sound.LoadClickSound();
    // The loaded click is exactly the bytes of the resource.
    EXPECT_EQ(sound.ClickSound, ReadResource(kClickSoundResource));
    EXPECT_FALSE(sound.ClickSound.isEmpty());
}

// SetUp left ClickSoundEnabled false, so neither the waiting click nor the non-waiting click may
// start the player.
TEST_F(SoundTest, ClickOffPlaysNothing) {
    LauncherSound sound;
    sound.LoadClickSound();
    sound.PlayClick(true);
    sound.PlayClick(false);
    EXPECT_EQ(sound.Click_Player->playbackState(), QMediaPlayer::StoppedState);
}

TEST_F(SoundTest, ClickWithoutWaitingReturnsWhileItPlays) {
    SKIP_WITHOUT_MEDIA_LAYER();
    PatcherConfig.ClickSoundEnabled = true;
    LauncherSound sound;
    sound.LoadClickSound();
    sound.PlayClick(false);
    // PlayClick(false) returns at once with the player still playing.
    EXPECT_EQ(sound.Click_Player->playbackState(), QMediaPlayer::PlayingState);
    // A second click cuts the first off and starts over.
    sound.PlayClick(false);
    EXPECT_EQ(sound.Click_Player->playbackState(), QMediaPlayer::PlayingState);
    // The click is left to play out to its end within the default patience.
    EXPECT_TRUE(RunUntil([&] { return sound.Click_Player->mediaStatus() == QMediaPlayer::EndOfMedia; }));
}

// Not skipped without a media layer: the wait is expected even when no audio can be heard. 1200 ms
// stays below the 1.3 s minimum clip length that the header test checks.
TEST_F(SoundTest, WaitingClickHoldsTheCallerForTheSoundsLength) {
    PatcherConfig.ClickSoundEnabled = true;
    LauncherSound sound;
    sound.LoadClickSound();
    QElapsedTimer clock;
    clock.start();
    sound.PlayClick(true);
    // Behaviour, not speed: the buttons act only after their click has been heard, with or without
    // an audio output.
    EXPECT_GE(clock.elapsed(), 1200);
}

TEST_F(SoundTest, ClickNeverLoadedIsSilentAndDoesNotWait) {
    PatcherConfig.ClickSoundEnabled = true;
    LauncherSound sound;
    // Without LoadClickSound the click data stays empty, so the player never starts.
    sound.PlayClick(true);
    EXPECT_EQ(sound.Click_Player->playbackState(), QMediaPlayer::StoppedState);
}

TEST_F(SoundTest, MusicOffLogsNothingAndPlaysNothing) {
    dir.Write("music.wav", ToneWave(300));
    // MusicFile is set but MusicEnabled stays false, so no loading may happen at all.
    PatcherConfig.MusicFile = "music.wav";
    LauncherSound sound;
    sound.LoadMusic(nullptr);
    sound.PlayMusic();
    EXPECT_EQ(Log(), "");
    EXPECT_FALSE(sound.MusicOpen());
    EXPECT_EQ(sound.BGM_Player->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_FALSE(sound.Tmr_BGM->isActive());
}

TEST_F(SoundTest, MissingMusicFileIsLoggedAsAnError) {
    // Makes a real folder, so the "musique" case names a directory and not a file; the later test
    // shows that letter case is ignored.
    std::filesystem::create_directory(dir.path() / "Musique");
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"no such file", "Sons\\Theme.mp3"},
        {"a folder of that name", "musique"},
        {"outside the program folder", "..\\Theme.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopening the log per case lets Log() compare only this case's lines.
        LogOpen();  // a fresh log per case
        EnableMusic(c.file);
        LauncherSound sound;
        BoxCatcher catcher;
        sound.LoadMusic(nullptr);
        sound.PlayMusic();
        // Each log line ends in CRLF, and a loading attempt ends with an empty line.
        EXPECT_EQ(Log(), "Chargement du fichier MP3 (" + std::string(c.file) +
                             ") ...\r\nChargement du fichier MP3 :  Erreur.\r\n\r\n");
        // A missing file is only logged; unlike a refused file, it shows no box.
        EXPECT_TRUE(catcher.boxes.empty());
        EXPECT_FALSE(sound.MusicOpen());
        EXPECT_EQ(sound.BGM_Player->playbackState(), QMediaPlayer::StoppedState);
        EXPECT_FALSE(sound.Tmr_BGM->isActive());
    }
}

TEST_F(SoundTest, MusicFileIsFoundWhateverItsSeparatorsAndLetterCase) {
    SKIP_WITHOUT_MEDIA_LAYER();
    std::filesystem::create_directory(dir.path() / "Sons");
    dir.Write("Sons/Theme.wav", ToneWave(600));
    EnableMusic("sons\\THEME.WAV");
    LauncherSound sound;
    BoxCatcher catcher;
    sound.LoadMusic(nullptr);
    EXPECT_EQ(
        Log(),
        "Chargement du fichier MP3 (sons\\THEME.WAV) ...\r\nChargement du fichier MP3 termin\351.\r\n\r\n");
    EXPECT_TRUE(catcher.boxes.empty());
    EXPECT_TRUE(sound.MusicOpen());
    // The player's duration must be within 30 ms of the 600 ms tone.
    EXPECT_NEAR(static_cast<double>(sound.BGM_Player->duration()), 600, 30);
    // Loading already sets the timer to one track length.
    EXPECT_EQ(sound.Tmr_BGM->interval(), sound.BGM_Player->duration());
    // Loading does not start the music.
    EXPECT_EQ(sound.BGM_Player->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_FALSE(sound.Tmr_BGM->isActive());
}

TEST_F(SoundTest, RefusedMusicFileIsShownInABoxAndTheLauncherGoesOnWithout) {
    // A fixed seed gives the same 20000 noise bytes on every run. This test does not probe the
    // media layer, because a refusal is expected either way.
    std::mt19937 noise(1234);
    std::string bytes(20000, '\0');
    for (char& b : bytes) b = static_cast<char>(noise() & 0xFF);
    dir.Write("music.mp3", bytes);
    EnableMusic("music.mp3");
    QWidget owner;
    LauncherSound sound;
    BoxCatcher catcher;
    sound.LoadMusic(&owner);
    // Exactly one box is expected: the refusal is reported once.
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].title, QStringLiteral("Morix Patcher"));
    EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(catcher.boxes[0].text.isEmpty());
    // The box is parented to the widget passed to LoadMusic.
    EXPECT_EQ(catcher.boxes[0].parent, &owner);
    // Unlike a missing file, a refused file logs no "Erreur" line: only the opening line and the
    // empty line.
    EXPECT_EQ(Log(), "Chargement du fichier MP3 (music.mp3) ...\r\n\r\n");
    EXPECT_FALSE(sound.MusicOpen());
    sound.PlayMusic();
    EXPECT_EQ(sound.BGM_Player->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_FALSE(sound.Tmr_BGM->isActive());
}

class SoundMusicLoopTest : public SoundTest {
protected:
    // The base SetUp runs first so the globals and the log are in place. If the skip fires, the
    // rest of this SetUp and the test body do not run.
    void SetUp() override {
        SoundTest::SetUp();
        SKIP_WITHOUT_MEDIA_LAYER();
        dir.Write("loop.wav", ToneWave(400));
        EnableMusic("loop.wav");
        sound.LoadMusic(nullptr);
        ASSERT_TRUE(sound.MusicOpen());
    }

    // Constructed with the fixture, before SetUp runs, and so before SoundTest clears
    // PatcherConfig.
    LauncherSound sound;
};

TEST_F(SoundMusicLoopTest, PlayingArmsTheTimerForOneTrackLength) {
    sound.PlayMusic();
    EXPECT_EQ(sound.BGM_Player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(sound.Tmr_BGM->isActive());
    // Single-shot, so each timeout has to arm the timer again for the music to keep looping.
    EXPECT_TRUE(sound.Tmr_BGM->isSingleShot());
    EXPECT_EQ(sound.Tmr_BGM->interval(), sound.BGM_Player->duration());
    EXPECT_NEAR(static_cast<double>(sound.Tmr_BGM->interval()), 400, 30);
}

TEST_F(SoundMusicLoopTest, TimerRewindsAndPlaysAgain) {
    sound.PlayMusic();
    // The player must play past 150 ms first, so that a rewind shows up as a smaller position.
    ASSERT_TRUE(RunUntil([&] { return sound.BGM_Player->position() >= 150; }));
    QList<qint64> positions;
    // Connected only after 150 ms, so only positions reported after the restart are recorded.
    QObject::connect(sound.BGM_Player, &QMediaPlayer::positionChanged,
                     [&](qint64 p) { positions.push_back(p); });
    // Calls the timer's slot directly instead of waiting the whole track length.
    sound.Tmr_BGMTimer();
    EXPECT_EQ(sound.BGM_Player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(sound.Tmr_BGM->isActive());
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_LT(positions.front(), 150) << "back at the beginning";
}

TEST_F(SoundMusicLoopTest, MusicKeepsRestartingFromItsBeginning) {
    int restarts = 0;
    // Counts timeouts. Two of them mean the single-shot timer was armed again after the first
    // restart.
    QObject::connect(sound.Tmr_BGM, &QTimer::timeout, [&] { ++restarts; });
    sound.PlayMusic();
    // The track is over after one length; each time the timer starts it again.
    ASSERT_TRUE(RunUntil([&] { return restarts >= 2; }));
    EXPECT_EQ(sound.BGM_Player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(sound.Tmr_BGM->isActive());
}

TEST_F(SoundMusicLoopTest, StopMusicClosesThePlayerAndDisarmsTheTimer) {
    sound.PlayMusic();
    sound.StopMusic();
    EXPECT_FALSE(sound.Tmr_BGM->isActive());
    EXPECT_EQ(sound.BGM_Player->playbackState(), QMediaPlayer::StoppedState);
    // Stopping also clears the player's source.
    EXPECT_TRUE(sound.BGM_Player->source().isEmpty());
    EXPECT_FALSE(sound.MusicOpen());
    // Closed: nothing more to play or to close.
    sound.StopMusic();
    sound.PlayMusic();
    EXPECT_EQ(sound.BGM_Player->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_FALSE(sound.Tmr_BGM->isActive());
}

}  // namespace
