// The floor of start-up: a bare Qt Quick window of the client's size, without
// any control or style, linked against Qt Quick alone. It leaves at its first
// frame, so the driver's clock stops there.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>

namespace {

const char *const window = R"(
import QtQuick
Window {
    width: 1024
    height: 768
    visible: true
    title: "Aplikacja VARN"
    Rectangle { anchors.fill: parent; color: "white" }
}
)";

} // namespace

int main(int, char *argv[])
{
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(window);
    auto *root = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!root)
        return 1;
    QObject::connect(root, &QQuickWindow::frameSwapped, root, [] {
        std::fprintf(stderr, "BENCH first_frame 1\n");
        std::fflush(stderr);
        std::_Exit(0);
    });
    return app.exec();
}
