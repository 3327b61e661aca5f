#pragma once

#include <QString>

// Messages about saving a picture under a name, each naming the file and
// the reason: what is known against the name before anything is written
// (so a user is not asked whether to replace what cannot be replaced), and
// the message for a writer's failure.

// Empty when nothing speaks against writing a picture under name; else the
// message. Links are judged as the writers judge them.
QString SaveTargetProblem(const QString& name);

// The message for a save under name that failed with a library error code
// and its text.
QString SaveFailureText(const QString& name, qint16 code, const QString& reason);
