#pragma once

#include <QString>

#include <array>

// The fixed texts the JavaScript tools combine with the user's values. They
// are kept byte for byte in resource files (lines joined by CR LF) and are
// emitted unchanged; only the search pad's query lines get the engines' base
// addresses filled in.
namespace jsk {

enum class ScriptText {
  ClockScript,
  ClockForm,
  TimerScript,
  TimerForm,
  SearchScript,
  SearchForm,
  CostScript,
  CostForm,
  ButtonsScriptStart,
  BrowserTest,
  BrowserNotice,
  OtherBrowserTest,
  MenuFunctions,
  OnImgFunction,
  JumpScriptStart,
};

constexpr int scriptTextCount = 15;

// "ClockScript", ... : also the resource's name.
QString scriptTextName(ScriptText text);

// The text as the page and the insertion use it.
QString scriptText(ScriptText text);

// The resource exactly as stored (the search pad's query lines still hold
// their "@BASE:<engine>@" placeholders).
QByteArray rawScriptText(ScriptText text);

struct SearchEngine {
  const char* option; // the engine's option text in the search form
  const char* base;   // the engine's search host, without a trailing "/"
};

// The one table of the search engines' base addresses.
inline constexpr std::array<SearchEngine, 6> searchEngines{{
    {"infoSeek", "http://www.infoseek.com"},
    {"Excite", "http://search.excite.com"},
    {"Lycos", "http://www.lycos.com"},
    {"WebCrawler", "http://www.webcrawler.com"},
    {"AltaVista", "http://www.altavista.com"},
    {"HotBot", "http://www.hotbot.com"},
}};

} // namespace jsk
