// Starts a program and prints, in milliseconds, how long it took from the
// start to its first frame on screen, then ends it. The frame is the one Qt
// Quick's render loop reports first (its "qt.scenegraph.time.renderloop"
// lines, asked for here), or the "BENCH first_frame" line of a program that
// reports it itself; so the real client is timed without anything of its own
// for the benchmark.
//
//   varn-bench-launch program [arguments...]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop=true"));
    process.setProcessEnvironment(environment);
    process.setProgram(arguments.first());
    process.setArguments(arguments.mid(1));
    process.setStandardOutputFile(QProcess::nullDevice());
    QByteArray seen;
    qint64 firstFrame = -1;
    QElapsedTimer clock;
    QObject::connect(&process, &QProcess::readyReadStandardError, &app, [&] {
        seen += process.readAllStandardError();
        // A program of the benchmark's own may also say it and leave at once.
        if (firstFrame < 0 &&
            (seen.contains("qt.scenegraph.time.renderloop: Frame rendered") || seen.contains("BENCH first_frame"))) {
            firstFrame = clock.elapsed();
            process.kill();
        }
        // Only the newest part can hold the start of the line still to come.
        if (seen.size() > 4096)
            seen = seen.right(256);
    });
    QObject::connect(&process, &QProcess::finished, &app, [&] { app.exit(firstFrame < 0 ? 1 : 0); });
    QObject::connect(&process, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            app.exit(1);
    });
    clock.start();
    process.start();
    const int status = app.exec();
    process.waitForFinished(5000);
    if (firstFrame >= 0)
        std::printf("%lld\n", static_cast<long long>(firstFrame));
    return status;
}
