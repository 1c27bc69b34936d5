// The news page: the server's web page inside the launcher window. Over Qt WebEngine when the build
// has it; otherwise a blank page that reports each navigation as complete, so the update still runs.
#pragma once

#include <QUrl>
#include <QWidget>

class NewsView : public QWidget {
    Q_OBJECT
public:
    explicit NewsView(QWidget* parent);

    void Navigate(const QUrl& url);
    // Hides the page content while the control stays in place and keeps loading.
    void SetContentVisible(bool visible);
    // The content size, without the control's own border.
    void SetClientGeometry(const QRect& rect) { setGeometry(rect); }
    QWidget* Content() const { return content_; }

signals:
    void progressChanged(int progress, int progressMax);
    // Emitted from the event loop after every navigation that completes, whether or not it loaded.
    void navigateComplete();

private:
    QWidget* content_ = nullptr;
};
