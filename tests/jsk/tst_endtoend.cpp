#include "JskTest.h"

#include <QTest>

void JskTest::endToEnd()
{
  QSKIP("written next");
}
