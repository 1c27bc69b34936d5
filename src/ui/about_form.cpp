/*
 * Builds and shows the about box. BuildAboutBody joins the configuration's about text with fixed
 * credits in one of two languages. The dialog lays out a bordered read-only text area above two
 * buttons. ShowAbout stores the language and body, then runs the dialog modally; each showing
 * passes through showEvent to FormShow, which sets the captions and text from EnglishCaptions and
 * AboutBody. Both fields must therefore be set before exec, and a later showing reuses whatever
 * was stored last.
 */
#include "ui/about_form.h"

#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/cp1252.h"
#include "platform/process.h"
#include "ui/qt_text.h"
#include "ui/sound.h"

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kBlankLine = "\r\n\r\n";

// One language's lines, in the order BuildAboutBody appends them.
struct Credits {
    const char* developedBy;
    const char* rights;
    const char* libraryBy;  // ends in a comma: the sentence goes on on the next line
    const char* libraryFor;
    const char* launcherPage;
    const char* makerSite;
};

const Credits kFrench = {
    "D\351velopp\351 par l'\351quipe Morix Patcher.",
    "Copyright \251 Morix. Tous droits r\351serv\351s.",
    "La biblioth\350que d'archives GRF a \351t\351 d\351velopp\351e par l'\351quipe Morix Patcher,",
    "exclusivement pour ce lanceur.",
    "Page du lanceur > https://morix-patcher.example/fr/launcher/",
    "Site de Morix > https://morix-patcher.example/fr/",
};

const Credits kEnglish = {
    "Developed by the Morix Patcher team.",
    "Copyright \251 Morix. All rights reserved.",
    "The GRF archive library was developed by the Morix Patcher team,",
    "exclusively for this launcher.",
    "Launcher page > https://morix-patcher.example/en/launcher/",
    "Morix web site > https://morix-patcher.example/en/",
};

}  // namespace

std::string BuildAboutBody(const std::string& aboutText, bool english) {
    const Credits& c = english ? kEnglish : kFrench;
    // With an empty aboutText the body begins with the blank line that comes before the rule.
    std::string body = aboutText;
    body += kBlankLine;
    // A rule of 50 hyphens separates the server's text from the launcher's credits.
    body += std::string(50, '-');
    body += kBlankLine;
    body += "Morix Patcher version 1.3.0.3.";
    body += kBlankLine;
    body += c.developedBy;
    body += kCrLf;
    body += c.rights;
    body += kBlankLine;
    body += c.libraryBy;
    body += kCrLf;
    body += c.libraryFor;
    body += kBlankLine;
    body += c.launcherPage;
    body += kCrLf;
    body += c.makerSite;
    return body;
}

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Morix Patcher"));
    // The size is fixed because every child below is placed at absolute pixel positions.
    setFixedSize(346, 323);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    // A frame line, no bevel, in the colour of a button's shadow (Qt's Dark role: Shadow is the
    // near-black of the outer bevel).
    Shp_Border = new QFrame(this);
    Shp_Border->setFrameStyle(QFrame::Box | QFrame::Plain);
    Shp_Border->setLineWidth(1);
    QPalette line = Shp_Border->palette();
    line.setColor(QPalette::WindowText, line.color(QPalette::Dark));
    Shp_Border->setPalette(line);
    // The text area at (20, 20, 305, 249) sits 5 pixels inside this 1-pixel border on each side:
    // 15 + 5 = 20, and 315 - 2×5 = 305.
    Shp_Border->setGeometry(15, 15, 315, 259);

    Mbx_About = new QPlainTextEdit(this);
    Mbx_About->setReadOnly(true);
    Mbx_About->setFrameShape(QFrame::NoFrame);
    Mbx_About->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Mbx_About->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Mbx_About->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Mbx_About->setFocusPolicy(Qt::ClickFocus);  // selectable with the mouse, skipped by Tab
    Mbx_About->setGeometry(20, 20, 305, 249);

    // Created in tab order: Close first, so it takes the focus when the box opens.
    Btn_Close = new QPushButton(this);
    Btn_Close->setGeometry(176, 288, 153, 25);
    Btn_Register = new QPushButton(this);
    Btn_Register->setGeometry(16, 288, 153, 25);
    // Because Tab skips the text area, Tab moves only between these two buttons.
    setTabOrder(Btn_Close, Btn_Register);

    connect(Btn_Register, &QPushButton::clicked, this, &TAboutForm::Btn_RegisterClick);
    connect(Btn_Close, &QPushButton::clicked, this, &TAboutForm::Btn_CloseClick);
}

int TAboutForm::ShowAbout(const PatcherConfigData& config) {
    // Only 0 and 1 rewrite the fields; any other value leaves the previous captions and body in
    // place.
    switch (config.AboutLanguage) {
        case 0:
            EnglishCaptions = false;
            AboutBody = BuildAboutBody(config.AboutText, false);
            break;
        case 1:
            EnglishCaptions = true;
            AboutBody = BuildAboutBody(config.AboutText, true);
            break;
        default:
            break;
    }
    // Blocks until the dialog closes, and returns the dialog's result code.
    return exec();
}

void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TAboutForm::FormShow() {
    Btn_Register->setText(EnglishCaptions ? QStringLiteral("Registering") : QStringLiteral("Inscription"));
    Btn_Close->setText(EnglishCaptions ? QStringLiteral("Close") : QStringLiteral("Fermer"));
    // CR LF pairs become single LF line ends for display; AboutBody itself keeps CR LF.
    Mbx_About->setPlainText(FromCp1252(AboutBody).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // Runs on every showing, so Close takes the focus each time the box opens, not only the first
    // time.
    Btn_Close->setFocus();
}

// The box stays open; a refused or unopenable address is not reported.
void TAboutForm::Btn_RegisterClick() {
    if (sound_) sound_->PlayClick(false);
    // Reads the registration address from the global PatcherConfig, not from the config that was
    // passed to ShowAbout, and converts it from Windows-1252 to UTF-8.
    platform::OpenAddress(platform::Cp1252ToUtf8(PatcherConfig.RegisterUrl));
}

void TAboutForm::Btn_CloseClick() {
    if (sound_) sound_->PlayClick(false);
    // Closing the dialog ends exec, so ShowAbout returns.
    close();
}
