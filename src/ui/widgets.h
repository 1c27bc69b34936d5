// Small widgets of the launcher window: the progress bar, the frame and border strips, and the
// click areas of the buttons.
#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

#include "config/config.h"
#include "patch/gauge.h"

// The toolkit's colour form (red in the low byte) as a Qt colour. A non-zero top byte names a
// Windows system colour, which has no meaning here: such values show as the palette's window text.
QColor ToQColor(ConfigColor color);

// The progress bar: no border, no text; the filled part covers the gauge's percentage from the left.
class GaugeBar : public QWidget {
    Q_OBJECT
public:
    explicit GaugeBar(QWidget* parent);
    const Gauge& Model() const { return gauge_; }
    void SetColors(QColor back, QColor fore);
    void SetMax(std::int32_t max);
    void SetPosition(std::int32_t position);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Gauge gauge_;
    QColor back_ = Qt::white, fore_ = Qt::blue;
};

// A hollow rectangle with a 1-pixel outline (the bar's frame), or a filled strip.
class ShapeWidget : public QWidget {
    Q_OBJECT
public:
    ShapeWidget(QWidget* parent, bool filled);
    void SetColor(QColor color);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool filled_;
    QColor color_ = Qt::black;
};

// A transparent label without text that reports the pointer entering and leaving, and clicks.
class ClickArea : public QLabel {
    Q_OBJECT
public:
    explicit ClickArea(QWidget* parent);

signals:
    void entered();
    void left();
    void clicked();

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
