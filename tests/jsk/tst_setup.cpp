#include "JskTest.h"

#include "platform/Dialogs.h"
#include "platform/Help.h"

#include <QTest>

void JskTest::initTestCase()
{
  // help windows: set once the forms are tested
}

void JskTest::cleanupTestCase()
{
  platform::Dialogs::setInstance(nullptr);
}
