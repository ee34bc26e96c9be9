#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class ScreenshotProvider;

// Fetches one screenshot for the viewer and decodes it off the UI thread: first
// a version no larger than the screen, so the viewer shows something quickly
// even for a huge image, then, once detail is wanted (the user zoomed in past
// what that version holds), the whole image; or, for a screenshot whose whole
// image is beyond the decode budget, the part around what the view shows, at
// the resolution it shows it in, again whenever the view moves past it. The
// view shows them through the engine's ScreenshotProvider, by the URLs these
// objects hand out.
class ScreenshotLoader : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QSizeF previewLimit READ previewLimit WRITE setPreviewLimit NOTIFY previewLimitChanged)
    Q_PROPERTY(bool detailWanted READ detailWanted WRITE setDetailWanted NOTIFY detailWantedChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // The preview and what it tells of the screenshot: made, and cleared, together.
    Q_PROPERTY(QSizeF imageSize READ imageSize NOTIFY previewChanged)
    Q_PROPERTY(qreal previewScale READ previewScale NOTIFY previewChanged)
    Q_PROPERTY(QUrl previewUrl READ previewUrl NOTIFY previewChanged)
    Q_PROPERTY(QUrl detailUrl READ detailUrl NOTIFY detailUrlChanged)
    // Where the detail lies, in screenshot pixels: the whole image, or a part of it.
    Q_PROPERTY(QRectF detailRect READ detailRect NOTIFY detailUrlChanged)
    // The part of the screenshot the view shows, in screenshot pixels, and how
    // many device pixels it gives one of them: where the detail is wanted.
    Q_PROPERTY(QRectF visibleArea READ visibleArea WRITE setVisibleArea NOTIFY visibleAreaChanged)
    Q_PROPERTY(qreal detailScale READ detailScale WRITE setDetailScale NOTIFY detailScaleChanged)
    // Whether the detail there is covers all that the view shows of the screenshot.
    Q_PROPERTY(bool detailCoversView READ detailCoversView NOTIFY detailCoverageChanged)
    // The screenshot's own file name, the last part of its URL's path.
    Q_PROPERTY(QString fileName READ fileName NOTIFY sourceChanged)
    // The trade it belongs to, as the save dialog names it: its strategy's
    // name and its time (screenshots::saveName).
    Q_PROPERTY(QString strategyName READ strategyName WRITE setStrategyName NOTIFY saveSuggestionChanged)
    Q_PROPERTY(QString tradeTime READ tradeTime WRITE setTradeTime NOTIFY saveSuggestionChanged)
    // Where the save dialog first offers to put it: the user's pictures, under
    // a name made of the strategy's name, the trade's time and the picture's type.
    Q_PROPERTY(QUrl saveFolder READ saveFolder CONSTANT)
    Q_PROPERTY(QUrl saveSuggestion READ saveSuggestion NOTIFY saveSuggestionChanged)

public:
    enum class Status
    {
        Loading,
        Ready, // the preview is there
        Error,
    };
    Q_ENUM(Status)

    explicit ScreenshotLoader(QObject *parent = nullptr);
    ~ScreenshotLoader() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    // In device pixels; an empty size decodes the whole image at once.
    QSizeF previewLimit() const { return m_previewLimit; }
    void setPreviewLimit(const QSizeF &limit);
    bool detailWanted() const { return m_detailWanted; }
    void setDetailWanted(bool wanted);

    Status status() const { return m_status; }
    QSizeF imageSize() const { return m_imageSize; }
    // Preview pixels per screenshot pixel: 1 when the preview is the whole image.
    qreal previewScale() const;
    QUrl previewUrl() const { return m_previewUrl; }
    QUrl detailUrl() const { return m_detailUrl; }
    QRectF detailRect() const { return m_detailRect; }
    QRectF visibleArea() const { return m_visibleArea; }
    void setVisibleArea(const QRectF &area);
    qreal detailScale() const { return m_detailScale; }
    void setDetailScale(qreal scale);
    bool detailCoversView() const;
    QString fileName() const { return m_source.fileName(); }
    QString strategyName() const { return m_strategyName; }
    void setStrategyName(const QString &name);
    QString tradeTime() const { return m_tradeTime; }
    void setTradeTime(const QString &time);
    static QUrl saveFolder();
    QUrl saveSuggestion() const;
    // The screenshot as the server sent it; empty until the preview is there.
    QByteArray servedBytes() const { return m_served; }

    // Fetches the screenshot again, after a failure.
    Q_INVOKABLE void retry() { load(); }
    // Writes the bytes exactly as served, never re-encoded, into that local
    // file; says how it went by saved() or saveFailed(). A file that is there
    // already is left alone and replaceWanted() asks first.
    Q_INVOKABLE void saveTo(const QUrl &file);
    // The user agreed to replace that file: written over it, all or nothing.
    Q_INVOKABLE void replace(const QUrl &file);
    // Puts the whole picture, not the preview, on the clipboard; copied() once it is there.
    Q_INVOKABLE void copyImage() { copyImageTask(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void sourceChanged();
    void previewLimitChanged();
    void detailWantedChanged();
    void statusChanged();
    void previewChanged();
    void detailUrlChanged();
    void visibleAreaChanged();
    void detailScaleChanged();
    void detailCoverageChanged();
    void saveSuggestionChanged();
    void saved(const QString &fileName);
    // The whole message for the user, in Polish, naming the folder.
    void saveFailed(const QString &message);
    // The chosen file exists: the question to ask before it is replaced.
    void replaceWanted(const QUrl &file, const QString &question);
    void copied();
    void copyFailed();

private:
    QCoro::Task<> load();
    QCoro::Task<> loadDetail();
    // The part around the visible area, for a screenshot beyond the decode budget.
    QCoro::Task<> loadRegion();
    void scheduleRegion();
    bool regionMode() const;
    QCoro::Task<> copyImageTask();
    void showPreview(const QImage &image, QSize originalSize, QByteArray bytes);
    void write(const QString &path);
    void fail();
    QString key(const char *part) const;
    // Takes this generation's images off the provider's offer.
    void withdrawImages();

    QUrl m_source;
    QSizeF m_previewLimit;
    bool m_detailWanted = false;
    bool m_complete = false;
    Status m_status = Status::Loading;
    QSizeF m_imageSize;
    QSize m_previewSize;
    QByteArray m_bytes;  // kept for the detail decode; compressed, so small
    QByteArray m_served; // the same bytes, kept for saving and copying
    QString m_strategyName;
    QString m_tradeTime;
    QUrl m_previewUrl;
    QUrl m_detailUrl;
    QString m_detailKey;
    QRectF m_detailRect;
    int m_detailStep = 0; // the rows and columns of the part taken: every n-th
    QRectF m_visibleArea;
    qreal m_detailScale = 0;
    bool m_regionInFlight = false;
    bool m_regionScheduled = false;
    int m_regionCount = 0;
    bool m_detailStarted = false;
    int m_generation = 0;
    quint64 m_id;
    QPointer<ScreenshotProvider> m_provider;
};
