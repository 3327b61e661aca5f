import appletrunner.AppletRunner;
import appletrunner.PageTag;
import appletrunner.RunnerContext;
import appletrunner.RunnerStub;
import java.applet.Applet;
import java.applet.AppletContext;
import java.applet.AudioClip;
import java.awt.AWTEvent;
import java.awt.Color;
import java.awt.Component;
import java.awt.EventQueue;
import java.awt.Frame;
import java.awt.Graphics;
import java.awt.Graphics2D;
import java.awt.GraphicsEnvironment;
import java.awt.Image;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.Toolkit;
import java.awt.Window;
import java.awt.event.PaintEvent;
import java.awt.image.BufferedImage;
import java.awt.image.ColorModel;
import java.awt.image.ImageConsumer;
import java.awt.image.ImageProducer;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.HashSet;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import javax.imageio.ImageIO;

/**
 * The applet on a display. The runner shows a page like the compile dialog
 * writes; after every paint of the applet the screen is read over a second
 * display connection, so a frame painted but left unflushed is caught. The
 * frames painted come in the order of the frame sequence, from the first.
 * Then, by steps with pictures that load only when the test says: a frame's
 * time starts only when a paint puts it on screen whole (not at a repaint
 * the program asked for before the window system's first paint, not while
 * its picture is still loading), every frame of every play is shown, the
 * soundtrack plays from the first frame on screen and stops when the last
 * play ends; a first play that ran behind a cover plays again once the
 * window is shown; a missing or damaged class the applet needs is named with its
 * folder, and a page with bad or missing parameters shows messages and
 * throws nothing.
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

  /**
   * A picture that loads only when the test releases it: its consumers get
   * nothing until then, and everything at once on release.
   */
  static final class HeldPicture implements ImageProducer {
    private final int rgb;
    private final List<ImageConsumer> waiting = new ArrayList<ImageConsumer>();
    private boolean released;

    HeldPicture(int rgb) {
      this.rgb = rgb;
    }

    public void addConsumer(ImageConsumer c) {
      startProduction(c);
    }

    public void startProduction(ImageConsumer c) {
      synchronized (this) {
        if (!released) {
          if (!waiting.contains(c))
            waiting.add(c);
          return;
        }
      }
      deliver(c);
    }

    public synchronized boolean isConsumer(ImageConsumer c) {
      return waiting.contains(c);
    }

    public synchronized void removeConsumer(ImageConsumer c) {
      waiting.remove(c);
    }

    public void requestTopDownLeftRightResend(ImageConsumer c) {}

    /** Delivers the picture to every consumer waiting, on this thread. */
    void release() {
      List<ImageConsumer> now;
      synchronized (this) {
        released = true;
        now = new ArrayList<ImageConsumer>(waiting);
        waiting.clear();
      }
      for (ImageConsumer c : now)
        deliver(c);
    }

    private void deliver(ImageConsumer c) {
      int[] pixels = new int[200 * 100];
      Arrays.fill(pixels, 0xff000000 | rgb);
      ColorModel model = ColorModel.getRGBdefault();
      c.setDimensions(200, 100);
      c.setColorModel(model);
      c.setHints(ImageConsumer.TOPDOWNLEFTRIGHT | ImageConsumer.COMPLETESCANLINES
                 | ImageConsumer.SINGLEPASS | ImageConsumer.SINGLEFRAME);
      c.setPixels(0, 0, 200, 100, model, pixels, 0, 200);
      c.imageComplete(ImageConsumer.STATICIMAGEDONE);
    }
  }

  /** The four frames, held until released. */
  static Map<String, HeldPicture> heldFrames() {
    Map<String, HeldPicture> held = new LinkedHashMap<String, HeldPicture>();
    for (int i = 0; i < COLOURS.length; i++)
      held.put("f" + (i + 1) + ".gif", new HeldPicture(COLOURS[i]));
    return held;
  }

  /** The runner's context with the sound and the held pictures given instead of the page's. */
  static final class SoundContext implements AppletContext {
    private final AppletContext page;
    private final AudioClip sound;
    private final Map<String, HeldPicture> held;

    SoundContext(AppletContext page, AudioClip sound, Map<String, HeldPicture> held) {
      this.page = page;
      this.sound = sound;
      this.held = held;
    }

    public AudioClip getAudioClip(URL url) {
      return sound != null ? sound : page.getAudioClip(url);
    }

    public Image getImage(URL url) {
      String path = url.getPath();
      HeldPicture picture = held.get(path.substring(path.lastIndexOf('/') + 1));
      return picture != null ? Toolkit.getDefaultToolkit().createImage(picture) : page.getImage(url);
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
    return load(folder, page, sound, new HashMap<String, HeldPicture>());
  }

  private static Applet load(File folder, String page, AudioClip sound, Map<String, HeldPicture> held)
      throws Exception {
    File file = new File(folder, "page.htm");
    Files.write(file.toPath(), page.getBytes(StandardCharsets.UTF_8));
    PageTag tag = PageTag.find(PageTag.decode(Files.readAllBytes(file.toPath())));
    URLClassLoader loader = new URLClassLoader(new URL[] {folder.toURI().toURL()},
                                               AppletRunsTest.class.getClassLoader().getParent());
    Applet applet = (Applet) loader.loadClass(AppletRunner.className(tag.attribute("code")))
                        .getDeclaredConstructor()
                        .newInstance();
    check(applet.getClass().getClassLoader() == loader, "the page folder's class runs");
    AppletContext context = new SoundContext(new RunnerContext(applet), sound, held);
    applet.setStub(new RunnerStub(file.toURI().toURL(), folder.toURI().toURL(), tag, context,
                                  new Frame("test")));
    applet.setSize(200, 100);
    applet.init();
    return applet;
  }

  private static String[] messages(Applet applet) throws Exception {
    return (String[]) applet.getClass().getMethod("getMessages").invoke(applet);
  }

  private static int framesShown(Applet applet) throws Exception {
    return ((Integer) applet.getClass().getMethod("getFramesShown").invoke(applet)).intValue();
  }

  /**
   * The frame under the applet's centre after one paint: as the window
   * system asks for it (paint) or as the program asked for it (update).
   */
  private static int paintOnce(Applet applet, boolean bySystem) {
    BufferedImage shot = new BufferedImage(200, 100, BufferedImage.TYPE_INT_RGB);
    Graphics g = shot.getGraphics();
    if (bySystem)
      applet.paint(g);
    else
      applet.update(g);
    g.dispose();
    return frameIndex(shot.getRGB(100, 50) & 0xffffff);
  }

  /** Paints as the program asks until `shown` frames have been on screen or the animation ended. */
  private static void paintUntilShown(Applet applet, int shown, Thread animation) throws Exception {
    while (framesShown(applet) < shown && animation.isAlive()) {
      paintOnce(applet, true);
      Thread.yield();
    }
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

  /** The animation thread that the applet's start() began. */
  private static Thread started(final Applet applet) {
    return startAnimation(new Runnable() {
      public void run() {
        applet.start();
      }
    });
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

  /**
   * Reads screen pixels over a display connection of its own, in a second
   * JVM: what it sees is what the X server shows, not what waits unsent in
   * this process's connection. One line "X Y" in, one line RGB out.
   */
  public static final class Sampler {
    public static void main(String[] args) throws Exception {
      Robot robot = new Robot();
      BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
      String line;
      while ((line = in.readLine()) != null) {
        String[] at = line.trim().split(" ");
        System.out.println(robot.getPixelColor(Integer.parseInt(at[0]), Integer.parseInt(at[1])).getRGB() & 0xffffff);
        System.out.flush();
      }
    }
  }

  /** The sampler process, started and ended by the test. */
  static final class OtherConnection {
    private final Process process;
    private final BufferedReader out;
    private final PrintStream in;

    OtherConnection() throws IOException {
      String java = new File(new File(System.getProperty("java.home"), "bin"), "java").getPath();
      process = new ProcessBuilder(java, "-cp", System.getProperty("java.class.path"),
                                   "AppletRunsTest$Sampler")
                    .redirectError(ProcessBuilder.Redirect.INHERIT)
                    .start();
      out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
      in = new PrintStream(process.getOutputStream(), true, "UTF-8");
    }

    int pixel(Point at) throws IOException {
      in.println(at.x + " " + at.y);
      String answer = out.readLine();
      if (answer == null)
        throw new IOException("the sampler ended");
      return Integer.parseInt(answer.trim());
    }

    void end() throws InterruptedException {
      in.close();
      if (!process.waitFor(10, TimeUnit.SECONDS))
        process.destroyForcibly().waitFor();
    }
  }

  // The runner shows the page. Right after every paint of the applet the
  // screen under its centre is read over another connection, then again
  // once this process has flushed its drawing: a frame that paint left
  // unflushed shows only the second time. The frames painted must come in
  // the order of the frame sequence, from the first frame on (the animation
  // waits for the window), and end with the last.
  private static void framesOnScreen(File folder) throws Exception {
    final int plays = 2;
    File file = new File(folder, "screen.htm");
    Files.write(file.toPath(),
                page("<param name=\"pause\" value=\"300\">\r\n<param name=\"enddelay\" value=\"600\">\r\n"
                     + "<param name=\"repeat\" value=\"" + plays + "\">\r\n")
                    .getBytes(StandardCharsets.UTF_8));
    final String path = file.getPath();
    final OtherConnection other = new OtherConnection();
    // {the pixel as paint left the screen, as this process drew it}
    final List<int[]> paints = new ArrayList<int[]>();
    final List<String> errors = new ArrayList<String>();
    EventQueue watcher = new EventQueue() {
      protected void dispatchEvent(AWTEvent e) {
        super.dispatchEvent(e);
        if (!(e instanceof PaintEvent) || !(e.getSource() instanceof Applet))
          return;
        Component applet = (Component) e.getSource();
        if (!applet.isShowing())
          return;
        Point at = applet.getLocationOnScreen();
        at.translate(applet.getWidth() / 2, applet.getHeight() / 2);
        try {
          int left = other.pixel(at);
          Toolkit.getDefaultToolkit().sync();
          int drawn = other.pixel(at);
          synchronized (paints) {
            paints.add(new int[] {left, drawn});
          }
        } catch (IOException ex) {
          synchronized (paints) {
            errors.add(ex.toString());
          }
        }
      }
    };
    Toolkit.getDefaultToolkit().getSystemEventQueue().push(watcher);
    other.pixel(new Point(0, 0)); // the sampler is up before the window shows
    Thread animation = startAnimation(new Runnable() {
      public void run() {
        AppletRunner.main(new String[] {path});
      }
    });
    check(animation != null, "the runner started the animation");
    if (animation == null) {
      other.end();
      return;
    }
    animation.join();
    // The last frame's paint may still be queued: let the window settle.
    new Robot().waitForIdle();
    other.end();

    List<Integer> seen = new ArrayList<Integer>();
    StringBuilder shown = new StringBuilder("frames painted:");
    synchronized (paints) {
      check(errors.isEmpty(), "sampling: " + errors);
      for (int[] p : paints) {
        int k = frameIndex(p[1]);
        if (k < 0)
          continue;
        shown.append(' ').append(NAMES[k]);
        check(p[0] == p[1], "frame " + NAMES[k] + " painted but not on screen when its paint returned"
                                + " (the screen still showed " + Integer.toHexString(p[0]) + ")");
        if (seen.isEmpty() || seen.get(seen.size() - 1) != k)
          seen.add(k);
      }
    }
    System.out.println(shown);

    // In order: the frames painted are the sequence f1..f4 played twice,
    // with at most some left out where paints were merged on a busy machine.
    int expected = 0;
    for (int k : seen) {
      while (expected < plays * COLOURS.length && expected % COLOURS.length != k)
        expected++;
      check(expected < plays * COLOURS.length, "frame " + NAMES[k] + " out of turn in " + seen);
      expected++;
    }
    check(!seen.isEmpty() && seen.get(0) == 0, "the first frame shows first: " + seen);
    for (int k = 0; k < COLOURS.length; k++)
      check(seen.contains(k), NAMES[k] + " never painted: " + seen);
    check(!seen.isEmpty() && seen.get(seen.size() - 1) == COLOURS.length - 1,
          "the last frame stays: " + seen);
  }

  private static Thread.State settled(Thread t) {
    // Running or asleep between frames it is on its way; waiting without
    // end or ended it has settled.
    Thread.State state;
    while ((state = t.getState()) != Thread.State.WAITING && state != Thread.State.TERMINATED)
      Thread.yield();
    return state;
  }

  // By steps, with pictures held until released: the first frame's time
  // starts only at a paint that puts it on screen whole, after the window
  // system's first paint; then every frame of both plays is shown in turn
  // and the soundtrack runs from the first frame on screen to the end.
  private static void clockStartsOnScreen(File folder) throws Exception {
    String params = "<param name=\"pause\" value=\"0\">\r\n<param name=\"repeat\" value=\"2\">\r\n"
        + "<param name=\"soundtrack\" value=\"music.au\">\r\n";

    // A repaint the program asks for (an image arriving, the next frame)
    // may come before the window is viewable: it shows nothing.
    Map<String, HeldPicture> ready = heldFrames();
    NotingClip early = new NotingClip();
    Applet first = load(folder, page(params), early, ready);
    Thread one = started(first);
    check(one != null, "start() begins the animation thread");
    if (one == null)
      return;
    for (HeldPicture p : ready.values())
      p.release();
    int drawn = paintOnce(first, false);
    check(drawn == 0 && framesShown(first) == 0,
          "a repaint the program asked for before the window system's first paint starts no frame's time"
              + " (drew " + drawn + ", frames shown " + framesShown(first) + ")");
    check(!early.looping, "no sound before the first frame is on screen");
    paintOnce(first, true);
    check(framesShown(first) == 1, "the window system's first paint shows the first frame");
    first.stop();
    one.join();

    // Pictures that load late: no paint starts a frame's time until its
    // picture is there.
    Map<String, HeldPicture> late = heldFrames();
    NotingClip clip = new NotingClip();
    Applet applet = load(folder, page(params), clip, late);
    Thread played = started(applet);
    check(played != null, "start() begins the animation thread");
    if (played == null)
      return;
    check(paintOnce(applet, true) < 0 && framesShown(applet) == 0,
          "nothing shown before any picture has loaded");
    late.get("f2.gif").release();
    late.get("f3.gif").release();
    late.get("f4.gif").release();
    paintOnce(applet, true);
    paintOnce(applet, false);
    check(framesShown(applet) == 0, "no frame shown while the first frame's picture loads");
    check(!clip.looping, "no sound while the first frame's picture loads");
    late.get("f1.gif").release();
    int shown = paintOnce(applet, false);
    check(shown == 0 && framesShown(applet) == 1,
          "the first frame shows once its picture is there (drew " + shown + ")");

    // Every frame of both plays, in turn: each waits for its own paint.
    List<Integer> seen = new ArrayList<Integer>();
    seen.add(shown);
    while (played.isAlive()) {
      int k = paintOnce(applet, false);
      if (k != seen.get(seen.size() - 1))
        seen.add(k);
      Thread.yield();
    }
    played.join();
    check(seen.equals(Arrays.asList(0, 1, 2, 3, 0, 1, 2, 3)), "both plays, every frame in turn: " + seen);
    check(framesShown(applet) == 2 * COLOURS.length, "frames shown: " + framesShown(applet));
    check(clip.looping, "the soundtrack plays once the first frame is on screen");
    check(clip.stopped, "the soundtrack stops when the animation ends");

    // Stopped while it waits, it ends without playing.
    NotingClip quiet = new NotingClip();
    Applet stopped = load(folder, page("<param name=\"soundtrack\" value=\"music.au\">\r\n"), quiet);
    Thread waiting = started(stopped);
    check(waiting != null && settled(waiting) == Thread.State.WAITING, "waits before its paint");
    stopped.stop();
    if (waiting != null)
      waiting.join();
    check(!quiet.looping, "a stopped applet never sounds");
  }

  // Half the applet lies under another window when it is first shown: the
  // first frame waits until the window system has shown the whole area, and
  // shows once the cover goes.
  private static void firstFrameWaitsForTheWholeWindow(File folder) throws Exception {
    Robot robot = new Robot();
    Map<String, HeldPicture> held = heldFrames();
    // Each frame stays long: nothing moves on unless the window asks.
    final Applet applet = load(folder, page("<param name=\"pause\" value=\"600000\">\r\n"), null, held);
    applet.setVisible(false);
    final Frame window = showAlone(applet, "half covered", robot);
    final Window cover = new Window(null);
    try {
      cover(cover, 100, robot);
      Thread runs = started(applet);
      check(runs != null, "start() begins the animation thread");
      if (runs == null)
        return;
      EventQueue.invokeAndWait(new Runnable() {
        public void run() {
          applet.setVisible(true);
        }
      });
      robot.waitForIdle();
      for (HeldPicture p : held.values())
        p.release();
      // Loaded, the animation waits for its first frame to be on screen.
      while (settled(runs) == Thread.State.WAITING
             && Arrays.toString(runs.getStackTrace()).contains("MediaTracker"))
        Thread.yield();
      robot.waitForIdle();
      check(framesShown(applet) == 0,
            "the first frame waits while half the applet is covered (frames shown "
                + framesShown(applet) + ")");
      cover.setVisible(false);
      for (int step = 0; step < 100 && framesShown(applet) == 0; step++)
        robot.waitForIdle();
      check(framesShown(applet) == 1, "the first frame shows once the cover goes (frames shown "
                                          + framesShown(applet) + ")");
      // Covered whole during the first play and shown again: the play starts
      // over from its first frame, on screen again.
      cover(cover, 200, robot);
      cover.setVisible(false);
      for (int step = 0; step < 100 && framesShown(applet) == 1; step++)
        robot.waitForIdle();
      check(framesShown(applet) == 2 && paintOnce(applet, false) == 0,
            "the first play starts over once the window is shown again (frames shown "
                + framesShown(applet) + ")");
      applet.stop();
      runs.join();
    } finally {
      cover.dispose();
      window.dispose();
    }
  }

  // After the first play, a paint the window system asks for over part of
  // the area draws the next frame only there: it is not on screen whole, so
  // its time has not started; a paint of the whole area shows it.
  private static void clippedPaintShowsNoFrame(File folder) throws Exception {
    Map<String, HeldPicture> held = heldFrames();
    Applet applet = load(folder, page("<param name=\"pause\" value=\"0\">\r\n"
                                      + "<param name=\"repeat\" value=\"2\">\r\n"),
                         null, held);
    Thread runs = started(applet);
    check(runs != null, "start() begins the animation thread");
    if (runs == null)
      return;
    for (HeldPicture p : held.values())
      p.release();
    paintOnce(applet, true);
    // The first play and the first frame of the second, each shown whole.
    while (framesShown(applet) < COLOURS.length + 1 && runs.isAlive()) {
      paintOnce(applet, false);
      Thread.yield();
    }
    // Painted over its left half, as the window system asks, until the
    // frame drawn there is the next one.
    int drawn;
    do {
      drawn = paintLeftHalf(applet);
      Thread.yield();
    } while (drawn != 1 && runs.isAlive());
    check(drawn == 1 && framesShown(applet) == COLOURS.length + 1,
          "a frame drawn over half the area is not shown (drew " + drawn + ", frames shown "
              + framesShown(applet) + ")");
    int whole = paintOnce(applet, false);
    check(whole == 1 && framesShown(applet) == COLOURS.length + 2,
          "the frame shows once drawn whole (drew " + whole + ", frames shown " + framesShown(applet)
              + ")");
    applet.stop();
    runs.join();
  }

  // The frame the window system's paint of the area's left half draws there.
  private static int paintLeftHalf(Applet applet) {
    BufferedImage shot = new BufferedImage(200, 100, BufferedImage.TYPE_INT_RGB);
    Graphics g = shot.getGraphics();
    g.setClip(0, 0, 100, 100);
    applet.paint(g);
    g.dispose();
    return frameIndex(shot.getRGB(50, 50) & 0xffffff);
  }

  // Shown whole, then covered before its pictures have loaded, longer than
  // the whole play: the play runs behind the cover, where its end is not on
  // screen, so it waits and plays again from its first frame once the window
  // is shown again. Covering half the area hides the play as well.
  private static void firstPlayWaitsUntilSeen(File folder, int coverWidth) throws Exception {
    Robot robot = new Robot();
    Map<String, HeldPicture> held = heldFrames();
    final Applet applet = load(folder, page("<param name=\"pause\" value=\"0\">\r\n"
                                            + "<param name=\"repeat\" value=\"1\">\r\n"),
                               null, held);
    final Frame window = showAlone(applet, "covered after shown", robot);
    final Window cover = new Window(null);
    String row = coverWidth + " of 200 pixels covered: ";
    try {
      Thread runs = started(applet);
      check(runs != null, "start() begins the animation thread");
      if (runs == null)
        return;
      cover(cover, coverWidth, robot);
      for (HeldPicture p : held.values())
        p.release();
      // Played through behind the cover, it waits to be seen; without the
      // wait it ends there.
      for (int step = 0; step < 10000 && runs.isAlive() && !waitsToBeSeen(runs); step++)
        robot.waitForIdle();
      check(runs.isAlive() && framesShown(applet) == COLOURS.length,
            row + "the first play waits once it has run unseen (frames shown " + framesShown(applet)
                + ", animation " + (runs.isAlive() ? "waiting" : "ended") + ")");
      cover.setVisible(false);
      for (int step = 0; step < 10000 && runs.isAlive(); step++)
        robot.waitForIdle();
      check(!runs.isAlive() && framesShown(applet) == 2 * COLOURS.length,
            row + "shown again, the first play runs from its start to its end (frames shown "
                + framesShown(applet) + ")");
      Point at = applet.getLocationOnScreen();
      check((robot.getPixelColor(at.x + 100, at.y + 50).getRGB() & 0xffffff) == COLOURS[3],
            row + "the last frame stays on screen");
      applet.stop();
      runs.join();
    } finally {
      cover.dispose();
      window.dispose();
    }
  }

  // Shown whole, then moved partly beyond the screen's right edge before the
  // first play ends: what lies beyond can be neither seen nor covered, so
  // the play, seen on the screen, ends there; it does not start over to wait
  // for the part nothing can show.
  private static void firstPlayEndsPartlyOffScreen(File folder) throws Exception {
    Robot robot = new Robot();
    Map<String, HeldPicture> held = heldFrames();
    final Applet applet = load(folder, page("<param name=\"pause\" value=\"0\">\r\n"
                                            + "<param name=\"repeat\" value=\"1\">\r\n"),
                               null, held);
    Rectangle screen = GraphicsEnvironment.getLocalGraphicsEnvironment().getDefaultScreenDevice()
                           .getDefaultConfiguration().getBounds();
    final Frame window = showAlone(applet, "partly off the screen", robot);
    try {
      Thread runs = started(applet);
      check(runs != null, "start() begins the animation thread");
      if (runs == null)
        return;
      // The right 80 of its 200 pixels beyond the edge.
      window.setLocation(screen.x + screen.width - 120, screen.y + 100);
      robot.waitForIdle();
      for (HeldPicture p : held.values())
        p.release();
      for (int step = 0; step < 10000 && runs.isAlive() && !waitsToBeSeen(runs); step++)
        robot.waitForIdle();
      check(!runs.isAlive() && framesShown(applet) == COLOURS.length,
            "partly off the screen: the first play ends once played (frames shown "
                + framesShown(applet) + ", animation "
                + (runs.isAlive() ? "waiting to be seen" : "ended") + ")");
      Point at = applet.getLocationOnScreen();
      check((robot.getPixelColor(at.x + 60, at.y + 50).getRGB() & 0xffffff) == COLOURS[3],
            "partly off the screen: the last frame stays on screen");
      applet.stop();
      runs.join();
    } finally {
      window.dispose();
    }
  }

  // First shown partly beyond the screen's edges (the applet 200 or 1000
  // pixels wide, on a screen 800 wide): the part beyond can never be
  // painted, so the first play starts once the part on the screen has been
  // shown, plays to its end and leaves its last frame there. Shown wholly
  // beyond the edge it waits, and starts once moved onto the screen.
  private static void firstPlayStartsPartlyOffScreen(File folder) throws Exception {
    Robot robot = new Robot();
    Rectangle screen = GraphicsEnvironment.getLocalGraphicsEnvironment().getDefaultScreenDevice()
                           .getDefaultConfiguration().getBounds();
    // Where the window is first shown, relative to the screen's top left,
    // its width, and a point of the (centred) frame that lies on the screen.
    Object[][] rows = {
        {"past the right edge", screen.width - 120, 100, 200, 60},
        {"past the left and top edges", -80, -40, 200, 100},
        {"wider than the screen", -100, 100, 1000, 500},
        {"wholly past the right edge", screen.width + 50, 100, 200, 100},
    };
    for (Object[] row : rows) {
      String name = (String) row[0] + ": ";
      int width = (Integer) row[3];
      boolean none = (Integer) row[1] >= screen.width;
      Map<String, HeldPicture> held = heldFrames();
      final Applet applet = load(folder, page("<param name=\"pause\" value=\"0\">\r\n"
                                              + "<param name=\"repeat\" value=\"1\">\r\n"),
                                 null, held);
      final Frame window = showAloneAt(applet, name, robot, screen.x + (Integer) row[1],
                                       screen.y + (Integer) row[2], width);
      try {
        Thread runs = started(applet);
        check(runs != null, "start() begins the animation thread");
        if (runs == null)
          continue;
        for (HeldPicture p : held.values())
          p.release();
        if (none) {
          // Loaded, it waits for its first frame to be on screen.
          while (settled(runs) == Thread.State.WAITING
                 && Arrays.toString(runs.getStackTrace()).contains("MediaTracker"))
            Thread.yield();
          robot.waitForIdle();
          check(runs.isAlive() && framesShown(applet) == 0,
                name + "the first play waits while no part is on the screen (frames shown "
                    + framesShown(applet) + ")");
          window.setLocation(screen.x + 100, screen.y + 100);
          robot.waitForIdle();
        }
        for (int step = 0; step < 1000 && runs.isAlive(); step++)
          robot.waitForIdle();
        check(!runs.isAlive() && framesShown(applet) == COLOURS.length,
              name + "the first play runs to its end (frames shown " + framesShown(applet)
                  + ", animation " + (runs.isAlive() ? "waiting" : "ended") + ")");
        Point at = applet.getLocationOnScreen();
        check((robot.getPixelColor(at.x + (Integer) row[4], at.y + 50).getRGB() & 0xffffff)
                  == COLOURS[3],
              name + "the last frame stays on screen");
        applet.stop();
        runs.join();
      } finally {
        window.dispose();
      }
    }
  }

  // An undecorated window at (100, 100) holding the applet alone, shown.
  private static Frame showAlone(Applet applet, String title, Robot robot) {
    return showAloneAt(applet, title, robot, 100, 100, 200);
  }

  // An undecorated window at (x, y) holding the applet alone, `width` wide, shown.
  private static Frame showAloneAt(Applet applet, String title, Robot robot, int x, int y,
                                   int width) {
    Frame window = new Frame(title);
    window.setUndecorated(true);
    window.setLayout(null);
    window.add(applet);
    applet.setBounds(0, 0, width, 100);
    window.setBounds(x, y, width, 100);
    window.setVisible(true);
    robot.waitForIdle();
    return window;
  }

  // A black window over the left `width` pixels of the applet shown alone.
  private static void cover(Window cover, int width, Robot robot) {
    cover.setBackground(Color.black);
    cover.setBounds(100, 100, width, 100);
    cover.setVisible(true);
    robot.waitForIdle();
  }

  // The animation thread asleep until a paint finds the area on screen.
  private static boolean waitsToBeSeen(Thread t) {
    Thread.State state = t.getState();
    return (state == Thread.State.WAITING || state == Thread.State.TIMED_WAITING)
        && Arrays.toString(t.getStackTrace()).contains("awaitSight");
  }

  // A class the applet needs as it starts, missing or damaged, is named
  // with its folder in words.
  private static void neededClassesNamed(File source) throws Exception {
    byte[] label = Files.readAllBytes(new File(source, "WrappingLabel.class").toPath());
    String[][] rows = {
        // what WrappingLabel.class holds ("" for no file), the words the message holds
        {"", "The class file WrappingLabel.class that the applet needs is missing from "},
        {"third", "The class file WrappingLabel.class that the applet needs, in "},
        // unreadable only to a user other than root; as root that row is left out
        {"locked", "The class file WrappingLabel.class that the applet needs, in "},
    };
    for (String[] row : rows) {
      File folder = Files.createTempDirectory("appletneeds").toFile();
      try {
        neededClassNamed(source, label, row, folder);
      } finally {
        removeTree(folder);
      }
    }
  }

  // What the test made, removed; a folder's content first.
  private static void removeTree(File file) {
    File[] inside = file.isDirectory() && !Files.isSymbolicLink(file.toPath()) ? file.listFiles() : null;
    if (inside != null)
      for (File f : inside)
        removeTree(f);
    if (!file.delete() && file.exists())
      System.err.println("cannot remove " + file);
  }

  private static void neededClassNamed(File source, byte[] label, String[] row, File folder)
      throws Exception {
    Files.copy(new File(source, "vexanim.class").toPath(), new File(folder, "vexanim.class").toPath());
    File needed = new File(folder, "WrappingLabel.class");
    if (row[0].equals("third"))
      Files.write(needed.toPath(), Arrays.copyOf(label, label.length / 3));
    if (row[0].equals("locked")) {
      Files.write(needed.toPath(), label);
      if (!needed.setReadable(false, false) || needed.canRead())
        return;
    }
    File page = new File(folder, "page.htm");
    Files.write(page.toPath(), page("").getBytes(StandardCharsets.UTF_8));
    final PageTag tag = PageTag.find(PageTag.decode(Files.readAllBytes(page.toPath())));
    final URL document = page.toURI().toURL();
    final URL base = folder.toURI().toURL();
    String message = null;
    try {
      Applet applet = AppletRunner.createApplet(folder, "vexanim", new AppletRunner.StubFactory() {
        public java.applet.AppletStub stubFor(Applet made) {
          return new RunnerStub(document, base, tag, new RunnerContext(made), new Frame("test"));
        }
      });
      AppletRunner.initApplet(applet);
    } catch (IllegalArgumentException e) {
      message = e.getMessage();
    }
    String cause = row[0].length() == 0 ? "missing" : row[0].equals("third") ? "damaged" : "unreadable";
    check(message != null && message.startsWith(row[1] + folder.getPath())
              && (row[0].length() == 0 ? message.endsWith(folder.getPath())
                  : row[0].equals("third") ? message.contains(", is damaged: ") && !message.contains("java.lang")
                                           : message.endsWith(", cannot be read")),
          "needed class (" + cause + "): " + message);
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
    try {
      runAll(args, folder);
    } finally {
      removeTree(folder);
    }
    if (failures > 0) {
      System.err.println(failures + " failure(s)");
      System.exit(1);
    }
    System.out.println("applet runs: all passed");
    System.exit(0);
  }

  private static void runAll(String[] args, File folder) throws Exception {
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

    clockStartsOnScreen(folder);
    clippedPaintShowsNoFrame(folder);
    firstFrameWaitsForTheWholeWindow(folder);
    for (int coverWidth : new int[] {200, 100})
      firstPlayWaitsUntilSeen(folder, coverWidth);
    firstPlayEndsPartlyOffScreen(folder);
    firstPlayStartsPartlyOffScreen(folder);
    neededClassesNamed(new File(args[0]));

    String bad = "<applet code=vexanim width=200 height=100>"
        + "<param name=imagelist value=\"f1.gif,missing.gif\"><param name=move value=\"x\">"
        + "<param name=pause value=\"fast\"><param name=bg value=\"#ZZZ\">"
        + "<param name=fontsize value=\"big\"><param name=repeat value=\"-\">"
        + "<param name=soundtrack value=\"nosuch.au\"></applet>";
    Applet broken = load(folder, bad, null);
    Thread brokenRuns = started(broken);
    // The pictures' messages come once loading has ended, before the first frame shows.
    if (brokenRuns != null)
      paintUntilShown(broken, 1, brokenRuns);
    check(brokenRuns != null && framesShown(broken) == 1, "the frame that loads is shown");
    String all = String.join("\n", messages(broken));
    for (String want : new String[] {"missing.gif", "move", "pause", "bg", "fontsize", "repeat"})
      check(all.contains(want), "message about " + want + " in:\n" + all);
    BufferedImage shot = new BufferedImage(200, 100, BufferedImage.TYPE_INT_RGB);
    broken.stop();

    Applet empty = load(folder, "<applet code=vexanim></applet>", null);
    check(String.join("\n", messages(empty)).contains("No frames"), "no frames said");
    empty.start();
    empty.paint(shot.getGraphics());
    empty.stop();

    // Frames named with "#", "?", blanks and "%": the files of those names
    // beside the page are shown and nothing is said. The page with "%" comes
    // last: an escape that is none once stopped the loading for good.
    String[] odd = {"a #1.gif", "b ?.gif", "c d.gif", "e 50%.gif"};
    for (int i = 0; i < odd.length; i++)
      Files.copy(new File(folder, "f" + (i + 1) + ".gif").toPath(), new File(folder, odd[i]).toPath(),
                 StandardCopyOption.REPLACE_EXISTING);
    for (String list : new String[] {odd[0] + "," + odd[1] + "," + odd[2], odd[3]}) {
      Applet named = load(folder, "<applet code=vexanim width=200 height=100>"
                                      + "<param name=imagelist value=\"" + list + "\"></applet>", null);
      Thread namedRuns = started(named);
      if (namedRuns != null)
        paintUntilShown(named, 1, namedRuns);
      check(messages(named).length == 0,
            "frames " + list + " load: " + String.join("; ", messages(named)));
      check(framesShown(named) == 1, "the first of " + list + " is shown");
      named.stop();
    }
  }
}
