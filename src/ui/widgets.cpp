/*
 * Paints the progress bar, frame and strips, and turns pointer events into button signals;
 * GaugeBar repaints only when its Gauge's percentage moves.
 */
#include "ui/widgets.h"

#include <QMouseEvent>
#include <QPainter>

QColor ToQColor(ConfigColor color) {
    // A non-zero top byte gives black; otherwise the low byte is red, the next green, the third
    // blue, so 0x0000FF is pure red.
    if (color >> 24) return QColor(Qt::black);
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

GaugeBar::GaugeBar(QWidget* parent) : QWidget(parent) {}

void GaugeBar::SetColors(QColor back, QColor fore) {
    back_ = back;
    fore_ = fore;
    update();
}

void GaugeBar::SetMax(std::int32_t max) {
    const int before = gauge_.Percent();
    // Nothing to repaint when the maximum is the same or the gauge refuses it.
    if (max == gauge_.Max() || !gauge_.SetMax(max)) return;
    if (gauge_.Percent() != before) update();
}

void GaugeBar::SetPosition(std::int32_t position) {
    const int before = gauge_.Percent();
    gauge_.SetPosition(position);
    // Repainting only when the whole percentage changes keeps a byte-by-byte download cheap.
    if (gauge_.Percent() != before) update();
}

void GaugeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), back_);
    // The filled width is integer width times percent over 100: 50 percent of a 201-pixel bar
    // fills 100 pixels.
    p.fillRect(QRect(0, 0, width() * gauge_.Percent() / 100, height()), fore_);
}

ShapeWidget::ShapeWidget(QWidget* parent, bool filled) : QWidget(parent), filled_(filled) {}

void ShapeWidget::SetColor(QColor color) {
    color_ = color;
    update();
}

void ShapeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (filled_) {
        p.fillRect(rect(), color_);
    } else {
        p.setPen(color_);
        // Shrunk by one so the right and bottom lines fall inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

ClickArea::ClickArea(QWidget* parent) : QLabel(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void ClickArea::enterEvent(QEnterEvent*) { emit entered(); }

void ClickArea::leaveEvent(QEvent*) { emit left(); }

void ClickArea::mouseReleaseEvent(QMouseEvent* event) {
    // A press released outside the area is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}
