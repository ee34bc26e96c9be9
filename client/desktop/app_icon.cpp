/*
 * Gathers seven PNG resources, from 16 to 256 pixels, into one icon.
 */
#include "desktop/app_icon.h"

QIcon appIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/varn-client-%1.png").arg(size), QSize(size, size));
    return icon;
}
