/*
 * Sets up the Qt application and returns runProgram()'s result as exit code.
 */
#include "commands.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varn-demo-backend"));
    return demo::runProgram(app);
}
