// Writes the launcher's own media at build time, so the repository carries no binary files: the click
// of the buttons (a WAVE file) and the two mouse pointers of the skinned window (PNG, 32 × 32, hot
// spot at the top-left pixel).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "resources/wave.h"

namespace {

constexpr std::uint32_t kRate = 22050;
constexpr double kSeconds = 1.5;
constexpr double kPi = 3.14159265358979323846;

// A wooden "tock": a few milliseconds of band-limited noise for the strike, a sine that falls in pitch
// for the knock, and a soft low tone that dies away over the whole length. The noise comes from a
// fixed linear congruential sequence so every build writes the same file.
std::vector<std::int16_t> Click() {
    const auto count = static_cast<std::size_t>(kSeconds * kRate);
    std::vector<double> wave(count);
    std::uint32_t seed = 0x2545F491u;
    double low = 0, slow = 0, knockPhase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / double(1 << 23) - 1.0;
        low += 0.35 * (noise - low);  // takes the hiss off
        slow += 0.04 * (low - slow);  // and the rumble: a band around 1-2 kHz is left
        const double strike = (low - slow) * 1.6 * std::exp(-t / 0.004);

        const double pitch = 820.0 + 380.0 * std::exp(-t / 0.012);
        knockPhase += 2 * kPi * pitch / kRate;
        const double knock = 0.8 * std::sin(knockPhase) * std::exp(-t / 0.045);

        const double tail = 0.22 * std::sin(2 * kPi * 310.0 * t) * std::exp(-t / 0.32);
        wave[i] = strike + knock + tail;
    }
    // No step at either end: a short rise, and a fade over the last 60 ms.
    const std::size_t rise = kRate / 2000, fade = kRate * 60 / 1000;
    for (std::size_t i = 0; i < rise; ++i) wave[i] *= static_cast<double>(i) / rise;
    for (std::size_t i = 0; i < fade; ++i) {
        wave[count - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / fade);
    }
    double peak = 0;
    for (double v : wave) peak = std::max(peak, std::abs(v));
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(std::lround(wave[i] / peak * 0.7 * 32767));
    }
    return samples;
}

QImage Blank() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void Draw(QImage& image, const QPainterPath& outline) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(outline);
}

// The usual arrow, tip on the centre of pixel (0,0).
QImage Arrow() {
    QPainterPath path;
    path.moveTo(0.5, 0.5);
    path.lineTo(0.5, 21.5);
    path.lineTo(5.5, 16.5);
    path.lineTo(9.5, 25.0);
    path.lineTo(12.5, 23.7);
    path.lineTo(8.7, 15.5);
    path.lineTo(15.5, 15.5);
    path.closeSubpath();
    QImage image = Blank();
    Draw(image, path);
    return image;
}

// A hand with the index finger stretched out, the other fingers folded and the thumb along the side.
// It is drawn upright (finger up, fingertip centre at the origin), then turned 40 degrees to the left
// so the finger points to the upper left with its tip on pixel (0,0).
QImage Hand() {
    QPainterPath hand;
    hand.setFillRule(Qt::WindingFill);
    hand.addRoundedRect(QRectF(-2.5, 0, 5, 15), 2.5, 2.5);  // index finger
    const QRectF folded[] = {{2.5, 9.5, 4, 6}, {6.5, 10, 4, 6}, {10.5, 11, 3.6, 6}};
    for (const QRectF& f : folded) hand.addRoundedRect(f, 1.8, 1.8);
    QPainterPath palm;
    palm.moveTo(-2.5, 12);
    palm.lineTo(14.1, 13);
    palm.lineTo(14.1, 19);
    palm.quadTo(13.5, 24, 9, 25);
    palm.lineTo(1, 25);
    palm.quadTo(-2, 23, -3.5, 20.5);
    palm.lineTo(-6.8, 16.2);  // the thumb, out to the side
    palm.quadTo(-7.4, 13.8, -5.2, 14.0);
    palm.lineTo(-2.5, 16.5);
    palm.closeSubpath();
    hand.addPath(palm);

    QTransform turn;
    turn.translate(1.6, 1.6);
    turn.rotate(-40);
    QImage image = Blank();
    Draw(image, turn.map(hand.simplified()));  // one outline: no seams between the parts

    // The creases between the folded fingers.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(turn);
    p.setPen(QPen(Qt::black, 0.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2.5, 12), QPointF(2.5, 15.5));
    p.drawLine(QPointF(6.5, 12.5), QPointF(6.5, 15.5));
    p.drawLine(QPointF(10.5, 13), QPointF(10.5, 16));
    return image;
}

bool WriteFile(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_media CLICK.wav ARROW.png HAND.png\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!WriteFile(argv[1], MonoWave(Click(), kRate)) ||
        !Arrow().save(QString::fromLocal8Bit(argv[2]), "PNG") ||
        !Hand().save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "make_media: cannot write the media files\n");
        return 1;
    }
    return 0;
}
