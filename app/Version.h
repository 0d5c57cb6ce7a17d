#pragma once
// The program's version information. The executable carries it in an ELF note that
// readelf --notes shows (the freedesktop.org package metadata), and the program gives
// it to its application object.

class QCoreApplication;

// Sets the application's version. The application's name stays the executable's: the
// program gives itself no title.
void SetVersionInfo(QCoreApplication& application);
