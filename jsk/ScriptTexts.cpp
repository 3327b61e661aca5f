/*
 * Loads each fixed script text from the resource named after its enum entry, decodes it as UTF-8
 * and keeps it in a per-entry cache. For the search pad, each "@BASE:<option>@" placeholder is
 * first replaced with that engine's base address.
 */
#include "jsk/ScriptTexts.h"

#include "common/Resources.h"

#include <stdexcept>

namespace jsk {

namespace {
constexpr std::array<const char*, scriptTextCount> names{
    "ClockScript",   "ClockForm",        "TimerScript",   "TimerForm",          "SearchScript",
    "SearchForm",    "CostScript",       "CostForm",      "ButtonsScriptStart", "BrowserTest",
    "BrowserNotice", "OtherBrowserTest", "MenuFunctions", "OnImgFunction",      "JumpScriptStart",
};
} // namespace

QString scriptTextName(ScriptText text)
{
  // names must follow the enum's order; at() throws std::out_of_range for a value outside it.
  return QString::fromLatin1(names.at(static_cast<size_t>(text)));
}

QByteArray rawScriptText(ScriptText text)
{
  return resources::loadData(scriptTextName(text));
}

QString scriptText(ScriptText text)
{
  // Built once: the resource lookup walks the whole resource tree.
  static std::array<QString, scriptTextCount> cache;
  QString& cached = cache.at(static_cast<size_t>(text));
  if (!cached.isNull())
    return cached;
  QString s = QString::fromUtf8(rawScriptText(text));
  if (text == ScriptText::SearchScript) {
    for (const SearchEngine& e : searchEngines)
      s.replace(QStringLiteral("@BASE:%1@").arg(QLatin1String(e.option)), QLatin1String(e.base));
    // A placeholder without an address would send searches nowhere.
    if (s.contains(QLatin1String("@BASE:")))
      throw std::runtime_error("Search pad script holds an engine without a base address");
  }
  cached = s;
  return s;
}

} // namespace jsk
