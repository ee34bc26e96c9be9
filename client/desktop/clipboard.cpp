/*
 * Replaces the clipboard's content with plain text; without a clipboard, nothing happens.
 */
#include "desktop/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void Clipboard::copyText(const QString &text) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
