#pragma once

// Where the desktop Java runtime lives. The applet runner needs a runtime
// that can open windows; Debian's headless runtime lacks the X11 toolkit
// library, so "found" means a Java home holding lib/libawt_xawt.so and an
// executable bin/java. JAVA_HOME, when set, is the only place looked at;
// otherwise the java on the PATH (links resolved) and the system default.
// Header-only: the host and the runner's launcher both use it.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace javaruntime {

inline bool isDesktopJavaHome(const std::filesystem::path& home)
{
  std::error_code ec;
  const auto java = home / "bin" / "java";
  return std::filesystem::is_regular_file(home / "lib" / "libawt_xawt.so", ec) &&
         std::filesystem::is_regular_file(java, ec) && ::access(java.c_str(), X_OK) == 0;
}

inline std::vector<std::filesystem::path> candidateHomes()
{
  std::vector<std::filesystem::path> homes;
  const char* javaHome = std::getenv("JAVA_HOME");
  if (javaHome && *javaHome) {
    homes.emplace_back(javaHome);
    return homes;
  }
  const char* pathVar = std::getenv("PATH");
  std::string_view path = pathVar ? pathVar : "";
  while (!path.empty()) {
    const auto colon = path.find(':');
    const std::string dir(path.substr(0, colon));
    path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
    if (dir.empty())
      continue;
    std::error_code ec;
    const auto java = std::filesystem::path(dir) / "java";
    if (!std::filesystem::is_regular_file(java, ec))
      continue;
    const auto real = std::filesystem::canonical(java, ec);
    if (!ec)
      homes.push_back(real.parent_path().parent_path());
    break;
  }
  homes.emplace_back("/usr/lib/jvm/default-java");
  return homes;
}

// The first desktop Java home, or none.
inline std::optional<std::filesystem::path> desktopJavaHome()
{
  for (const auto& home : candidateHomes()) {
    if (isDesktopJavaHome(home))
      return home;
  }
  return std::nullopt;
}

} // namespace javaruntime
