#pragma once

#include <QString>

inline const QString itemDumpPath = QStringLiteral("/tmp/lumarch-items.txt");
inline const QString windowDumpPath = QStringLiteral("/tmp/lumarch-windows.txt");

// Writes the tray item dump to its file and standard output, then ends the process with status 0.
void dumpMenuBarItems();
// Writes the window dump to its file, then ends the process with status 0.
void dumpWindows();
