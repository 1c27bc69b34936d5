/*
 * Builds the launcher's skinned main window. The constructor creates every control at design
 * positions. FormCreate then reads the configuration and, if that succeeds, lays the window out
 * from it. LayOut decodes the skin and places the buttons, captions, progress bar, status line and
 * news page from configured rectangles. It then calls LayOutBanner to fit the banner, CopySprites
 * to cut each picture out of the decoded skin, and ApplyVisibility to hide what the configuration
 * turns off. UpdateColourKey shapes the window from the skin's magenta pixels. All of these share
 * the global PatcherConfig, whose skin and banner bytes are released once decoded.
 */
#include "ui/main_form.h"

#include <QApplication>
#include <QBitmap>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "config/config.h"
#include "log/logger.h"
#include "patch/update_cycle.h"
#include "platform/files.h"
#include "startup/startup.h"
#include "ui/about_form.h"
#include "ui/layout.h"
#include "ui/news_view.h"
#include "ui/qt_text.h"
#include "ui/sound.h"

namespace {

// The colour key: pixels of exactly this value become see-through in keyed pictures and in the
// window shape.
const QRgb kKey = qRgb(255, 0, 255);

// The window's own font: 8-point "MS Sans Serif", or what the system substitutes for it. Captions
// and the status line are placed by text measured in it.
QFont WindowFont() { return QFont(QStringLiteral("MS Sans Serif"), 8); }

// A size of zero or below keeps the font's default size; the face name is converted from
// Windows-1252.
QFont ConfiguredFont(const std::string& face, std::int32_t points, bool bold) {
    QFont font(FromCp1252(face));
    if (points > 0) font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// Pictures pass mouse events to whatever lies beneath them.
QLabel* NewPicture(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// The controls must exist before FormCreate configures and places them.
TMainForm::TMainForm(Options options, QWidget* parent) : QWidget(parent), options_(options) {
    BuildControls();
    FormCreate();
}

TMainForm::~TMainForm() {
    // Clears the engine's pointer to this window, matching the registration that FormCreate makes
    // under the same option.
    if (options_.startUpdate) SetEngineWindow(nullptr);
}

// The controls in their stacking order: later ones lie above earlier ones.
void TMainForm::BuildControls() {
    // Frameless, because the skin draws the window's whole face.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setFont(WindowFont());
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    // The design size is the 88-pixel banner strip over the 469-pixel panel: 88 + 469 = 557.
    resize(545, 557);

    Img_Banner = NewPicture(this);
    Img_Banner->setGeometry(0, 0, 545, kBannerHeight);
    Img_Banner->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Both banner widgets start hidden; LayOutBanner shows at most one of them.
    Img_Banner->hide();
    Swf_Banner = new QWidget(this);
    Swf_Banner->setGeometry(0, 0, 545, kBannerHeight);
    Swf_Banner->hide();
    Panel = new QWidget(this);
    Panel->setGeometry(0, kBannerHeight, 545, 469);

    Img_Background = new QLabel(Panel);
    Img_Background->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Img_Background->installEventFilter(this);
    Img_Start = NewPicture(Panel);
    Img_StartB = NewPicture(Panel);
    Img_QuitB = NewPicture(Panel);
    Img_Quit = NewPicture(Panel);
    Img_About = NewPicture(Panel);
    Img_AboutB = NewPicture(Panel);
    // Design positions only; LayOut moves these pictures to the configured bounds.
    Img_Start->setGeometry(8, 96, 84, 22);
    Img_StartB->setGeometry(8, 120, 84, 22);
    Img_QuitB->setGeometry(96, 120, 84, 22);
    Img_Quit->setGeometry(96, 96, 84, 22);
    Img_About->setGeometry(184, 96, 84, 22);
    Img_AboutB->setGeometry(184, 120, 84, 22);
    Shp_Process = new ShapeWidget(Panel, false);
    Shp_Process->setGeometry(280, 120, 209, 17);
    Lbl_AboutText = NewPicture(Panel);
    Lbl_QuitText = NewPicture(Panel);
    Lbl_StartText = NewPicture(Panel);
    Lbl_Process = NewPicture(Panel);
    Lbl_Process->setFont(WindowFont());
    Lbl_About = new ClickArea(Panel);
    Lbl_Quit = new ClickArea(Panel);
    Lbl_Start = new ClickArea(Panel);
    Lbl_Start->hide();
    Pgb_Process = new GaugeBar(Panel);
    Pgb_Process->setGeometry(280, 96, 209, 17);
    Wbs_News = new NewsView(Panel);
    Wbs_News->setGeometry(240, 152, 252, 129);
    Pnl_BBorderLeft = new ShapeWidget(Panel, true);
    Pnl_BBorderBottom = new ShapeWidget(Panel, true);
    Pnl_BBorderRight = new ShapeWidget(Panel, true);
    Pnl_BBorderTop = new ShapeWidget(Panel, true);
    Sound = std::make_unique<LauncherSound>();
}

void TMainForm::FormCreate() {
    // On failure the error box is shown and terminated_ is set, so the caller can end before the
    // event loop starts; nothing else is built.
    if (!LoadConfig(ProgramDir())) {
        QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kErrorBoxTitle),
                        QString::fromLatin1(kConfigErrorText).replace(QLatin1String("\r\n"), QLatin1String("\n")),
                        QMessageBox::Ok, this);
        box.exec();
        terminated_ = true;
        return;
    }
    if (PatcherConfig.LogEnabled) {
        LogOpen();
        LogHeading();
    }
    LogLine("Initialisation de l'interface ...");

    // Both cursors use their pictures' top-left pixel as the hotspot.
    const QCursor arrow(QPixmap(QStringLiteral(":/Cursor_Arrow")), 0, 0);
    const QCursor hand(QPixmap(QStringLiteral(":/Cursor_Hand")), 0, 0);
    for (QWidget* w : {static_cast<QWidget*>(Panel), static_cast<QWidget*>(Pnl_BBorderLeft),
                       static_cast<QWidget*>(Pnl_BBorderTop), static_cast<QWidget*>(Pnl_BBorderRight),
                       static_cast<QWidget*>(Pnl_BBorderBottom), Swf_Banner, static_cast<QWidget*>(Pgb_Process)}) {
        w->setCursor(arrow);
    }
    for (QWidget* w : {Lbl_Start, Lbl_Quit, Lbl_About}) w->setCursor(hand);
    Wbs_News->unsetCursor();
    Img_Banner->unsetCursor();

    Sound->LoadClickSound();
    // On failure, FirstActivation is not set, no handlers are connected, no window shape is
    // applied and the engine is not told of this window.
    if (!LayOut()) return;  // an undecodable skin or banner: shown as far as it was built

    FirstActivation = true;
    LogLine("Initialisation termin\351.");
    LogBlank();
    Sound->LoadMusic(this);
    ConnectHandlers();
    UpdateColourKey();
    if (options_.startUpdate) SetEngineWindow(this);
}

bool TMainForm::ShowError(const QString& text) {
    QMessageBox::critical(this, QString::fromLatin1(kErrorBoxTitle), text);
    return false;
}

bool TMainForm::LayOut() {
    PatcherConfigData& c = PatcherConfig;
    const QByteArray skin(reinterpret_cast<const char*>(c.SkinBitmap.data()), static_cast<qsizetype>(c.SkinBitmap.size()));
    SkinImage = QImage::fromData(skin, "BMP");
    // Swapping with an empty block frees the file's bytes. This happens before the null check, so
    // a failed decode also leaves no bytes behind.
    ConfigBlock().swap(c.SkinBitmap);  // the decoded picture replaces the file's bytes
    if (SkinImage.isNull()) return ShowError(QStringLiteral("The skin (SkinBitmap) is not a BMP image that can be decoded."));
    // One pixel format, so sprite copies and magenta comparisons all work on the same 32-bit
    // colour values.
    SkinImage = SkinImage.convertToFormat(QImage::Format_RGB32);

    const ConfigSize size = c.WindowSize;
    Panel->resize(size.w, size.h);
    // Only the width is fixed here; the height is fixed in LayOutBanner once the banner kind is
    // known.
    setFixedWidth(size.w);
    Img_Background->setGeometry(0, 0, size.w, size.h);

    // Button pictures: a missing sprite moves the picture out of the window, where it stays visible.
    const struct {
        QLabel* picture;
        const ConfigRect& sprite;
        const ConfigRect& bounds;
        bool hover;
    } buttons[] = {
        {Img_Start, c.StartRect, c.StartBounds, false},      {Img_Quit, c.QuitRect, c.QuitBounds, false},
        {Img_About, c.AboutRect, c.AboutBounds, false},      {Img_StartB, c.StartHoverRect, c.StartBounds, true},
        {Img_QuitB, c.QuitHoverRect, c.QuitBounds, true},    {Img_AboutB, c.AboutHoverRect, c.AboutBounds, true},
    };
    for (const auto& b : buttons) {
        // A sprite with zero or negative width or height counts as missing; the picture goes to x
        // = -500 and keeps its y.
        if (b.sprite.w < 1 || b.sprite.h < 1) {
            b.picture->move(kOffWindowLeft, b.picture->y());
        } else {
            // Hover pictures start hidden.
            if (b.hover) b.picture->hide();
            b.picture->setGeometry(b.bounds.x, b.bounds.y, b.bounds.w, b.bounds.h);
        }
    }
    const struct {
        ClickArea* area;
        QLabel* caption;
        const std::string& text;
        const ConfigRect& bounds;
    } areas[] = {{Lbl_Start, Lbl_StartText, c.StartCaption, c.StartBounds},
                 {Lbl_Quit, Lbl_QuitText, c.QuitCaption, c.QuitBounds},
                 {Lbl_About, Lbl_AboutText, c.AboutCaption, c.AboutBounds}};
    const QFontMetrics windowMetrics(WindowFont());
    QPalette captionPalette = Lbl_StartText->palette();
    captionPalette.setColor(QPalette::WindowText, ToQColor(c.ButtonFontColor));
    for (const auto& a : areas) {
        a.area->setGeometry(a.bounds.x, a.bounds.y, a.bounds.w, a.bounds.h);
        const QString text = FromCp1252(a.text);
        // Measured in the window font but drawn in the configured font. Example: bounds x = 8, w =
        // 84 and a text 41 pixels wide give x = 8 + 42 - 20 = 30.
        const QSize measured = windowMetrics.size(Qt::TextSingleLine, text);
        a.caption->setText(text);
        a.caption->setFont(ConfiguredFont(c.ButtonFontName, c.ButtonFontSize, c.ButtonFontBold));
        a.caption->setPalette(captionPalette);
        a.caption->move(CaptionPosition(a.bounds, measured.width(), measured.height()));
        // Sizes the label to its text in the configured font; the top-left corner stays where
        // CaptionPosition put it.
        a.caption->adjustSize();
    }

    const ConfigRect& p = c.ProgressBounds;
    Pgb_Process->setGeometry(p.x, p.y, p.w, p.h);
    Pgb_Process->SetColors(ToQColor(c.ProgressBackColor), ToQColor(c.ProgressForeColor));
    Shp_Process->SetColor(ToQColor(c.ProgressFrameColor));
    Shp_Process->setGeometry(ProgressFrame(p));
    // The line height comes from the window font set in BuildControls, because the configured font
    // is applied only afterwards. Example: p = (280, 96) with a 13-pixel line gives (279, 79).
    Lbl_Process->move(StatusLinePosition(p, QFontMetrics(Lbl_Process->font()).height()));
    Lbl_Process->setFont(ConfiguredFont(c.StatusFontName, c.StatusFontSize, c.StatusFontBold));
    QPalette statusPalette = Lbl_Process->palette();
    statusPalette.setColor(QPalette::WindowText, ToQColor(c.StatusFontColor));
    Lbl_Process->setPalette(statusPalette);

    const ConfigRect& n = c.NewsBounds;
    Wbs_News->SetClientGeometry(QRect(n.x, n.y, n.w, n.h));
    // Example: news bounds (240, 152, 252, 129) put the right strip at x = 240 + 252 - 2 = 490 and
    // the bottom strip at y = 152 + 129 - 2 = 279.
    const auto strips = NewsBorder(n);
    ShapeWidget* stripWidgets[] = {Pnl_BBorderLeft, Pnl_BBorderTop, Pnl_BBorderRight, Pnl_BBorderBottom};
    for (int i = 0; i < 4; ++i) {
        stripWidgets[i]->SetColor(ToQColor(c.NewsBorderColor));
        stripWidgets[i]->setGeometry(strips[static_cast<std::size_t>(i)]);
    }

    // A banner failure returns before the sprites are copied and before anything is hidden.
    if (!LayOutBanner()) return false;
    CopySprites();
    ApplyVisibility();
    return true;
}

bool TMainForm::LayOutBanner() {
    PatcherConfigData& c = PatcherConfig;
    const int width = c.WindowSize.w;
    const int panelHeight = Panel->height();
    const QByteArray bytes(reinterpret_cast<const char*>(c.BannerData.data()), static_cast<qsizetype>(c.BannerData.size()));
    // Kind 0 means no banner, 1 an SWF movie, 2 and 3 JPEG, 4 PNG.
    switch (c.BannerKind) {
        case 0:
            Swf_Banner->hide();
            // With no banner, the panel moves up into the banner strip and the window is exactly
            // panel-sized.
            Panel->move(0, 0);
            setFixedSize(width, panelHeight);
            break;
        case 1: {
            // No Flash player exists here: the movie is written and removed as the player would have
            // it, and the banner strip stays empty.
            setFixedSize(width, panelHeight + kBannerHeight);
            const std::string movie = ProgramDir() + "MorixTMPBanner.swf";
            std::string error;
            // A failed write shows the error, returns false and keeps BannerData.
            if (!platform::WriteFileAtomic(movie, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &error)) {
                return ShowError(QString::fromStdString(error));
            }
            platform::DeleteFile(movie);
            // The strip's width comes from BannerWidth, not from the window's width.
            Swf_Banner->setGeometry(0, 0, c.BannerWidth, kBannerHeight);
            Swf_Banner->show();
            break;
        }
        case 2:
        case 3:
        case 4: {
            setFixedSize(width, panelHeight + kBannerHeight);
            QImage banner = QImage::fromData(bytes, c.BannerKind == 4 ? "PNG" : "JPEG");
            if (banner.isNull()) {
                return ShowError(QStringLiteral("The banner (BannerData) is not a %1 image that can be decoded.")
                                     .arg(c.BannerKind == 4 ? QStringLiteral("PNG") : QStringLiteral("JPEG")));
            }
            if (banner.hasAlphaChannel()) {
                // A plain picture: transparency is flattened onto the window's white.
                QImage flat(banner.size(), QImage::Format_RGB32);
                flat.fill(Qt::white);
                QPainter(&flat).drawImage(0, 0, banner);
                banner = flat;
            }
            Img_Banner->setPixmap(QPixmap::fromImage(banner));
            Img_Banner->show();
            break;
        }
        default:
            setFixedHeight(height());  // an unknown kind shows no banner; the window keeps its design height
    }
    // Reached only on success; the banner's bytes are freed once used.
    ConfigBlock().swap(c.BannerData);
    return true;
}

void TMainForm::CopySprites() {
    const PatcherConfigData& c = PatcherConfig;
    auto copy = [this](const ConfigRect& s, QSize size, bool keyed) {
        // expandedTo gives bounds of zero size a 1×1 picture, since an empty image cannot be
        // filled or masked.
        QImage picture(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        // Where the picture is larger than its sprite the rest is see-through, like magenta.
        picture.fill(keyed ? kKey : qRgb(255, 255, 255));
        // The sprite's skin rectangle is copied to the picture's top-left corner; any part beyond
        // the picture's size is clipped.
        if (s.w > 0 && s.h > 0) QPainter(&picture).drawImage(QPoint(0, 0), SkinImage, QRect(s.x, s.y, s.w, s.h));
        QPixmap pixmap = QPixmap::fromImage(picture);
        // Every magenta pixel, whether filled in or copied from the skin, becomes transparent in
        // the pixmap.
        if (keyed) pixmap.setMask(pixmap.createMaskFromColor(QColor(kKey), Qt::MaskInColor));
        return pixmap;
    };
    // Not keyed, so the background's magenta pixels stay in the picture, where UpdateColourKey
    // finds them to shape the window.
    Img_Background->setPixmap(copy(c.BackgroundRect, QSize(c.BackgroundRect.w, c.BackgroundRect.h), false));
    Img_Start->setPixmap(copy(c.StartRect, QSize(c.StartBounds.w, c.StartBounds.h), true));
    Img_Quit->setPixmap(copy(c.QuitRect, QSize(c.QuitBounds.w, c.QuitBounds.h), true));
    Img_About->setPixmap(copy(c.AboutRect, QSize(c.AboutBounds.w, c.AboutBounds.h), true));
    Img_StartB->setPixmap(copy(c.StartHoverRect, QSize(c.StartBounds.w, c.StartBounds.h), true));
    Img_QuitB->setPixmap(copy(c.QuitHoverRect, QSize(c.QuitBounds.w, c.QuitBounds.h), true));
    Img_AboutB->setPixmap(copy(c.AboutHoverRect, QSize(c.AboutBounds.w, c.AboutBounds.h), true));
}

void TMainForm::ApplyVisibility() {
    const PatcherConfigData& c = PatcherConfig;
    // Only hides; a control that is already hidden stays hidden when its flag is set.
    if (!c.ShowStart) {
        for (QWidget* w : {static_cast<QWidget*>(Img_Start), static_cast<QWidget*>(Img_StartB),
                           static_cast<QWidget*>(Lbl_Start), static_cast<QWidget*>(Lbl_StartText)}) {
            w->hide();
        }
    }
    if (!c.ShowQuit) {
        for (QWidget* w : {static_cast<QWidget*>(Img_Quit), static_cast<QWidget*>(Img_QuitB),
                           static_cast<QWidget*>(Lbl_Quit), static_cast<QWidget*>(Lbl_QuitText)}) {
            w->hide();
        }
    }
    if (!c.ShowProgress) {
        for (QWidget* w : {static_cast<QWidget*>(Lbl_Process), static_cast<QWidget*>(Pgb_Process),
                           static_cast<QWidget*>(Shp_Process)}) {
            w->hide();
        }
    }
    if (!c.ShowNews) {
        // The page keeps loading, unseen: the update waits for it.
        Wbs_News->SetContentVisible(false);
        for (QWidget* w : {Pnl_BBorderLeft, Pnl_BBorderTop, Pnl_BBorderRight, Pnl_BBorderBottom}) w->hide();
    }
}

// The colour key: every magenta pixel of the window's pictures shows the desktop and lets clicks
// through, so the window takes the skin's shape.
void TMainForm::UpdateColourKey() {
    // Composed in window coordinates on white, so areas no picture covers stay part of the window.
    QImage composed(size(), QImage::Format_RGB32);
    composed.fill(Qt::white);
    {
        QPainter p(&composed);
        // The banner is a child of the form and uses its own position; the panel's pictures are
        // offset by the panel's position.
        if (!Img_Banner->isHidden() && !Img_Banner->pixmap().isNull()) p.drawPixmap(Img_Banner->pos(), Img_Banner->pixmap());
        const QPoint panel = Panel->pos();
        // Hidden pictures, such as the hover ones at start, leave no mark on the shape.
        for (QLabel* picture : {Img_Background, Img_Start, Img_StartB, Img_QuitB, Img_Quit, Img_About, Img_AboutB}) {
            if (!picture->isHidden() && !picture->pixmap().isNull()) p.drawPixmap(panel + picture->pos(), picture->pixmap());
        }
    }
    // The region covers every composed pixel that is not magenta.
    QRegion shown(QPixmap::fromImage(composed).createMaskFromColor(QColor(kKey), Qt::MaskInColor));
    // A skin with no magenta needs no mask: the window keeps its full rectangle.
    if (shown == QRegion(rect())) {
        clearMask();
        return;
    }
    // Controls that paint themselves stay whole over a magenta skin.
    for (QWidget* w : {static_cast<QWidget*>(Pgb_Process), static_cast<QWidget*>(Shp_Process),
                       Wbs_News->Content()->isHidden() ? nullptr : static_cast<QWidget*>(Wbs_News),
                       static_cast<QWidget*>(Pnl_BBorderLeft),
                       static_cast<QWidget*>(Pnl_BBorderTop), static_cast<QWidget*>(Pnl_BBorderRight),
                       static_cast<QWidget*>(Pnl_BBorderBottom)}) {
        // The news page counts only while its content is visible; hidden widgets add nothing.
        if (w && !w->isHidden()) shown += QRect(Panel->pos() + w->pos(), w->size());
    }
    setMask(shown);
}
