#include "ui/news_view.h"

#include <QTimer>
#include <QVBoxLayout>

#ifdef MORIX_WEBENGINE
#include <QWebEngineView>
#endif

NewsView::NewsView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
#ifdef MORIX_WEBENGINE
    auto* view = new QWebEngineView(this);
    connect(view, &QWebEngineView::loadProgress, this, [this](int percent) { emit progressChanged(percent, 100); });
    // The update runs a long stretch of work from this event; it starts from the event loop, not from
    // inside the web engine's own notification.
    connect(view, &QWebEngineView::loadFinished, this, [this](bool) {
        QTimer::singleShot(0, this, [this] { emit navigateComplete(); });
    });
    content_ = view;
#else
    content_ = new QWidget(this);
#endif
    layout->addWidget(content_);
}

void NewsView::Navigate(const QUrl& url) {
#ifdef MORIX_WEBENGINE
    // An empty or malformed address loads nothing and completes nothing; the update waits for a
    // completion all the same.
    if (url.isValid() && !url.isEmpty()) {
        static_cast<QWebEngineView*>(content_)->load(url);
        return;
    }
#else
    Q_UNUSED(url);
#endif
    QTimer::singleShot(0, this, [this] {
        emit progressChanged(100, 100);
        emit navigateComplete();
    });
}

void NewsView::SetContentVisible(bool visible) { content_->setVisible(visible); }
