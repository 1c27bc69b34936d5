// The about box: the server's own text above the launcher's credits, and a button to the server's
// registration page.
#pragma once

#include <QDialog>
#include <string>

#include "config/config.h"

class LauncherSound;
class QFrame;
class QPlainTextEdit;
class QPushButton;

// The about box's text: `aboutText` (the configuration's, Windows-1252), a rule of hyphens, then the
// launcher's version, credits and web addresses, in French or in English. Lines end in CR LF; the
// last one has none.
std::string BuildAboutBody(const std::string& aboutText, bool english);

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // The click of the buttons; none when null.
    void SetSound(LauncherSound* sound) { sound_ = sound; }

    // The launcher window's about button: takes the language and text from `config` and shows the box
    // modally. An AboutLanguage other than 0 (French) or 1 (English) keeps what the box showed last,
    // which on a first showing is nothing, under French captions.
    int ShowAbout(const PatcherConfigData& config);

    // Event handlers, public so tests can drive them as the toolkit would.
    void FormShow();
    void Btn_RegisterClick();
    void Btn_CloseClick();

    bool EnglishCaptions = false;
    std::string AboutBody;  // Windows-1252, CR LF line ends

    QFrame* Shp_Border = nullptr;
    QPlainTextEdit* Mbx_About = nullptr;
    QPushButton* Btn_Close = nullptr;
    QPushButton* Btn_Register = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    LauncherSound* sound_ = nullptr;
};
