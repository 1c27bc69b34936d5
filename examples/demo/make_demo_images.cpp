// Paints the demo skin (skin.bmp) and banner (banner.png) of the example configuration, so the
// repository carries no binary images. The coordinates match examples/demo/config.toml.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

// The colour key is pure magenta; every pixel left in it, outside the rounded body and around each
// button pill, is meant to show the desktop.
const QColor kKey(255, 0, 255);  // the window's colour key: shows the desktop
// The skin is one background of kWidth by kHeight with two rows of button cells below it, so the
// image is 560 by 400 + 2 * 36 = 472 pixels.
constexpr int kWidth = 560, kHeight = 400, kButtonW = 120, kButtonH = 36;

// The body gets a dark vertical gradient and a gold outline, then a header band with an emblem and
// five fading squares. It ends with two dark wells whose places match the news page and progress
// bar of the example configuration.
void PaintBackground(QPainter& p) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 18, 18);
    QLinearGradient body(0, 0, 0, kHeight);
    body.setColorAt(0, QColor(38, 44, 78));
    body.setColorAt(1, QColor(14, 16, 32));
    p.fillPath(shape, body);
    p.setPen(QPen(QColor(214, 176, 92), 2));
    p.drawPath(shape);

    // Header band with a small emblem.
    QLinearGradient band(0, 0, 0, 46);
    band.setColorAt(0, QColor(70, 80, 140));
    band.setColorAt(1, QColor(38, 44, 78));
    QPainterPath header;
    header.addRoundedRect(QRectF(8, 8, kWidth - 16, 38), 10, 10);
    p.fillPath(header, band);
    QRadialGradient gem(QPointF(34, 27), 14);
    gem.setColorAt(0, QColor(255, 236, 170));
    gem.setColorAt(1, QColor(180, 120, 40));
    p.setBrush(gem);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(34, 27), 12, 12);
    for (int i = 0; i < 5; ++i) {
        p.setBrush(QColor(214, 176, 92, 200 - i * 35));
        p.drawRect(56 + i * 14, 22, 9, 9);
    }

    // Sunken well behind the news page and the progress bar.
    p.setBrush(QColor(8, 9, 18));
    p.setPen(QPen(QColor(90, 100, 160), 1));
    p.drawRoundedRect(QRectF(14, 50, kWidth - 28, 232), 6, 6);
    p.drawRoundedRect(QRectF(14, 296, 394, 40), 6, 6);
}

// The whole cell is filled with the key colour first, so the corners the pill leaves uncovered
// turn transparent. The pill is inset one pixel and outlined one pixel wide.
void PaintButton(QPainter& p, int x, int y, QColor top, QColor bottom) {
    p.fillRect(x, y, kButtonW, kButtonH, kKey);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(x + 1, y + 1, kButtonW - 2, kButtonH - 2), 16, 16);
    // The gradient runs from y to y + kButtonH in image coordinates, so each row's pills get the
    // full colour range wherever the row sits.
    QLinearGradient fill(0, y, 0, y + kButtonH);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setRenderHint(QPainter::Antialiasing, false);  // no blended edge pixels next to the key colour
    p.fillPath(pill, fill);
    p.setPen(QPen(QColor(255, 240, 200), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pill);
}

QImage Skin() {
    // RGB32 has no alpha: transparency comes only from pixels left in the key colour.
    QImage img(kWidth, kHeight + 2 * kButtonH, QImage::Format_RGB32);
    img.fill(kKey);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    PaintBackground(p);
    const QColor normalTop(214, 176, 92), normalBottom(140, 100, 40);
    const QColor hoverTop(255, 226, 140), hoverBottom(196, 150, 70);
    // Three cells of 120 fill x from 0 to 359: the row at kHeight holds the normal states, the row
    // at kHeight + kButtonH the hover states.
    for (int i = 0; i < 3; ++i) {
        PaintButton(p, i * kButtonW, kHeight, normalTop, normalBottom);
        PaintButton(p, i * kButtonW, kHeight + kButtonH, hoverTop, hoverBottom);
    }
    return img;
}

QImage Banner() {
    QImage img(kWidth, 88, QImage::Format_RGB32);
    QPainter p(&img);
    // The banner has no key colour, so its edges may be blended.
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, kWidth, 88);
    sky.setColorAt(0, QColor(22, 60, 120));
    sky.setColorAt(1, QColor(120, 40, 110));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 9; ++i) {
        p.setBrush(QColor(255, 255, 255, 30 + i * 8));
        // The x position steps 60 from 40 to 520, y cycles 30, 44, 58 through (i % 3) - 1, the
        // radius grows from 10 to 26 and alpha from 30 to 94.
        p.drawEllipse(QPointF(40 + i * 60, 44 + ((i % 3) - 1) * 14), 10 + i * 2, 10 + i * 2);
    }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_demo_images SKIN.bmp BANNER.png\n");
        return 2;
    }
    // The platform is chosen when QGuiApplication is built, so it is set first and no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The skin is saved first, and a failure there skips the banner.
    if (!Skin().save(QString::fromLocal8Bit(argv[1]), "BMP") ||
        !Banner().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "make_demo_images: cannot write the images\n");
        return 1;
    }
    return 0;
}
