// The launcher window's behaviour once built: the buttons, dragging, the news page's progress, and
// the operations the update engine reports through.
#include <unistd.h>

#include <cstdio>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "config/config.h"
#include "log/logger.h"
#include "patch/patch_state.h"
#include "patch/update_cycle.h"
#include "platform/client_path.h"
#include "platform/process.h"
#include "startup/startup.h"
#include "ui/about_form.h"
#include "ui/main_form.h"
#include "ui/news_view.h"
#include "ui/qt_text.h"
#include "ui/sound.h"

void TMainForm::ConnectHandlers() {
    const struct {
        ClickArea* area;
        QLabel* normal;
        QLabel* hover;
    } buttons[] = {{Lbl_Start, Img_Start, Img_StartB}, {Lbl_Quit, Img_Quit, Img_QuitB}, {Lbl_About, Img_About, Img_AboutB}};
    for (const auto& b : buttons) {
        connect(b.area, &ClickArea::entered, this, [this, b] {
            b.hover->show();
            b.normal->hide();
            UpdateColourKey();
        });
        connect(b.area, &ClickArea::left, this, [this, b] {
            b.normal->show();
            b.hover->hide();
            UpdateColourKey();
        });
    }
    connect(Lbl_Start, &ClickArea::clicked, this, &TMainForm::Lbl_StartClick);
    connect(Lbl_Quit, &ClickArea::clicked, this, &TMainForm::Lbl_QuitClick);
    connect(Lbl_About, &ClickArea::clicked, this, &TMainForm::Lbl_AboutClick);
    connect(Wbs_News, &NewsView::progressChanged, this, &TMainForm::Wbs_NewsProgressChange);
    connect(Wbs_News, &NewsView::navigateComplete, this, [this] {
        if (options_.startUpdate) Wbs_NewsNavigateComplete2();
    });
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
    // Platforms without a window manager (offscreen, some kiosks) never activate a window: the
    // update must start all the same.
    QTimer::singleShot(0, this, [this] {
        if (!isActiveWindow()) FormActivate();
    });
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TMainForm::FormActivate() {
    if (!FirstActivation || !options_.startUpdate) return;
    FirstActivation = false;
    ::FormActivate();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Img_Background && event->type() == QEvent::MouseButtonPress) Img_BackgroundMouseDown();
    return QWidget::eventFilter(watched, event);
}

// Any mouse button on the background drags the window, as its title bar would.
void TMainForm::Img_BackgroundMouseDown() {
    if (QWindow* window = windowHandle()) window->startSystemMove();
}

void TMainForm::Lbl_StartClick() {
    Sound->StopMusic();
    Sound->PlayClick(true);
    const PatcherConfigData& c = PatcherConfig;
    const auto program = platform::ResolveInside(ProgramDir(), c.GameExe);
    if (!program || !platform::StartGameProgram(*program, c.GameParams)) {
        QMessageBox::critical(this, QString::fromLatin1(kErrorBoxTitle), FromCp1252(c.StatusTexts[0] + c.GameExe));
    }
    close();
}

void TMainForm::Lbl_QuitClick() {
    Sound->StopMusic();
    Sound->PlayClick(true);
    hide();
    // At once: archives are safe at any instant and the log holds no buffer.
    ::_exit(0);
}

void TMainForm::Lbl_AboutClick() {
    Sound->PlayClick(false);
    if (AboutForm) AboutForm->ShowAbout(PatcherConfig);
}

void TMainForm::Wbs_NewsProgressChange(int progress, int progressMax) {
    if (progressMax < 0) return;  // outside the bar's range
    if (progressMax != Pgb_Process->Model().Max()) Pgb_Process->SetMax(progressMax);
    Pgb_Process->SetPosition(progress);
}

// Progress calls set the same text again for every file of a repack: that changes nothing to show.
void TMainForm::SetStatus(const std::string& text) {
    const QString shown = FromCp1252(text);
    if (shown == Lbl_Process->text()) return;
    pacer_.WindowChanged();
    Lbl_Process->setText(shown);
    Lbl_Process->adjustSize();
}

std::int32_t TMainForm::ProgressMax() const { return Pgb_Process->Model().Max(); }

void TMainForm::SetProgressMax(std::int32_t max) {
    pacer_.WindowChanged();
    Pgb_Process->SetMax(max);
}

// Called at every chunk of a copy: the bar changes what it shows only when its percentage moves.
void TMainForm::SetProgressPosition(std::int32_t position) {
    const int before = Pgb_Process->Model().Percent();
    Pgb_Process->SetPosition(position);
    if (Pgb_Process->Model().Percent() != before) pacer_.WindowChanged();
}

void TMainForm::ShowStart() {
    pacer_.WindowChanged();
    Lbl_Start->show();
}

void TMainForm::ProcessMessages() {
    if (pacer_.Due(EventPacer::Clock::now())) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Closing takes effect once control is back in the event loop, after the work under way.
void TMainForm::Close() {
    pacer_.WindowChanged();
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainForm::NavigateNews(const std::string& url) {
    pacer_.WindowChanged();
    Wbs_News->Navigate(QUrl(FromCp1252(url)));
}

void TMainForm::PlayMusic() {
    pacer_.WindowChanged();
    Sound->PlayMusic();
}

void TMainForm::Restart() {
    platform::StartProgram(Patch().ExecutablePath, {});
    Close();
}

std::string TMainForm::OffscreenPicturePath() { return ProgramDir() + "MorixPatcher-offscreen.png"; }

void TMainForm::UpdateFinished() {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return;
    // Give the news page and the last status a moment to paint.
    QTimer::singleShot(500, this, [this] {
        const QString path = QString::fromStdString(OffscreenPicturePath());
        if (Picture().save(path, "PNG")) {
            std::fprintf(stderr, "No display: the launcher ran offscreen; its window after the update: %s\n",
                         path.toLocal8Bit().constData());
        }
        Close();
    });
}

QImage TMainForm::Picture() {
    QImage image = grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRegion shown = mask();
    if (shown.isEmpty()) return image;
    QImage cut(image.size(), QImage::Format_ARGB32);
    cut.fill(Qt::transparent);
    QPainter painter(&cut);
    painter.setClipRegion(shown);
    painter.drawImage(0, 0, image);
    return cut;
}
