#include "ui/sound.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <filesystem>

#include "config/config.h"
#include "log/logger.h"
#include "platform/client_path.h"
#include "resources/resources.h"
#include "resources/wave.h"
#include "startup/startup.h"
#include "ui/qt_text.h"

namespace {

// Media are opened by the back end's own threads; a file that is neither loaded nor refused by then
// is taken as refused, so a broken back end cannot stall the launcher's start.
constexpr int kMusicLoadPatienceMs = 5000;
// How long a click may outlast the length its header gives before the wait ends anyway: time for an
// audio output's own buffering.
constexpr qint64 kClickGraceMs = 500;
constexpr int kClickPollMs = 10;

int TimerInterval(qint64 ms) { return static_cast<int>(std::clamp<qint64>(ms, 0, INT_MAX)); }

}  // namespace

LauncherSound::LauncherSound(QObject* parent) : QObject(parent) {
    BGM_Player = new QMediaPlayer(this);
    BGM_Output = new QAudioOutput(this);
    BGM_Player->setAudioOutput(BGM_Output);
    Tmr_BGM = new QTimer(this);
    Tmr_BGM->setSingleShot(true);
    connect(Tmr_BGM, &QTimer::timeout, this, &LauncherSound::Tmr_BGMTimer);
    // Some formats only know their length once playing: the next loop uses the better figure.
    connect(BGM_Player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        if (musicOpen_) Tmr_BGM->setInterval(TimerInterval(duration));
    });

    clickBuffer_ = new QBuffer(this);
    Click_Player = new QMediaPlayer(this);
    Click_Output = new QAudioOutput(this);
    Click_Player->setAudioOutput(Click_Output);
}

LauncherSound::~LauncherSound() {
    // The click player reads from clickBuffer_ on its own threads: it goes first.
    delete Click_Player;
    Click_Player = nullptr;
}

void LauncherSound::LoadClickSound() {
    Click_Player->setSourceDevice(nullptr);
    clickBuffer_->close();
    ClickSound = ReadResource(kClickSoundResource);
    clickBuffer_->setData(ClickSound);
    clickBuffer_->open(QIODevice::ReadOnly);
    Click_Player->setSourceDevice(clickBuffer_, QUrl(QStringLiteral("qrc:/Sound_Click.wav")));
}

void LauncherSound::PlayClick(bool wait) {
    if (!PatcherConfig.ClickSoundEnabled || ClickSound.isEmpty()) return;
    Click_Player->stop();  // back to the start: a click still playing is cut off
    Click_Player->play();
    if (wait) WaitForClick();
}

// Holds the caller for the click's length as its header gives it, then until the player has finished
// (bounded). Timers and the media layer keep running; user input is held back until the end.
void LauncherSound::WaitForClick() {
    const qint64 length = WaveDurationMs(std::string_view(ClickSound.constData(), ClickSound.size()));
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        const qint64 elapsed = clock.elapsed();
        const bool playing = Click_Player->playbackState() == QMediaPlayer::PlayingState;
        if (elapsed >= length && (!playing || elapsed >= length + kClickGraceMs)) loop.quit();
    });
    poll.start(kClickPollMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void LauncherSound::LoadMusic(QWidget* errorParent) {
    const PatcherConfigData& c = PatcherConfig;
    if (!c.MusicEnabled) return;
    LogFormat("Chargement du fichier MP3 (%s) ...", {c.MusicFile});

    const auto path = platform::ResolveInside(ProgramDir(), c.MusicFile);
    std::error_code ec;
    if (!path || !std::filesystem::is_regular_file(*path, ec)) {
        LogLine("Chargement du fichier MP3 :  Erreur.");
        LogBlank();
        return;
    }

    // Loading is asynchronous: wait here, within bounds, for the media layer's verdict.
    QEventLoop loop;
    const auto settled = [this] {
        const QMediaPlayer::MediaStatus status = BGM_Player->mediaStatus();
        return BGM_Player->error() != QMediaPlayer::NoError || status == QMediaPlayer::LoadedMedia ||
               status == QMediaPlayer::InvalidMedia;
    };
    connect(BGM_Player, &QMediaPlayer::mediaStatusChanged, &loop, [&] {
        if (settled()) loop.quit();
    });
    connect(BGM_Player, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(kMusicLoadPatienceMs, &loop, &QEventLoop::quit);
    BGM_Player->setSource(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(*path))));
    if (!settled()) loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (BGM_Player->error() != QMediaPlayer::NoError ||
        BGM_Player->mediaStatus() != QMediaPlayer::LoadedMedia) {
        QString text = BGM_Player->errorString();
        if (text.isEmpty()) text = FromCp1252("Le fichier " + c.MusicFile + " ne peut pas \352tre lu.");
        BGM_Player->setSource(QUrl());
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Morix Patcher"), text, QMessageBox::Ok,
                        errorParent);
        box.exec();
        LogBlank();
        return;
    }
    musicOpen_ = true;
    BGM_Player->setPosition(0);
    Tmr_BGM->setInterval(TimerInterval(BGM_Player->duration()));
    LogLine("Chargement du fichier MP3 termin\351.");
    LogBlank();
}

void LauncherSound::PlayMusic() {
    if (!PatcherConfig.MusicEnabled || !musicOpen_) return;
    BGM_Player->play();
    // A QTimer of interval 0 would fire at every turn of the loop: a track of unknown length plays once.
    if (Tmr_BGM->interval() > 0) Tmr_BGM->start();
}

void LauncherSound::Tmr_BGMTimer() {
    Tmr_BGM->stop();
    BGM_Player->setPosition(0);
    PlayMusic();
}

void LauncherSound::StopMusic() {
    if (!PatcherConfig.MusicEnabled) return;
    Tmr_BGM->stop();
    if (!musicOpen_) return;
    musicOpen_ = false;
    BGM_Player->stop();
    BGM_Player->setSource(QUrl());
}
