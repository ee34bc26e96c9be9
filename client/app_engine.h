#pragma once

#include <QVariantMap>

#include <chrono>

class ApiService;
class QQmlApplicationEngine;
class QQuickWindow;

namespace varn {

// The application's name and organisation (which place its preferences and
// data), its style and desktop entry: the same for the client and for
// anything that starts its window the way the client does.
void setApplicationIdentity();

// Everything the window needs from its engine, then the window itself: the
// screenshot cache, the Varn module, the backend client as the window's
// apiService, and MyApp.qml. The client and the tests load it only through
// here, so they cannot drift apart. windowProperties are further initial
// properties of the window, such as its remembered place.
void loadAppWindow(QQmlApplicationEngine &engine, ApiService &apiService, QVariantMap windowProperties = {});

// The longest a window waits for its first page to settle before it shows.
constexpr std::chrono::milliseconds revealCap{250};

// Shows the window (loadAppWindow does) once its first page knows what it
// shows: the login screen first asks the keyring whether a login is stored,
// and a window shown at once would draw the spinner that the form replaces a
// moment later. With a stored login the window shows the spinner as soon as
// the keyring has answered, while the login runs; a keyring slow to answer
// holds the window back by revealCap at most. The window icon follows the
// first frame.
void revealWhenSettled(QQuickWindow *window, ApiService &apiService);

} // namespace varn
