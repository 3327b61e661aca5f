/*
 * Suite-wide setup hides help windows before any test runs and clears the dialogs instance after
 * the last one.
 */
#include "JskTest.h"

#include "platform/Dialogs.h"
#include "platform/Help.h"

#include <QTest>

void JskTest::initTestCase()
{
  platform::HelpEngine::instance().setShowWindows(false);
}

void JskTest::cleanupTestCase()
{
  platform::Dialogs::setInstance(nullptr);
}
