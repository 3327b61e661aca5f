#pragma once

// The wizard's pages and the way Next and Back walk them by the chosen
// viewers. Kept apart from the form so the flow can be checked on its own.
namespace push {

enum class Page { Intro, Main, IE, PointCast, Netscape, Common, Finish };

struct Viewers {
  bool ie = true;
  bool pc = true;
  bool netscape = true;
};

// The page Next leads to; the same page when Next does nothing there
// (the viewer page with no viewer chosen). On Finish, Next generates
// instead, so it stays.
Page NextPage(Page page, const Viewers& viewers);
// The page Back leads to; Intro stays.
Page BackPage(Page page, const Viewers& viewers);

} // namespace push
