import appletrunner.AppletRunner;
import appletrunner.PageTag;
import appletrunner.RunnerContext;
import appletrunner.RunnerStub;
import java.applet.Applet;
import java.applet.AppletContext;
import java.applet.AudioClip;
import java.awt.Color;
import java.awt.Component;
import java.awt.Frame;
import java.awt.Graphics2D;
import java.awt.GraphicsEnvironment;
import java.awt.Image;
import java.awt.Point;
import java.awt.Robot;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.HashSet;
import java.util.Iterator;
import java.util.List;
import java.util.Set;
import javax.imageio.ImageIO;

/**
 * The applet on a display. The runner shows a page like the compile dialog
 * writes, and the screen is sampled under the applet: every frame must show,
 * in the order of the frame sequence. Sampling can miss a frame on a busy
 * machine, so the order check allows frames left out but never one out of
 * turn, and the frames' durations are printed, not checked. Then: the
 * soundtrack stops when the last play ends, and a page with bad or missing
 * parameters shows messages and throws nothing.
 *
 * Exits 77 (skipped) where no display or no desktop Java runtime can be had.
 */
public final class AppletRunsTest {
  static final int SKIPPED = 77;
  static final int[] COLOURS = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
  static final String[] NAMES = {"red", "green", "blue", "yellow"};
  private static int failures = 0;

  private static void check(boolean ok, String what) {
    if (!ok) {
      failures++;
      System.err.println("FAIL: " + what);
    }
  }

  /** A sound that only notes what is asked of it. */
  static final class NotingClip implements AudioClip {
    volatile boolean looping;
    volatile boolean stopped;

    public void play() {}

    public void loop() {
      looping = true;
    }

    public void stop() {
      stopped = looping;
    }
  }

  /** The runner's context with the sound given instead of the page's. */
  static final class SoundContext implements AppletContext {
    private final AppletContext page;
    private final AudioClip sound;

    SoundContext(AppletContext page, AudioClip sound) {
      this.page = page;
      this.sound = sound;
    }

    public AudioClip getAudioClip(URL url) {
      return sound != null ? sound : page.getAudioClip(url);
    }

    public Image getImage(URL url) {
      return page.getImage(url);
    }

    public Applet getApplet(String name) {
      return page.getApplet(name);
    }

    public Enumeration<Applet> getApplets() {
      return page.getApplets();
    }

    public void showDocument(URL url) {}

    public void showDocument(URL url, String target) {}

    public void showStatus(String status) {
      page.showStatus(status);
    }

    public void setStream(String key, InputStream stream) throws IOException {
      page.setStream(key, stream);
    }

    public InputStream getStream(String key) {
      return page.getStream(key);
    }

    public Iterator<String> getStreamKeys() {
      return page.getStreamKeys();
    }
  }

  private static Applet load(File folder, String page, AudioClip sound) throws Exception {
    File file = new File(folder, "page.htm");
    Files.write(file.toPath(), page.getBytes(StandardCharsets.UTF_8));
    PageTag tag = PageTag.find(PageTag.decode(Files.readAllBytes(file.toPath())));
    URLClassLoader loader = new URLClassLoader(new URL[] {folder.toURI().toURL()},
                                               AppletRunsTest.class.getClassLoader().getParent());
    Applet applet = (Applet) loader.loadClass(AppletRunner.className(tag.attribute("code")))
                        .getDeclaredConstructor()
                        .newInstance();
    check(applet.getClass().getClassLoader() == loader, "the page folder's class runs");
    AppletContext context = new SoundContext(new RunnerContext(applet), sound);
    applet.setStub(new RunnerStub(file.toURI().toURL(), folder.toURI().toURL(), tag, context,
                                  new Frame("test")));
    applet.setSize(200, 100);
    applet.init();
    return applet;
  }

  private static String[] messages(Applet applet) throws Exception {
    return (String[]) applet.getClass().getMethod("getMessages").invoke(applet);
  }

  private static Set<Thread> animationThreads() {
    Set<Thread> found = new HashSet<Thread>();
    for (Thread t : Thread.getAllStackTraces().keySet()) {
      if (t.getName().equals("vexanim"))
        found.add(t);
    }
    return found;
  }

  /** The animation thread that start() began. */
  private static Thread startAnimation(Runnable start) {
    Set<Thread> before = animationThreads();
    start.run();
    Set<Thread> after = animationThreads();
    after.removeAll(before);
    return after.isEmpty() ? null : after.iterator().next();
  }

  private static int frameIndex(int rgb) {
    for (int k = 0; k < COLOURS.length; k++) {
      if (COLOURS[k] == rgb)
        return k;
    }
    return -1;
  }

  private static String page(String params) {
    return "<html>\r\n<body>\r\n<applet code=\"vexanim\" width=200 height=100>\r\n"
        + "<param name=\"imagelist\" value=\"f1.gif,f2.gif,f3.gif,f4.gif\">\r\n" + params
        + "<param name=\"move\" value=\"0,0\">\r\n<param name=\"bounce\" value=\"true\">\r\n"
        + "<param name=\"bg\" value=\"#FFFFFF\">\r\n</applet>\r\n</body></html>";
  }

  // The runner shows the page; the screen under the applet's centre is
  // sampled until the animation thread has ended and the window is idle.
  private static void framesOnScreen(File folder) throws Exception {
    final int plays = 2;
    File file = new File(folder, "screen.htm");
    Files.write(file.toPath(),
                page("<param name=\"pause\" value=\"300\">\r\n<param name=\"enddelay\" value=\"600\">\r\n"
                     + "<param name=\"repeat\" value=\"" + plays + "\">\r\n")
                    .getBytes(StandardCharsets.UTF_8));
    final String path = file.getPath();
    Thread animation = startAnimation(new Runnable() {
      public void run() {
        AppletRunner.main(new String[] {path});
      }
    });
    check(animation != null, "the runner started the animation");
    if (animation == null)
      return;
    Component applet = null;
    for (Frame f : Frame.getFrames()) {
      if (f.getTitle().equals("Applet runner - screen.htm") && f.getComponentCount() > 0)
        applet = f.getComponent(0);
    }
    check(applet != null, "the runner's window holds the applet");
    if (applet == null)
      return;
    Robot robot = new Robot();
    Point at = applet.getLocationOnScreen();
    at.translate(applet.getWidth() / 2, applet.getHeight() / 2);

    List<Integer> seen = new ArrayList<Integer>();
    List<Long> since = new ArrayList<Long>();
    boolean ended = false;
    while (true) {
      if (!animation.isAlive() && !ended) {
        // The last frame's paint may still be queued: let the window settle.
        ended = true;
        robot.waitForIdle();
      }
      int k = frameIndex(robot.getPixelColor(at.x, at.y).getRGB() & 0xffffff);
      if (k >= 0 && (seen.isEmpty() || seen.get(seen.size() - 1) != k)) {
        seen.add(k);
        since.add(System.nanoTime());
      }
      if (ended)
        break;
      robot.delay(5);
    }

    StringBuilder shown = new StringBuilder("frames on screen (ms):");
    for (int i = 0; i < seen.size(); i++) {
      shown.append(' ').append(NAMES[seen.get(i)]);
      if (i + 1 < seen.size())
        shown.append(':').append((since.get(i + 1) - since.get(i)) / 1000000);
    }
    System.out.println(shown);

    // In order: the frames seen are the sequence f1..f4 played twice, with
    // at most some left out.
    int expected = 0;
    for (int k : seen) {
      while (expected < plays * COLOURS.length && expected % COLOURS.length != k)
        expected++;
      check(expected < plays * COLOURS.length, "frame " + NAMES[k] + " out of turn in " + seen);
      expected++;
    }
    for (int k = 0; k < COLOURS.length; k++)
      check(seen.contains(k), NAMES[k] + " never shown on screen: " + seen);
    check(!seen.isEmpty() && seen.get(seen.size() - 1) == COLOURS.length - 1,
          "the last frame stays: " + seen);
  }

  public static void main(String[] args) throws Exception {
    try {
      if (GraphicsEnvironment.isHeadless())
        throw new IllegalStateException("headless");
      new Robot();
    } catch (Throwable e) {
      System.out.println("SKIP: no display or no desktop Java runtime (" + e + ")");
      System.exit(SKIPPED);
    }
    File folder = Files.createTempDirectory("appletruns").toFile();
    for (String c : new String[] {"vexanim.class", "WrappingLabel.class"})
      Files.copy(new File(args[0], c).toPath(), new File(folder, c).toPath(),
                 StandardCopyOption.REPLACE_EXISTING);
    for (int i = 0; i < COLOURS.length; i++) {
      // Each frame fills the applet, so its centre shows the frame's colour alone.
      BufferedImage frame = new BufferedImage(200, 100, BufferedImage.TYPE_INT_RGB);
      Graphics2D g = frame.createGraphics();
      g.setColor(new Color(COLOURS[i]));
      g.fillRect(0, 0, 200, 100);
      g.dispose();
      ImageIO.write(frame, "gif", new File(folder, "f" + (i + 1) + ".gif"));
    }

    framesOnScreen(folder);

    // The soundtrack loops while the frames play and stops with the last play.
    NotingClip clip = new NotingClip();
    final Applet sounding = load(folder,
                                 page("<param name=\"pause\" value=\"0\">\r\n<param name=\"repeat\" value=\"2\">\r\n"
                                      + "<param name=\"soundtrack\" value=\"music.au\">\r\n"),
                                 clip);
    Thread played = startAnimation(new Runnable() {
      public void run() {
        sounding.start();
      }
    });
    check(played != null && clip.looping, "the soundtrack plays");
    if (played != null)
      played.join();
    check(clip.stopped, "the soundtrack stops when the animation ends");

    String bad = "<applet code=vexanim width=200 height=100>"
        + "<param name=imagelist value=\"f1.gif,missing.gif\"><param name=move value=\"x\">"
        + "<param name=pause value=\"fast\"><param name=bg value=\"#ZZZ\">"
        + "<param name=fontsize value=\"big\"><param name=repeat value=\"-\">"
        + "<param name=soundtrack value=\"nosuch.au\"></applet>";
    Applet broken = load(folder, bad, null);
    String all = String.join("\n", messages(broken));
    for (String want : new String[] {"missing.gif", "move", "pause", "bg", "fontsize", "repeat"})
      check(all.contains(want), "message about " + want + " in:\n" + all);
    BufferedImage shot = new BufferedImage(200, 100, BufferedImage.TYPE_INT_RGB);
    broken.start();
    broken.paint(shot.getGraphics());
    broken.stop();

    Applet empty = load(folder, "<applet code=vexanim></applet>", null);
    check(String.join("\n", messages(empty)).contains("No frames"), "no frames said");
    empty.start();
    empty.paint(shot.getGraphics());
    empty.stop();

    if (failures > 0) {
      System.err.println(failures + " failure(s)");
      System.exit(1);
    }
    System.out.println("applet runs: all passed");
    System.exit(0);
  }
}
