#pragma once

#include <QVariantMap>

class ApiService;
class QQmlApplicationEngine;

namespace varn {

// The application's name and organisation (which place its preferences and
// data), its style, icon and desktop entry: the same for the client and for
// anything that starts its window the way the client does.
void setApplicationIdentity();

// Everything the window needs from its engine, then the window itself: the
// screenshot cache, the Varn module, the backend client as the window's
// apiService, and MyApp.qml. The client and the tests load it only through
// here, so they cannot drift apart. windowProperties are further initial
// properties of the window, such as its remembered place.
void loadAppWindow(QQmlApplicationEngine &engine, ApiService &apiService, QVariantMap windowProperties = {});

} // namespace varn
