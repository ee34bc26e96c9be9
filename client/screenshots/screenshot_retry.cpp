/*
 * Drives an image's reloads by changing the URL it is told to show. A reported error starts a
 * one-shot timer, and its timeout, a user's retry or an arrival from another view each end in
 * reload().
 */
#include "screenshots/screenshot_retry.h"

namespace {

// The values of Image.status.
constexpr int imageReady = 1;
constexpr int imageError = 3;

} // namespace

ScreenshotArrivals *ScreenshotArrivals::instance()
{
    static ScreenshotArrivals arrivals;
    return &arrivals;
}

ScreenshotRetry::ScreenshotRetry(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(retryDelay);
    // A single-shot timer is already inactive when it fires, so retryPending reads false here.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        emit retryPendingChanged();
        reload();
    });
    connect(ScreenshotArrivals::instance(), &ScreenshotArrivals::arrived, this, [this](const QUrl &url) {
        // An object also hears its own report, but its status is ready by then.
        if (failed() && url == m_source)
            reload();
    });
}

void ScreenshotRetry::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    // Another trade's screenshot (a reused card): its own chances.
    m_retriedByItself = false;
    if (m_timer.isActive()) {
        m_timer.stop();
        emit retryPendingChanged();
    }
    emit sourceChanged();
    setCurrentSource(source);
}

void ScreenshotRetry::setCurrentSource(const QUrl &source)
{
    // Because an equal URL stops here, reload() has to pass through an empty one.
    if (source == m_currentSource)
        return;
    m_currentSource = source;
    emit currentSourceChanged();
}

bool ScreenshotRetry::failed() const
{
    return m_imageStatus == imageError && !m_currentSource.isEmpty();
}

void ScreenshotRetry::setImageStatus(int status)
{
    if (status == m_imageStatus)
        return;
    m_imageStatus = status;
    emit imageStatusChanged();
    // Status changes during the empty moment of a reload are recorded, but neither reported nor
    // counted as a failure.
    if (m_currentSource.isEmpty())
        return;
    if (status == imageReady) {
        ScreenshotArrivals::instance()->report(m_source);
    } else if (status == imageError && !m_retriedByItself) {
        // Stays set until the source changes, so a second failure starts no further timer.
        m_retriedByItself = true;
        m_timer.start();
        emit retryPendingChanged();
    }
}

void ScreenshotRetry::retry()
{
    if (m_timer.isActive()) {
        m_timer.stop();
        emit retryPendingChanged();
    }
    reload();
}

void ScreenshotRetry::reload()
{
    if (m_source.isEmpty())
        return;
    // An image asked for the same URL again keeps its failure: it lets go of
    // it first, then asks anew.
    setCurrentSource(QUrl());
    setCurrentSource(m_source);
}
