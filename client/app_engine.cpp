#include "app_engine.h"

#include "api_service.h"
#include "app_icon.h"
#include "image_cache.h"
#include "login_screen.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QResource>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// The module is linked statically; this pulls its types in wherever the window is loaded.
Q_IMPORT_QML_PLUGIN(VarnPlugin)

namespace varn {

void setApplicationIdentity()
{
    QGuiApplication::setOrganizationName(QStringLiteral("VARN"));
    QGuiApplication::setApplicationName(QStringLiteral("varn-client"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication::setDesktopFileName(desktopAppId);
}

namespace {

void registerIconFont()
{
    static const bool registered = [] {
        // Used where it lies in the executable's read-only data: a font read
        // from the resources into memory is kept twice over, once by Qt's font
        // database and once by FreeType.
        const QResource font(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        if (!font.isValid() || font.compressionAlgorithm() != QResource::NoCompression)
            return false;
        const QByteArray data =
            QByteArray::fromRawData(reinterpret_cast<const char *>(font.data()), qsizetype(font.size()));
        return QFontDatabase::addApplicationFontFromData(data) >= 0;
    }();
    Q_UNUSED(registered);
}

} // namespace

void loadAppWindow(QQmlApplicationEngine &engine, ApiService &apiService, QVariantMap windowProperties)
{
    apiService.readStoredLoginAhead();
    registerIconFont();
    ImageCacheFactory::install(engine);
    windowProperties.insert(QStringLiteral("apiService"), QVariant::fromValue(&apiService));
    engine.setInitialProperties(windowProperties);
    engine.load(QUrl(QStringLiteral("qrc:/Varn/MyApp.qml")));
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0)))
        revealWhenSettled(window, apiService);
}

void revealWhenSettled(QQuickWindow *window, ApiService &apiService)
{
    QPointer<QQuickWindow> guarded(window);
    const auto reveal = [guarded] {
        if (guarded && !guarded->isVisible())
            guarded->setVisible(true);
    };
    // The first page is the one the window's navigator holds.
    auto *navigator = window->findChild<QQuickItem *>(QStringLiteral("navigator"));
    auto *page = navigator ? navigator->property("currentItem").value<QQuickItem *>() : nullptr;
    auto *login = page ? page->findChild<LoginScreenState *>() : nullptr;
    if (login && login->isAutoLoginInProgress()) {
        // Without a stored login the form shows, and the window with it. With
        // one, the window shows as soon as the keyring has answered, with the
        // spinner while the login runs; queued, so that the page has taken its
        // state by then.
        QObject::connect(login, &LoginScreenState::isAutoLoginInProgressChanged, window, reveal,
                         Qt::SingleShotConnection);
        QObject::connect(&apiService, &ApiService::storedLoginChecked, window, reveal,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        // The wait for the keyring leaves this thread idle: the window system's
        // side of the window is made meanwhile, so showing it only maps it.
        window->create();
        QTimer::singleShot(revealCap, window, reveal);
    } else {
        reveal();
    }
    // Reading the icon's pictures loads every image format plugin; that waits
    // until the first frame is on screen, and runs after whatever else the
    // frame's end wakes.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [] { QGuiApplication::setWindowIcon(appIcon()); },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

} // namespace varn
