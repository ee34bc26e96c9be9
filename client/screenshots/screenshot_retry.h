#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>

// Which screenshots some view has just received, for the ones that failed on
// the same URL: they load it again, now from the cache. The viewer's loader
// and every card's image report what they got.
class ScreenshotArrivals : public QObject
{
    Q_OBJECT

public:
    static ScreenshotArrivals *instance();
    void report(const QUrl &url) { emit arrived(url); }

signals:
    void arrived(const QUrl &url);

private:
    using QObject::QObject;
};

// A card's screenshot that failed to load gets another chance: once by itself
// after a short wait (a kept-alive connection the server had just closed, a
// moment's overload), again whenever the user asks, and whenever the viewer or
// another card has received the same picture meanwhile. The card's Image loads
// currentSource and reports its status here.
class ScreenshotRetry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // What the image loads: the source, or nothing for the moment it takes to load it anew.
    Q_PROPERTY(QUrl currentSource READ currentSource NOTIFY currentSourceChanged)
    // The image's own status (Image.status).
    Q_PROPERTY(int imageStatus READ imageStatus WRITE setImageStatus NOTIFY imageStatusChanged)
    // A try by itself is still to come.
    Q_PROPERTY(bool retryPending READ retryPending NOTIFY retryPendingChanged)

public:
    static constexpr std::chrono::milliseconds retryDelay{1500};

    explicit ScreenshotRetry(QObject *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QUrl currentSource() const { return m_currentSource; }
    int imageStatus() const { return m_imageStatus; }
    void setImageStatus(int status);
    bool retryPending() const { return m_timer.isActive(); }

    // "Spróbuj ponownie": load it again now.
    Q_INVOKABLE void retry();

signals:
    void sourceChanged();
    void currentSourceChanged();
    void imageStatusChanged();
    void retryPendingChanged();

private:
    void reload();
    void setCurrentSource(const QUrl &source);
    bool failed() const;

    QUrl m_source;
    QUrl m_currentSource;
    int m_imageStatus = 0;
    bool m_retriedByItself = false;
    QTimer m_timer;
};
