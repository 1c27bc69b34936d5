// The launcher's sounds: the background music, started again from its beginning every track length,
// and the click of its buttons.
//
// Both play through Qt Multimedia. Without any audio output (no sound card, no sound server) the
// GStreamer back end still plays them against its silent sink, in real time; a click's wait therefore
// never depends on the output, and nothing here fails or hangs for want of one.
#pragma once

#include <QByteArray>
#include <QObject>
#include <cstdint>

class QAudioOutput;
class QBuffer;
class QMediaPlayer;
class QTimer;
class QWidget;

class LauncherSound : public QObject {
    Q_OBJECT
public:
    explicit LauncherSound(QObject* parent = nullptr);
    ~LauncherSound() override;

    // Reads the click from the resources and hands it to its player.
    void LoadClickSound();
    // Plays the click when the configuration asks for it, cutting off one still playing. With `wait`
    // it returns once the sound has ended, never before the length its header gives; user input meanwhile
    // waits in the queue, so the buttons act after the click, as they always have.
    void PlayClick(bool wait);

    // Opens the configured music file, when music is on, and logs how that went. A file the media
    // layer refuses is reported in a box owned by `errorParent`; the launcher then runs without music.
    void LoadMusic(QWidget* errorParent);
    // Starts the music from where it stands and arms the loop timer for one track length.
    void PlayMusic();
    // The loop timer's slot: back to the beginning and play again.
    void Tmr_BGMTimer();
    // Stops the music and closes its file.
    void StopMusic();

    // Whether the music player holds the music file open.
    bool MusicOpen() const { return musicOpen_; }

    QMediaPlayer* BGM_Player = nullptr;
    QAudioOutput* BGM_Output = nullptr;
    // Fires once a track length after each start; inactive while the music is not playing.
    QTimer* Tmr_BGM = nullptr;
    // The click's WAVE file, as stored in the resources.
    QByteArray ClickSound;
    QMediaPlayer* Click_Player = nullptr;
    QAudioOutput* Click_Output = nullptr;

private:
    void WaitForClick();

    QBuffer* clickBuffer_ = nullptr;
    bool musicOpen_ = false;
};
