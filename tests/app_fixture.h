#pragma once

#include "api_service.h"

#include <QPointF>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <memory>

// The real client window, loaded from its QML module and driven the way a user
// drives it: by clicks on the window and one key at a time.
class AppFixture
{
public:
    AppFixture();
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
    // route name, once the first login screen has shown its form.
    bool showStreamScreenLoggedIn(const QString &username, const QString &password);
};
