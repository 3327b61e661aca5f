package appletrunner;

import java.applet.Applet;
import java.applet.AppletStub;
import java.awt.Dimension;
import java.awt.Frame;
import java.awt.Label;
import java.io.File;
import java.io.IOException;
import java.net.URL;
import java.nio.file.Files;

/**
 * Shows the first applet of a local page in a window of its own. The applet
 * class is loaded from the page's folder only, so what runs is the copy of
 * the class files beside the page.
 */
public final class AppletRunner {
  static final long MAX_PAGE_BYTES = 16L * 1024 * 1024;

  private AppletRunner() {}

  public static void main(String[] args) {
    if (args.length != 1) {
      System.err.println("usage: appletrunner PAGE");
      System.exit(2);
    }
    try {
      run(new File(args[0]));
    } catch (Exception e) {
      fail(args[0], e.getMessage() == null ? e.toString() : e.getMessage());
    } catch (LinkageError e) {
      fail(args[0], "The applet cannot start: " + describe(e));
    }
  }

  /** A plain class name; anything else (paths, packages) is refused. */
  public static String className(String code) {
    if (code == null)
      return null;
    String s = code.trim();
    if (s.endsWith(".class"))
      s = s.substring(0, s.length() - 6);
    if (s.length() == 0 || !Character.isJavaIdentifierStart(s.charAt(0)))
      return null;
    for (int i = 1; i < s.length(); i++) {
      if (!Character.isJavaIdentifierPart(s.charAt(i)))
        return null;
    }
    return s;
  }

  /**
   * The applet class `name` from the class files in folder, or an
   * IllegalArgumentException that says what is missing or damaged.
   */
  public static Class<?> appletClass(File folder, String name) throws IOException {
    return appletClass(new PageClassLoader(folder), folder, name);
  }

  private static Class<?> appletClass(ClassLoader loader, File folder, String name) {
    String file = name + ".class";
    Class<?> c;
    try {
      c = loader.loadClass(name);
    } catch (ClassNotFoundException e) {
      if (new File(folder, file).exists())
        throw new IllegalArgumentException("The applet's class file " + file + " in "
                                           + folder.getPath() + " cannot be read");
      throw new IllegalArgumentException("The applet's class file " + file + " is missing from "
                                         + folder.getPath());
    } catch (NoClassDefFoundError e) {
      // A class file whose name and content disagree, or a class it needs is missing.
      throw new IllegalArgumentException("The applet's class " + name + " cannot be loaded from "
                                         + folder.getPath() + ": " + describe(e));
    } catch (LinkageError e) {
      throw new IllegalArgumentException("The applet's class file " + file + " in "
                                         + folder.getPath() + " is damaged: " + describe(e));
    }
    if (!Applet.class.isAssignableFrom(c))
      throw new IllegalArgumentException("The class " + file + " in " + folder.getPath()
                                         + " is not an applet");
    return c;
  }

  /** The stub of an applet, made once the applet exists. */
  public interface StubFactory {
    AppletStub stubFor(Applet applet) throws IOException;
  }

  /**
   * The applet of class `name` from the class files in folder, made and
   * given its stub; an IllegalArgumentException says in words which class
   * file is missing or damaged, and where.
   */
  public static Applet createApplet(File folder, String name, StubFactory stub) throws Exception {
    PageClassLoader loader = new PageClassLoader(folder);
    Class<?> c = appletClass(loader, folder, name);
    Applet applet;
    try {
      applet = (Applet) c.getDeclaredConstructor().newInstance();
    } catch (LinkageError e) {
      throw new IllegalArgumentException(loader.problem(e));
    } catch (java.lang.reflect.InvocationTargetException e) {
      if (e.getCause() instanceof LinkageError)
        throw new IllegalArgumentException(loader.problem((LinkageError) e.getCause()));
      throw e;
    }
    applet.setStub(stub.stubFor(applet));
    return applet;
  }

  /** The applet's init, with a class it needs as it starts (its caption label) said in words. */
  public static void initApplet(Applet applet) {
    try {
      applet.init();
    } catch (LinkageError e) {
      ClassLoader loader = applet.getClass().getClassLoader();
      if (loader instanceof PageClassLoader)
        throw new IllegalArgumentException(((PageClassLoader) loader).problem(e));
      throw e;
    }
  }

  static String describe(Throwable t) {
    return t.getMessage() == null ? t.getClass().getSimpleName() : t.getMessage();
  }

  static int size(String value, int fallback) {
    try {
      int n = Integer.parseInt(value == null ? "" : value.trim());
      return n > 0 && n <= 4000 ? n : fallback;
    } catch (NumberFormatException e) {
      return fallback;
    }
  }

  private static void run(File page) throws Exception {
    File file = page.getCanonicalFile();
    if (!file.isFile())
      throw new IllegalArgumentException("No such page: " + page);
    if (file.length() > MAX_PAGE_BYTES)
      throw new IllegalArgumentException("The page is too large: " + page);
    final PageTag tag = PageTag.find(PageTag.decode(Files.readAllBytes(file.toPath())));
    if (tag == null)
      throw new IllegalArgumentException("The page holds no applet: " + page);
    String name = className(tag.attribute("code"));
    if (name == null)
      throw new IllegalArgumentException("The applet's code \"" + tag.attribute("code")
                                         + "\" is not a class name");
    final URL folder = file.getParentFile().toURI().toURL();
    final URL document = file.toURI().toURL();
    final Frame window = new Frame("Applet runner - " + file.getName());
    Applet applet = createApplet(file.getParentFile(), name, new StubFactory() {
      public AppletStub stubFor(Applet made) {
        return new RunnerStub(document, folder, tag, new RunnerContext(made), window);
      }
    });

    int width = size(tag.attribute("width"), 300);
    int height = size(tag.attribute("height"), 200);
    applet.setPreferredSize(new Dimension(width, height));
    window.add(applet);
    window.addWindowListener(new RunnerCloser(applet, window));
    window.pack();
    window.setLocationByPlatform(true);
    initApplet(applet);
    window.setVisible(true);
    applet.start();
  }

  private static void fail(String page, String message) {
    System.err.println("appletrunner: " + message);
    try {
      Frame window = new Frame("Applet runner - " + new File(page).getName());
      window.add(new Label(message));
      window.addWindowListener(new RunnerCloser(null, window));
      window.pack();
      window.setVisible(true);
    } catch (Throwable t) {
      System.exit(1);
    }
  }
}
