#pragma once

#include <QString>

// Makes a socket file nobody listens on, as a crashed process leaves it.
bool makeStaleSocket(const QString& path);
