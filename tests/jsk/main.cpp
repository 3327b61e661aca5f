/*
 * Runs the JskTest slots through the project's test main macro.
 */
#include "JskTest.h"

#include "TestEnvironment.h"

#include <QTest>

VELMISH_TEST_MAIN(JskTest)
