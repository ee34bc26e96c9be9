// Every text on the client's screens reads against what is drawn behind it,
// in the light look and in the dark one: WCAG AA, 4.5:1, and 3:1 for large
// text (24 px, or 18.66 px from medium weight on) and for icons. The background
// is taken from the window's true pixels.

#include "support/stream_screen_fixture.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <optional>

namespace {

double channel(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &colour)
{
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &top, double alpha, const QColor &bottom)
{
    return QColor::fromRgbF(float(top.redF() * alpha + bottom.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
}

// The colour most of the area is drawn in: a text's strokes cover little of its box.
QColor dominantColour(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

bool isText(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

void collectTexts(QQuickItem *item, QList<QQuickItem *> &texts)
{
    if (!item->isVisible())
        return;
    if (isText(item))
        texts << item;
    for (QQuickItem *child : item->childItems())
        collectTexts(child, texts);
}

// What of the item's box is drawn: the window, and every clipping ancestor.
QRectF drawnArea(QQuickItem *item, const QQuickWindow *window)
{
    QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    area &= QRectF(0, 0, window->width(), window->height());
    for (QQuickItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->clip())
            area &= ancestor->mapRectToScene(QRectF(0, 0, ancestor->width(), ancestor->height()));
    }
    return area;
}

std::optional<QColor> opaqueColour(const QQuickItem *item)
{
    const QColor colour = item->property("color").value<QColor>();
    if (item->inherits("QQuickRectangle") && colour.isValid() && colour.alpha() == 255)
        return colour;
    return std::nullopt;
}

// The software renderer of the headless tests leaves out a popup's own
// background, which Material draws through a layer: behind a popup's text
// stands the nearest opaque rectangle in the popup, else that background.
std::optional<QColor> popupBackground(const QQuickItem *text)
{
    const QQuickItem *popup = text->parentItem();
    while (popup && !popup->inherits("QQuickPopupItem"))
        popup = popup->parentItem();
    if (!popup)
        return std::nullopt;
    for (const QQuickItem *item = text->parentItem(); item != popup; item = item->parentItem()) {
        if (auto colour = opaqueColour(item))
            return colour;
    }
    for (const QQuickItem *child : popup->childItems()) {
        if (child->width() >= popup->width() && child->height() >= popup->height()) {
            if (auto colour = opaqueColour(child))
                return colour;
        }
    }
    return std::nullopt;
}

double effectiveOpacity(const QQuickItem *item)
{
    double opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// Every text under root that falls short, one line each.
QStringList shortfalls(QQuickWindow *window, QQuickItem *root, int *checked)
{
    const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    const double scale = shot.width() / double(window->width());
    QList<QQuickItem *> texts;
    collectTexts(root, texts);
    QStringList found;
    for (QQuickItem *text : texts) {
        // A disabled control needs no contrast; a text without characters shows none.
        if (!text->isEnabled() || text->property("text").toString().trimmed().isEmpty())
            continue;
        const QColor colour = text->property("color").value<QColor>();
        const double alpha = colour.alphaF() * effectiveOpacity(text);
        const QRect area =
            QRectF(drawnArea(text, window).topLeft() * scale, drawnArea(text, window).size() * scale).toAlignedRect() &
            shot.rect();
        if (alpha < 0.01 || area.width() < 2 || area.height() < 2)
            continue;
        const QColor background = popupBackground(text).value_or(dominantColour(shot, area));
        const double ratio = contrast(over(colour, alpha, background), background);
        const QFont font = text->property("font").value<QFont>();
        const bool icon = QString::fromLatin1(text->metaObject()->className()).startsWith("MaterialIcon");
        const bool large = font.pixelSize() >= 24 || (font.pixelSize() >= 18.66 && font.weight() >= QFont::Medium);
        const double needed = icon || large ? 3.0 : 4.5;
        ++*checked;
        if (ratio < needed) {
            found << QStringLiteral("%1 \"%2\": %3 on %4 is %5:1, needs %6:1")
                         .arg(text->objectName().isEmpty() ? QString::fromLatin1(text->metaObject()->className())
                                                           : text->objectName(),
                              text->property("text").toString().left(40), colour.name(QColor::HexArgb),
                              background.name())
                         .arg(ratio, 0, 'f', 2)
                         .arg(needed);
        }
    }
    return found;
}

} // namespace

class TextContrastTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyTextReads_data();
    void everyTextReads();

private:
    QTemporaryDir m_settingsDir;
};

void TextContrastTest::initTestCase()
{
    // The look stored here is this suite's own, not read by a window of
    // another suite that runs meanwhile.
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    PreferencesStore::resetForTesting();
}

void TextContrastTest::everyTextReads_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("scene");
    for (const char *theme : {"light", "dark"}) {
        for (const char *scene :
             {"login form with its error", "server unreachable at start", "trade stream", "compact cards",
              "new trade arrived", "new trades chip", "no live connection", "message bar", "trades failed", "drawer",
              "selector open", "share dialog", "delete dialog", "viewer without its image"})
            QTest::addRow("%s: %s", theme, scene) << QString::fromLatin1(theme) << QString::fromLatin1(scene);
    }
}

void TextContrastTest::everyTextReads()
{
    QFETCH(QString, theme);
    QFETCH(QString, scene);
    {
        PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
        awaitTask(preferences->setString(PreferencesStore::theme, theme));
        if (scene == "compact cards")
            awaitTask(preferences->setInt(StreamScreenState::compactCardsKey, 1));
    }
    server->setStanding(png());
    TestServer::Answer forTheCard = png({400, 200});
    forTheCard.headers = {{"Cache-Control", "no-store"}};
    server->enqueue(forTheCard, "/uploads/shot1.png");
    server->setStanding(TestServer::Answer::empty(503, "Service Unavailable"), "/uploads/shot1.png");
    if (scene == "trades failed")
        server->setStanding(TestServer::Answer::json("{}", 503, "Service Unavailable"), "/trades");
    else
        server->setStanding(TestServer::Answer::json(tradesWithScreenshots(10)), "/trades");

    if (scene == "server unreachable at start") {
        storeCredentials(u"anna"_qs, u"tajne"_qs);
        server->setStanding(TestServer::Answer::json(R"({"error":"busy"})", 503, "Service Unavailable"), "/auth/login");
    }

    AppFixture app;
    QQuickItem *root = app.window->contentItem();
    if (scene == "server unreachable at start") {
        app.api.liveFeed()->setBaseDelay(std::chrono::hours(1));
        QTRY_VERIFY(AppFixture::shown(app.item("retryNowButton")));
        // A turning spinner never lets the window come to rest.
        app.item("autoLoginSpinner")->setProperty("running", false);
    } else if (scene == "login form with its error") {
        server->setStanding(TestServer::Answer::json(R"({"error":"no"})", 401, "Unauthorized"), "/auth/login");
        QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));
        app.submitLoginForm(u"anna"_qs, u"zle"_qs);
        QTRY_VERIFY(AppFixture::shown(app.item("loginError")));
        // One field's label floats in the accent colour, the other rests in grey.
        app.click(app.item("usernameFieldInput"));
    } else {
        app.api.liveFeed()->setBaseDelay(std::chrono::hours(1));
        QVERIFY(app.showStreamScreenLoggedIn(u"anna"_qs, u"tajne"_qs));
        if (scene == "trades failed") {
            QTRY_VERIFY(AppFixture::shown(app.item("retryButton")));
        } else {
            QTRY_VERIFY(AppFixture::shown(app.item("loadMoreButton")));
            QTRY_VERIFY(AppFixture::shown(app.item("screenshot")));
        }
    }
    if (scene == "no live connection") {
        QTRY_VERIFY(app.api.liveFeed()->isOpen());
        server->abortWebSockets();
        QTRY_VERIFY(AppFixture::shown(app.item("connectNowButton")));
    } else if (scene == "message bar") {
        emit app.streamState()->actionFailed(u"Nie udało się udostępnić strategii: Exception: Fehler."_qs);
        QTRY_VERIFY(AppFixture::shown(app.item("messageBarText")));
    } else if (scene == "drawer") {
        app.click(app.item("menuButton"));
        QTRY_VERIFY(AppFixture::shown(app.item("drawerUsername")));
        root = app.item("drawerHeader")->parentItem();
    } else if (scene == "share dialog" || scene == "delete dialog") {
        QVERIFY(app.pressEntryButton(0, scene == "share dialog" ? "shareButton" : "deleteButton"));
        QObject *dialog = app.find("strategyDialog");
        root = dialog->property("contentItem").value<QQuickItem *>()->parentItem();
    } else if (scene == "selector open") {
        QQuickItem *selector = app.item("strategySelector");
        app.click(selector, {selector->width() / 4, selector->height() / 2});
        auto *list = selector->property("popup").value<QObject *>();
        QTRY_VERIFY(list->property("opened").toBool());
        root = list->property("contentItem").value<QQuickItem *>()->parentItem();
        // As if trades had arrived in the second strategy: its entry shows their count.
        QQuickItem *entry = app.item("strategyOption1")->findChild<QQuickItem *>("unreadBadge")->parentItem();
        entry->setProperty("unread", 3);
        QTRY_VERIFY(AppFixture::shown(entry->findChild<QQuickItem *>("unreadBadgeText")));
    } else if (scene == "new trades chip") {
        // As if three cards had arrived out of sight.
        app.item("unseenTradesChip")->setProperty("count", 3);
        QTRY_VERIFY(AppFixture::shown(app.item("unseenTradesChip")));
    } else if (scene == "new trade arrived") {
        // The tint at its full strength, held still for the pixels.
        QQuickItem *card = app.item("tradeCard0")->parentItem();
        QQmlExpression strength(qmlContext(card), card, u"Theme.arrivalTintOpacity"_qs);
        card->setProperty("arrivalTint", strength.evaluate());
        QVERIFY(card->property("arrivalTint").toDouble() > 0);
    } else if (scene == "viewer without its image") {
        app.click(app.item("screenshotButton"));
        QTRY_VERIFY(AppFixture::shown(app.item("imageViewFailedBar")));
    }
    // Drawn at rest: no page, popup or label half way through its move, so
    // the pixels and the items' places belong together.
    QVERIFY(app.waitForNavigation());
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QImage first = app.window->grabWindow();
            return holdsFor([&] { return app.window->grabWindow() == first; }, 300);
        },
        10000));

    int checked = 0;
    const QStringList found = shortfalls(app.window, root, &checked);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    QVERIFY(checked >= 3);
}

QTEST_MAIN(TextContrastTest)
#include "tst_text_contrast.moc"
