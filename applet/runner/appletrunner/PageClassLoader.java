package appletrunner;

import java.io.File;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;

/**
 * Loads the applet's classes from the page's folder and remembers the last
 * class it could not give, so that a failure while the applet starts can
 * name the class file and the folder.
 */
final class PageClassLoader extends URLClassLoader {
  private final File folder;
  private volatile String failed;

  PageClassLoader(File folder) throws MalformedURLException {
    super(new URL[] {folder.toURI().toURL()}, AppletRunner.class.getClassLoader());
    this.folder = folder;
  }

  @Override
  protected Class<?> findClass(String name) throws ClassNotFoundException {
    try {
      return super.findClass(name);
    } catch (ClassNotFoundException e) {
      failed = name;
      throw e;
    } catch (LinkageError e) {
      failed = name;
      throw e;
    }
  }

  /** In words: which class file the applet needed, where, and what is wrong with it. */
  String problem(LinkageError e) {
    String name = failed;
    if (name == null && e instanceof NoClassDefFoundError && e.getMessage() != null)
      name = e.getMessage().split(" ")[0].replace('/', '.');
    if (name == null)
      return "The applet cannot start: " + AppletRunner.describe(e);
    String file = name + ".class";
    File found = new File(folder, file);
    if (!found.isFile())
      return "The class file " + file + " that the applet needs is missing from "
          + folder.getPath();
    if (!found.canRead())
      return "The class file " + file + " that the applet needs, in " + folder.getPath()
          + ", cannot be read";
    return "The class file " + file + " that the applet needs, in " + folder.getPath()
        + ", is damaged: " + AppletRunner.describe(e);
  }
}
