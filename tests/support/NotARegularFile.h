#pragma once

#include <QString>

// Things a reader of whole files must refuse, made for a test at a path:
// "fifo" (no writer), "folder", "huge" (a sparse file one byte over the
// size cap, so no disk is used), or a symbolic link to the path given as the
// kind itself (such as "/dev/zero"). False when it could not be made.
bool makeNotARegularFile(const QString& kind, const QString& path);

// The columns "kind" and "why" (words the refusal must hold) with a row for
// each kind above, for a test's _data function.
void addNotARegularFileRows();
