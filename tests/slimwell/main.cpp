/*
 * Builds the test program that runs the TestSlimwell cases through VELMISH_TEST_MAIN.
 */
#include "TestEnvironment.h"
#include "TestSlimwell.h"

#include <QApplication>
#include <QTest>

VELMISH_TEST_MAIN(TestSlimwell)
