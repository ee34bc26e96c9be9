#pragma once

#include <QVariantMap>

class ApiService;
class QQmlApplicationEngine;
class QQuickWindow;

namespace varn {

// The application's name and organisation (which place its preferences and
// data), its style and desktop entry: the same for the client and for
// anything that starts its window the way the client does.
void setApplicationIdentity();

// Everything the window needs from its engine, then the window itself: the
// screenshot cache and provider, the Varn module, the backend client as the
// window's apiService, and MyApp.qml. The client and the tests load it only
// through here, so they cannot drift apart. windowProperties are further
// initial properties of the window, such as its remembered place.
//
// The window shows itself once its first page knows what it shows (MyApp.qml);
// meanwhile the window system's side of it is made here, and the window icon
// follows its first frame. Returns the window, or null when it failed to load.
QQuickWindow *loadAppWindow(QQmlApplicationEngine &engine, ApiService &apiService, QVariantMap windowProperties = {});

} // namespace varn
