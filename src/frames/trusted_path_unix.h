#pragma once

#include <QString>

namespace sorvani {

// Why the file at `path` may not be trusted with code the program runs, or nothing where it may:
// the file and every folder above it, the path's links resolved, must belong to root or to the
// user the program runs as, and be writable by no one else, so that nobody else can have put the
// file there or swap it before it is loaded.
QString untrusted_because(const QString& path);

}  // namespace sorvani
