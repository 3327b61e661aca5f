/*
 * Runs TestButtonsmith through the shared VELMISH_TEST_MAIN entry point.
 */
#include "TestButtonsmith.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QTest>

VELMISH_TEST_MAIN(TestButtonsmith)
