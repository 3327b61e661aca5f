#pragma once

#include <QByteArray>

// The applet's two class files as the program carries them.
namespace applet {
// The bytes of the resource "vexanim" or "wraplabel" (type JAVA); empty when
// there is none.
QByteArray classFileBytes(const char* resName);
} // namespace applet
