/*
 * Registers this wizard's compiled-in resources, then the shared library's, once per process
 * however often initResources is called.
 */
#include "push/PushResources.h"

#include "common/Resources.h"

static void initPushResourcesOnce()
{
  Q_INIT_RESOURCE(push);
}

namespace push {

void initResources()
{
  // The function-local static runs the lambda on the first call only, and C++ makes that first run
  // thread-safe.
  static const bool done = [] {
    initPushResourcesOnce();
    resources::initCommonResources();
    return true;
  }();
  (void)done;
}

} // namespace push
