/*
 * Loads the client's window through a QML engine and drives it from inside the test process with
 * synthetic mouse and key events. Objects are looked up by name: find() searches the window,
 * item() narrows the result to a QQuickItem, and the clicking, typing and reading helpers build on
 * those two. Page changes and popups finish asynchronously, so the multi-step helpers run the
 * event loop until a property reports the expected state. A test therefore reaches a screen, lets
 * it settle, and only then clicks.
 */
#include "support/app_fixture.h"

#include "app_engine.h"
#include "support/test_support.h"

#include <QAbstractItemModelTester>
#include <QQuickItem>
#include <QTest>

AppFixture::AppFixture(Reveal reveal)
{
    window = varn::loadAppWindow(engine, api);
    if (window && reveal == Reveal::Now) {
        window->show();
        // A window that never shows fails the first check that clicks on it.
        (void)QTest::qWaitForWindowExposed(window);
    }
}

// Members are destroyed in reverse order of declaration, so the engine and what it owns go before
// the api object that was handed to the loader.
AppFixture::~AppFixture() = default;

QQuickItem *AppFixture::currentPage() const
{
    return window ? window->property("currentPage").value<QQuickItem *>() : nullptr;
}

bool AppFixture::waitForNavigation()
{
    // The event loop runs while this polls. It gives false without a window, or when the
    // transition outlasts the default timeout.
    return window && QTest::qWaitFor([&] { return !window->property("navigating").toBool(); });
}

namespace {
// Depth-first search over two trees: at each level the QObject descendants come first, then each
// visual child starts the whole search again. The first match wins, so a name used twice yields
// whichever is reached first.
QObject *findIn(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    // findChild() looks at descendants only, so the root's own name has to be compared separately.
    if (root->objectName() == name)
        return root;
    if (auto *found = root->findChild<QObject *>(name))
        return found;
    // Items shown by views and popups hang below their visual parents only.
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        const auto children = item->childItems();
        for (QQuickItem *child : children) {
            if (QObject *found = findIn(child, name))
                return found;
        }
    }
    return nullptr;
}
} // namespace

QObject *AppFixture::find(const QString &objectName) const
{
    if (!window)
        return nullptr;
    if (QObject *found = window->findChild<QObject *>(objectName))
        return found;
    // The window's QObject tree is tried first; the slower walk starts at the content item, the
    // root of the visual tree.
    return findIn(window->contentItem(), objectName);
}

QQuickItem *AppFixture::item(const QString &objectName) const
{
    // Null when nothing has the name, and also when the object is no item. Popups are plain
    // QObjects, which is why popupOpened() calls find() instead.
    return qobject_cast<QQuickItem *>(find(objectName));
}

bool AppFixture::shown(QQuickItem *item)
{
    for (QQuickItem *it = item; it; it = it->parentItem()) {
        if (!it->isVisible())
            return false;
    }
    // A null item skips the loop and counts as not shown, so callers may pass a failed lookup
    // straight in.
    return item != nullptr;
}

void AppFixture::click(QQuickItem *item, QPointF at)
{
    if (!item)
        return;
    // A negative x means that no position was given and picks the centre: a 200 by 40 item is
    // clicked at (100, 20). Positions are local to the item and mapped to the scene below.
    if (at.x() < 0)
        at = QPointF(item->width() / 2, item->height() / 2);
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(at).toPoint());
}

void AppFixture::doubleClick(QQuickItem *item)
{
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
}

void AppFixture::type(const QString &text)
{
    // Keys go to the window, which passes them to the focused item, so a field needs the focus
    // first. The character travels as the event's text, since the key code is unknown.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), {});
}

void AppFixture::typeInto(const QString &fieldObjectName, const QString &text)
{
    // The click gives the inner input the focus: "usernameField" leads to "usernameFieldInput".
    // Nothing here clears the field beforehand.
    click(item(fieldObjectName + QStringLiteral("Input")));
    type(text);
}

QVariant AppFixture::callWindow(const char *method, const QVariant &argument)
{
    QVariant result;
    // Functions written in QML take and return QVariant, and the number of arguments must match.
    // An invalid argument therefore selects the call without one.
    if (argument.isValid())
        QMetaObject::invokeMethod(window, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument));
    else
        QMetaObject::invokeMethod(window, method, Q_RETURN_ARG(QVariant, result));
    return result;
}

void AppFixture::fillLoginForm(const QString &username, const QString &password)
{
    typeInto(QStringLiteral("usernameField"), username);
    typeInto(QStringLiteral("passwordField"), password);
}

void AppFixture::submitLoginForm(const QString &username, const QString &password)
{
    fillLoginForm(username, password);
    click(item(QStringLiteral("loginButton")));
}

bool AppFixture::showStreamScreenLoggedIn(const QString &username, const QString &password)
{
    // The first screen of a test program builds its views from cold, which on
    // a busy machine takes longer than the usual wait.
    constexpr int coldStartMs = 20000;
    if (!QTest::qWaitFor([&] { return shown(item(QStringLiteral("loginForm"))); }, coldStartMs))
        return false;
    if (!awaitTask(api.login(username, password)))
        return false;
    callWindow("replaceNamed", QStringLiteral("/stream"));
    // The page's name proves that the change has happened; the second wait covers a transition
    // still running after it.
    if (!QTest::qWaitFor([&] { return currentPage()->objectName() == u"streamScreen"; }, coldStartMs) ||
        !waitForNavigation())
        return false;
    testStreamModels();
    return true;
}

StreamScreenState *AppFixture::streamState() const
{
    QQuickItem *page = currentPage();
    return page ? page->findChild<StreamScreenState *>() : nullptr;
}

void AppFixture::testStreamModels()
{
    StreamScreenState *state = streamState();
    if (!state)
        return;
    // Owned by the models, so each goes with the screen it watches.
    for (QAbstractItemModel *model : {static_cast<QAbstractItemModel *>(state->tradeModel()),
                                      static_cast<QAbstractItemModel *>(state->strategyModel())})
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
}

QStringList AppFixture::selectorLabels() const
{
    QQuickItem *selector = item(QStringLiteral("strategySelector"));
    // Stays empty when the selector is not found, because the loop condition tests it first.
    QStringList labels;
    // Every entry as the open list shows it ("Wszystkie strategie" first, while every strategy is followed).
    for (int i = 0; selector && i < selector->property("count").toInt(); ++i) {
        QString label;
        QMetaObject::invokeMethod(selector, "textAt", Q_RETURN_ARG(QString, label), Q_ARG(int, i));
        labels << label;
    }
    return labels;
}

bool AppFixture::popupOpened(const char *objectName) const
{
    QObject *popup = find(QLatin1String(objectName));
    return popup && popup->property("opened").toBool();
}

bool AppFixture::pressEntryButton(int index, const char *button)
{
    QQuickItem *selector = item(QStringLiteral("strategySelector"));
    auto *list = selector ? selector->property("popup").value<QObject *>() : nullptr;
    QObject *dialog = find(QStringLiteral("strategyDialog"));
    // Clicks land where the items rest only once every popup has finished moving.
    if (!list || !dialog ||
        !QTest::qWaitFor([&] { return !list->property("visible").toBool() && !dialog->property("visible").toBool(); }))
        return false;
    click(selector, {selector->width() / 4, selector->height() / 2});
    if (!QTest::qWaitFor([&] { return list->property("opened").toBool(); }))
        return false;
    QQuickItem *option = item(QStringLiteral("strategyOption%1").arg(index));
    // The button is searched inside this entry only, so the same button name in another entry
    // cannot match.
    QQuickItem *pressed = option ? option->findChild<QQuickItem *>(QLatin1String(button)) : nullptr;
    // Covers a missing entry, a missing button and a hidden button alike.
    if (!shown(pressed))
        return false;
    click(pressed);
    return QTest::qWaitFor([&] { return dialog->property("opened").toBool(); });
}

QString AppFixture::cardText(int index, const char *child) const
{
    QQuickItem *card = item(QStringLiteral("tradeCard%1").arg(index));
    QQuickItem *label = card ? card->findChild<QQuickItem *>(QLatin1String(child)) : nullptr;
    // A missing card or label gives the same empty string as a blank label, so an empty result
    // does not prove that the card exists.
    return label ? label->property("text").toString() : QString();
}
