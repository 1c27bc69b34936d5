// The launcher window: a frameless window painted from the configuration's skin, with three skinned
// buttons, the status line and progress bar, the news page and the banner. It is the update engine's
// window: the update starts at its first activation and reports through it.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "patch/patch_window.h"
#include "ui/event_pacer.h"
#include "ui/widgets.h"

class LauncherSound;
class NewsView;
class TAboutForm;

inline constexpr const char* kApplicationTitle = "Selvarin-RO Installer v1.0";
inline constexpr const char* kErrorBoxTitle = "Morix Patcher";
inline constexpr const char* kConfigErrorText = "Impossible de lire Config.vrk !\r\n\r\nConfig.vrk reading failure !";

class TMainForm : public QWidget, public PatchWindow {
    Q_OBJECT
public:
    struct Options {
        // false: the window is built but the update never starts (the admin tool's preview).
        bool startUpdate = true;
    };
    explicit TMainForm(QWidget* parent = nullptr) : TMainForm(Options{}, parent) {}
    TMainForm(Options options, QWidget* parent = nullptr);
    ~TMainForm() override;

    // True when construction stopped because the configuration could not be read; the launcher
    // then ends without running its event loop.
    bool Terminated() const { return terminated_; }
    // Set when construction completed; the first activation clears it and starts the update.
    bool FirstActivation = false;

    // The engine's window operations.
    void SetStatus(const std::string& text) override;
    std::int32_t ProgressMax() const override;
    void SetProgressMax(std::int32_t max) override;
    void SetProgressPosition(std::int32_t position) override;
    void ShowStart() override;
    void ProcessMessages() override;
    void Close() override;
    void NavigateNews(const std::string& url) override;
    void PlayMusic() override;
    void Restart() override;
    // Without a display nobody sees the window: a picture of it is written beside the launcher
    // (OffscreenPicturePath) and the launcher ends.
    void UpdateFinished() override;
    static std::string OffscreenPicturePath();
    // What the window shows, with what the colour key cuts away left transparent.
    QImage Picture();

    // Event handlers, public so tests can drive them as the toolkit would.
    void FormActivate();
    void Img_BackgroundMouseDown();
    void Lbl_StartClick();
    void Lbl_QuitClick();
    void Lbl_AboutClick();
    void Wbs_NewsProgressChange(int progress, int progressMax);

    // The controls, named as the skins' authors know them.
    QWidget* Panel = nullptr;
    QLabel* Img_Banner = nullptr;
    QWidget* Swf_Banner = nullptr;
    QLabel* Img_Background = nullptr;
    QLabel *Img_Start = nullptr, *Img_StartB = nullptr, *Img_Quit = nullptr, *Img_QuitB = nullptr;
    QLabel *Img_About = nullptr, *Img_AboutB = nullptr;
    ShapeWidget* Shp_Process = nullptr;
    QLabel *Lbl_StartText = nullptr, *Lbl_QuitText = nullptr, *Lbl_AboutText = nullptr;
    QLabel* Lbl_Process = nullptr;
    ClickArea *Lbl_Start = nullptr, *Lbl_Quit = nullptr, *Lbl_About = nullptr;
    GaugeBar* Pgb_Process = nullptr;
    NewsView* Wbs_News = nullptr;
    ShapeWidget *Pnl_BBorderLeft = nullptr, *Pnl_BBorderTop = nullptr, *Pnl_BBorderRight = nullptr,
                *Pnl_BBorderBottom = nullptr;
    std::unique_ptr<LauncherSound> Sound;
    TAboutForm* AboutForm = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void FormCreate();
    bool LayOut();
    bool LayOutBanner();
    void CopySprites();
    void ApplyVisibility();
    void ConnectHandlers();
    void UpdateColourKey();
    bool ShowError(const QString& text);

    Options options_;
    bool terminated_ = false;
    QImage SkinImage;
    EventPacer pacer_;
};
