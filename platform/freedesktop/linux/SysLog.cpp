/*
 * Writes each line as UTF-8 to the system log at notice level and to standard error.
 */
#include "SysLog.h"

#include <cstdio>
#include <syslog.h>

SysLog::SysLog() { ::openlog("lumarch", LOG_PID, LOG_USER); }

void SysLog::log(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    ::syslog(LOG_NOTICE, "%s", bytes.constData());
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}
