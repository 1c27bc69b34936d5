// The launcher window. Its construction reads Config.vrk and opens the log; the skinned layout, the
// controls and the update cycle are built on top of this.
#pragma once

#include <QWidget>

inline constexpr const char* kApplicationTitle = "Selvarin-RO Installer v1.0";
inline constexpr const char* kErrorBoxTitle = "Morix Patcher";
inline constexpr const char* kConfigErrorText = "Impossible de lire Config.vrk !\r\n\r\nConfig.vrk reading failure !";

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);

    // True when construction stopped because the configuration could not be read; the launcher
    // then ends without running its event loop.
    bool Terminated() const { return terminated_; }
    // Set when construction completed; the first activation clears it and starts the update.
    bool FirstActivation = false;

private:
    void FormCreate();

    bool terminated_ = false;
};
