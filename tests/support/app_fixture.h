#pragma once

#include "backend/api_service.h"
#include "screens/stream_screen.h"

#include <QPointF>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <memory>

// The real client window, loaded from its QML module and driven the way a user
// drives it: by clicks on the window and one key at a time.
class AppFixture
{
public:
    // Who shows the window: the test at once, so that it can click from the
    // start, or the client itself, once its first page has settled.
    enum class Reveal
    {
        Now,
        AsTheClient,
    };

    explicit AppFixture(Reveal reveal = Reveal::Now);
    ~AppFixture();

    ApiService api;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;

    QQuickItem *currentPage() const;
    // Waits until the page transition has ended, so clicks land where the items rest.
    bool waitForNavigation();
    // The first object with that name anywhere in the window, popups included.
    QObject *find(const QString &objectName) const;
    QQuickItem *item(const QString &objectName) const;
    // Visible on screen: the item and all its ancestors are visible.
    static bool shown(QQuickItem *item);

    void click(QQuickItem *item, QPointF at = {-1, -1});
    void doubleClick(QQuickItem *item);
    void type(const QString &text);
    void typeInto(const QString &fieldObjectName, const QString &text);

    QVariant callWindow(const char *method, const QVariant &argument = {});

    // Types both values into the login form; submitting also presses "Zaloguj się".
    void fillLoginForm(const QString &username, const QString &password);
    void submitLoginForm(const QString &username, const QString &password);

    // Logs the service in directly and shows the trade stream screen by its
    // route name, once the first login screen has shown its form. Its models
    // are watched by QAbstractItemModelTester from then on.
    bool showStreamScreenLoggedIn(const QString &username, const QString &password);

    // The trade stream screen's state, while that screen is the current page.
    StreamScreenState *streamState() const;
    // Watches the stream screen's models for broken row bookkeeping.
    void testStreamModels();

    // The labels of the strategy selector's entries of strategies, in order (not "Wszystkie strategie").
    QStringList selectorLabels() const;
    // Opens the selector and presses a button ("shareButton", "deleteButton") in
    // the entry of the strategy at that index; true once the dialog is open.
    bool pressEntryButton(int index, const char *button);
    // The text of a label ("positionText", "timestampText") in the trade card at that index.
    QString cardText(int index, const char *child) const;
    bool popupOpened(const char *objectName) const;
};
