// The floor the client's start and memory are compared with: the smallest
// window with the same toolkit, style and size, built in the same tree.
//
//   start    leaves at its first frame, so the driver's clock stops there
//   memory   prints its resident memory once it has settled

#include "proc_status.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

const char *const window = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    width: 1024
    height: 768
    visible: true
    title: "Aplikacja VARN"
    Material.primary: Material.Blue
    header: ToolBar { Label { text: "Zaloguj się"; anchors.centerIn: parent } }
    Column {
        anchors.centerIn: parent
        TextField { placeholderText: "Nazwa użytkownika" }
        Button { text: "Zaloguj się" }
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("start");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(window);
    auto *root = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!root)
        return 1;
    if (mode == "start") {
        QObject::connect(root, &QQuickWindow::frameSwapped, root, [] {
            std::fprintf(stderr, "BENCH first_frame 1\n");
            std::fflush(stderr);
            std::_Exit(0);
        });
    } else {
        QTimer::singleShot(4000, root, [] {
            std::fprintf(stderr, "BENCH memory_mib %.3f\n", residentMiB());
            keepMemoryMap();
            std::fflush(stderr);
            std::_Exit(0);
        });
    }
    return app.exec();
}
