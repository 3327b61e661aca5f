// appletrunner: shows the applet of a local page in a window, through the
// desktop Java runtime. The Java side (appletrunner.jar) lies beside it.
#include "JavaRuntime.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char* argv[])
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: appletrunner PAGE\n");
    return 2;
  }
  std::error_code ec;
  const auto self = std::filesystem::canonical("/proc/self/exe", ec);
  const auto jar = self.parent_path() / "appletrunner.jar";
  if (ec || !std::filesystem::is_regular_file(jar, ec)) {
    std::fprintf(stderr, "appletrunner: %s is missing\n", jar.c_str());
    return 1;
  }
  const auto home = javaruntime::desktopJavaHome();
  if (!home) {
    std::fprintf(stderr, "appletrunner: no desktop Java runtime (lib/libawt_xawt.so) found\n");
    return 1;
  }
  const std::string java = (*home / "bin" / "java").string();
  const std::string page = std::filesystem::absolute(argv[1], ec).string();
  // An argument list, never a shell: the page name is only ever a file name.
  const char* args[] = {java.c_str(), "-cp",  jar.c_str(), "appletrunner.AppletRunner",
                        page.c_str(), nullptr};
  ::execv(java.c_str(), const_cast<char* const*>(args));
  std::perror("appletrunner: cannot start java");
  return 1;
}
