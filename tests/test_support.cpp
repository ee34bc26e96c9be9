#include "test_support.h"

#include "log.h"

LogCapture::LogCapture()
{
    varn::setLogSink([this](const QString &line) { m_lines.append(line); });
}

LogCapture::~LogCapture()
{
    varn::setLogSink({});
}
