/*
 * Gives, for each wizard page, the page that Next or Back leads to, given which viewers are
 * ticked. Both walks take the viewer pages in the fixed order IE, PointCast, Netscape, and skip
 * the ones not chosen, so Back retraces Next.
 */
#include "push/WizardFlow.h"

namespace push {

Page NextPage(Page page, const Viewers& v)
{
  switch (page) {
  case Page::Intro:
    return Page::Main;
  case Page::Main:
    if (v.ie)
      return Page::IE;
    if (v.pc)
      return Page::PointCast;
    if (v.netscape)
      return Page::Netscape;
    return Page::Main;
  case Page::IE:
    if (v.pc)
      return Page::PointCast;
    return v.netscape ? Page::Netscape : Page::Common;
  case Page::PointCast:
    return v.netscape ? Page::Netscape : Page::Common;
  case Page::Netscape:
    return Page::Common;
  case Page::Common:
    return Page::Finish;
  case Page::Finish:
    return Page::Finish;
  }
  return page;
}

Page BackPage(Page page, const Viewers& v)
{
  switch (page) {
  case Page::Finish:
    return Page::Common;
  case Page::Common:
    if (v.netscape)
      return Page::Netscape;
    // Each case falls through to try the next earlier viewer page. For example, Common with only
    // IE ticked goes past Netscape and PointCast and lands on IE; with none ticked it reaches
    // Main.
    [[fallthrough]];
  case Page::Netscape:
    if (v.pc)
      return Page::PointCast;
    [[fallthrough]];
  case Page::PointCast:
    if (v.ie)
      return Page::IE;
    return Page::Main;
  case Page::IE:
    return Page::Main;
  case Page::Main:
  case Page::Intro:
    return Page::Intro;
  }
  // Reached only for a value outside the enum, which is returned unchanged.
  return page;
}

} // namespace push
