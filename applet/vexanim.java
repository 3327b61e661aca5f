import java.applet.Applet;
import java.applet.AudioClip;
import java.awt.Color;
import java.awt.Component;
import java.awt.Dimension;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Frame;
import java.awt.Graphics;
import java.awt.Image;
import java.awt.MediaTracker;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.Toolkit;
import java.awt.event.ComponentEvent;
import java.awt.event.ComponentListener;
import java.awt.event.WindowEvent;
import java.awt.event.WindowStateListener;
import java.awt.geom.Area;
import java.awt.image.BufferedImage;
import java.io.File;
import java.net.URL;
import java.util.ArrayList;
import java.util.List;

/**
 * The animation applet the animator writes its tag for. It shows the frames of
 * an image list one after the other, optionally moving across its area, with a
 * caption per frame.
 *
 * Parameters (every one may be missing or empty; a missing one takes the
 * default given here, a bad one also shows a short message in the area):
 * imagelist   - frame image files, separated by ","; resolved against the page.
 * captionlist - one caption per frame, separated by "|"; an empty entry shows none.
 * fontname    - caption font: Helvetica shows as SansSerif, TimesRoman as Serif,
 *               Courier as Monospaced, DialogInput as DialogInput, any other
 *               name as Dialog.
 * fontsize    - caption size in points; 0 (or missing) means the default, 12.
 * fontstyle   - caption style as an index: 0 plain, 1 bold, 2 italic, 3 bold italic.
 * move        - "X,Y": signed steps in pixels per frame; X above 0 moves right,
 *               below 0 left; Y above 0 moves down, below 0 up; "0,0" stands still.
 * pause       - milliseconds between frames (default 500); below one display
 *               frame (MIN_FRAME_MS) it is one display frame, so 0 means as
 *               fast as the screen shows.
 * enddelay    - milliseconds to wait after the last frame before starting again (default 0).
 * bounce      - "true": a moving frame bounces back at the edge; anything else: it
 *               disappears over the edge and comes back in at the opposite side.
 * repeat      - how many times the frames play; missing or empty: endless;
 *               0 plays them once, like 1; then the last frame stays and
 *               the soundtrack stops.
 * bg          - background colour "#RRGGBB" (the "#" may be left out).
 * background  - image file name, tiled over the whole area behind the frames.
 * soundtrack  - sound file name (.au), played in a loop while the applet runs.
 * Each frame's time begins when the frame is on screen: drawn whole, by a
 * paint that reaches the screen (the window system's first paint of the
 * applet has come, so its window is viewable). The images load while the
 * applet shows; the animation and its soundtrack begin with the first frame
 * on screen, and no frame of a play is left out however late a paint comes.
 * The first play counts as seen only if its end is on screen: a window
 * covered or minimised meanwhile (the window system says nothing until it is
 * shown again) plays it again from its start once it is shown whole.
 * background and soundtrack are bare file names resolved against the page, as the
 * frames are, whatever form the image list is written in.
 */
public class vexanim extends Applet implements Runnable, WindowStateListener, ComponentListener {
  private static final long serialVersionUID = 1L;

  static final int DEFAULT_PAUSE = 500;
  static final int DEFAULT_FONT_SIZE = 12;
  /** The shortest time a frame stays: about one frame of a display. */
  static final int MIN_FRAME_MS = 10;

  // Added by init and by the end of loading, read by paint: under frameLock.
  private final List<String> messages = new ArrayList<String>();
  private Image[] frames = new Image[0];
  private String[] captions = new String[0];
  private Image backgroundImage;
  private AudioClip sound;
  private Color background = Color.white;
  private Font captionFont;
  private int pause = DEFAULT_PAUSE;
  private int endDelay = 0;
  private boolean bounce = false;
  private int plays = -1;
  // The frame shown and where: written by the animation thread, read by
  // paint on the event thread, always under this lock.
  private final Object frameLock = new Object();
  private int[] step = {0, 0};
  private int current = 0;
  private int x;
  private int y;
  // The images load in the background; until every one has loaded or
  // failed, no frame counts as shown.
  private MediaTracker tracker;
  private List<String> trackedNames = new ArrayList<String>();
  private List<String> trackedCaptions = new ArrayList<String>();
  private String backgroundName = "";
  private boolean loaded = false;
  // What the window system has asked to be painted since the window was
  // (re)shown: the first play starts only once that holds every part of the
  // area on the screen (parts beyond its edges are never painted). A
  // repaint asked for by the program may come before, into a window not yet
  // viewable or partly covered, and is never taken as shown.
  private Area exposedArea = new Area();
  private boolean shownWhole = false;
  // During the first play, a paint the window system asks for again means
  // the window was covered or minimised: the first play starts over once the
  // window is whole again, so it is seen from its start.
  private boolean firstPlayOver = false;
  private boolean restarted = false;
  // The first play ended where it could not be seen: nothing counts as shown
  // until a paint the window system asks for finds the area on screen.
  private boolean hidden = false;
  // Whether the screen can be read back to tell what is on it: once a paint
  // the window system asked for (so on screen) reads back as drawn. Until
  // then, and where it never does (a screen of few colours, a display that
  // cannot be read), only a minimised window counts as unseen.
  private volatile Robot reader;
  private boolean readerTried = false;
  // Read back again at the next few paints after one that did not match:
  // a window manager may still be placing the window.
  private int lookAgain = 0;
  private volatile boolean faithful = false;
  private volatile boolean iconified = false;
  private Frame window;
  // The animation thread asks whether the end of the first play is on
  // screen; the next paint reads it back and answers.
  private boolean endAsked = false;
  private boolean endSeen = false;
  private int startX;
  private int startY;
  // On the event thread: a paint that update() runs, asked for by the program.
  private boolean updating = false;
  // Each frame the animation asks for gets the next number; a paint that
  // puts it on screen whole records the number and the moment, and the
  // frame's time runs from then.
  private long wanted = 0;
  private long shownNumber = -1;
  private long shownAt;
  private int framesShown = 0;
  private volatile Thread runner;
  private WrappingLabel label;
  private Image buffer;

  // --- Parameter parsing: pure, so it is tested without a display. ---

  /** The entries of a list value; empty or missing gives none, empty entries stay. */
  static String[] splitList(String value, char separator) {
    if (value == null || value.length() == 0)
      return new String[0];
    List<String> parts = new ArrayList<String>();
    int start = 0;
    for (int i = 0; i <= value.length(); i++) {
      if (i == value.length() || value.charAt(i) == separator) {
        parts.add(value.substring(start, i));
        start = i + 1;
      }
    }
    return parts.toArray(new String[parts.size()]);
  }

  /** A whole decimal number, or null for a value that is no number. */
  static Integer parseNumber(String value) {
    if (value == null)
      return null;
    String s = value.trim();
    if (s.startsWith("+"))
      s = s.substring(1);
    if (s.length() == 0 || s.length() > 11)
      return null;
    try {
      return Integer.valueOf(s);
    } catch (NumberFormatException e) {
      return null;
    }
  }

  /** "X,Y" as two signed steps, or null when it is not two numbers. */
  static int[] parseMove(String value) {
    if (value == null)
      return null;
    int comma = value.indexOf(',');
    if (comma < 0)
      return null;
    Integer dx = parseNumber(value.substring(0, comma));
    Integer dy = parseNumber(value.substring(comma + 1));
    if (dx == null || dy == null)
      return null;
    return new int[] {dx.intValue(), dy.intValue()};
  }

  /** "#RRGGBB" or "RRGGBB" as a colour, or null. */
  static Color parseColour(String value) {
    if (value == null)
      return null;
    String s = value.trim();
    if (s.startsWith("#"))
      s = s.substring(1);
    if (s.length() != 6)
      return null;
    for (int i = 0; i < 6; i++) {
      if (Character.digit(s.charAt(i), 16) < 0)
        return null;
    }
    return new Color(Integer.parseInt(s, 16));
  }

  /** The Java logical font for a legacy font name. */
  static String logicalFontName(String legacy) {
    if (legacy == null)
      return "Dialog";
    String s = legacy.trim();
    if (s.equalsIgnoreCase("Helvetica"))
      return "SansSerif";
    if (s.equalsIgnoreCase("TimesRoman"))
      return "Serif";
    if (s.equalsIgnoreCase("Courier"))
      return "Monospaced";
    if (s.equalsIgnoreCase("DialogInput"))
      return "DialogInput";
    return "Dialog";
  }

  /** The font style for an index 0-3; anything else is plain. */
  static int fontStyle(int index) {
    if (index == 1)
      return Font.BOLD;
    if (index == 2)
      return Font.ITALIC;
    if (index == 3)
      return Font.BOLD | Font.ITALIC;
    return Font.PLAIN;
  }

  /** How many times the frames play: -1 endless, else at least 1. */
  static int playCount(Integer repeat) {
    if (repeat == null)
      return -1;
    return Math.max(1, repeat.intValue());
  }

  /**
   * The frame sequence. Frame `frame` of `count` has just been shown, with
   * `played` full plays of the frames behind it; `plays` is the play count
   * (-1 endless). The answer is {the frame that follows, or -1 when the
   * animation ends with this one; the plays done then; how many milliseconds
   * the frame stays}. A frame stays `pause` ms, at least MIN_FRAME_MS; the
   * last frame of a play that is followed by another play stays `endDelay`
   * ms longer.
   */
  static long[] nextStep(int frame, int played, int count, int plays, int pause, int endDelay) {
    long stay = Math.max(MIN_FRAME_MS, pause);
    if (count <= 0)
      return new long[] {-1, played, 0};
    if (frame + 1 < count)
      return new long[] {frame + 1, played, stay};
    int done = played + 1;
    if (plays > 0 && done >= plays)
      return new long[] {-1, done, stay};
    return new long[] {0, done, stay + Math.max(0, endDelay)};
  }

  /**
   * One step of a moving frame along one axis: the new position and step.
   * With bounce the step turns at the edges; without, a frame that has left
   * the area comes back in at the other side.
   */
  static int[] advance(int position, int delta, int size, int area, boolean bounce) {
    int next = position + delta;
    if (delta == 0)
      return new int[] {position, delta};
    if (bounce) {
      if (next < 0 || next + size > area) {
        // Stop at the edge and turn; a frame larger than the area keeps to its left or top.
        delta = -delta;
        next = Math.max(0, Math.min(area - size, next));
      }
    } else if (delta > 0 && next > area) {
      next = -size;
    } else if (delta < 0 && next + size < 0) {
      next = area;
    }
    return new int[] {next, delta};
  }

  // --- The applet. ---

  private String param(String name) {
    String v = getParameter(name);
    return v == null ? "" : v;
  }

  private int numberParam(String name, int fallback) {
    String v = param(name);
    if (v.length() == 0)
      return fallback;
    Integer n = parseNumber(v);
    if (n == null) {
      messages.add(name + ": \"" + v + "\" is not a number");
      return fallback;
    }
    return n.intValue();
  }

  public void init() {
    try {
      readParameters();
    } catch (RuntimeException e) {
      messages.add("Cannot start: " + e);
    }
  }

  private void readParameters() {
    setLayout(null);
    Color bg = parseColour(param("bg"));
    if (param("bg").length() > 0 && bg == null)
      messages.add("bg: \"" + param("bg") + "\" is not a colour");
    if (bg != null)
      background = bg;
    setBackground(background);

    String move = param("move");
    if (move.length() > 0) {
      int[] m = parseMove(move);
      if (m == null)
        messages.add("move: \"" + move + "\" is not X,Y");
      else
        step = m;
    }
    pause = Math.max(0, numberParam("pause", DEFAULT_PAUSE));
    endDelay = Math.max(0, numberParam("enddelay", 0));
    bounce = param("bounce").trim().equalsIgnoreCase("true");
    String repeat = param("repeat");
    if (repeat.length() > 0 && parseNumber(repeat) == null)
      messages.add("repeat: \"" + repeat + "\" is not a number");
    plays = playCount(repeat.length() == 0 ? null : parseNumber(repeat));

    int size = numberParam("fontsize", DEFAULT_FONT_SIZE);
    if (size <= 0)
      size = DEFAULT_FONT_SIZE;
    int style = numberParam("fontstyle", 0);
    captionFont = new Font(logicalFontName(param("fontname")), fontStyle(style), size);
    captions = splitList(param("captionlist"), '|');

    // Drawn into the frame buffer, not added as a child: a child would
    // repaint apart from the buffer and flicker.
    label = new WrappingLabel();
    label.setFont(captionFont);

    List<Image> images = new ArrayList<Image>();
    tracker = new MediaTracker(this);
    String[] names = splitList(param("imagelist"), ',');
    for (int i = 0; i < names.length; i++) {
      String name = names[i].trim();
      if (name.length() == 0)
        continue;
      Image image = loadImage(name);
      if (image == null)
        continue;
      tracker.addImage(image, images.size());
      images.add(image);
      trackedCaptions.add(i < captions.length ? captions[i] : "");
      trackedNames.add(name);
    }
    if (names.length == 0)
      messages.add("No frames: the imagelist parameter is empty");
    backgroundName = param("background").trim();
    if (backgroundName.length() > 0) {
      backgroundImage = loadImage(backgroundName);
      if (backgroundImage != null)
        tracker.addImage(backgroundImage, images.size());
    }
    // Loading starts now and goes on while the applet shows; the window is
    // not held back for it.
    frames = images.toArray(new Image[images.size()]);
    tracker.checkAll(true);

    String track = param("soundtrack").trim();
    if (track.length() > 0) {
      URL url = resolve(track);
      sound = url == null ? null : getAudioClip(url);
      if (sound == null)
        messages.add("Cannot play sound " + track);
    }
  }

  private URL resolve(String name) {
    URL base = getDocumentBase();
    try {
      // On a page read from disk a name that is not a URL of its own is a
      // file's name as it stands, as the animator writes it: "#", "?", "%"
      // and blanks are letters of it, not a fragment, a query or an escape
      // (a "%" without two hex digits after it would even stop the loading).
      if (base != null && "file".equalsIgnoreCase(base.getProtocol()) && !isUrl(name)) {
        File file = new File(name);
        if (!file.isAbsolute())
          file = new File(new File(base.toURI()).getParentFile(), name);
        return file.toURI().toURL();
      }
      return new URL(base, name);
    } catch (java.net.MalformedURLException e) {
      return null;
    } catch (java.net.URISyntaxException e) {
      return null;
    } catch (IllegalArgumentException e) {
      return null;
    }
  }

  /** Whether name is a URL with a scheme this runtime knows ("file:", "http:"). */
  private static boolean isUrl(String name) {
    try {
      new URL(name);
      return true;
    } catch (java.net.MalformedURLException e) {
      return false;
    }
  }

  private Image loadImage(String name) {
    URL url = resolve(name);
    Image image = url == null ? null : getImage(url);
    if (image == null)
      messages.add("Cannot load image " + name);
    return image;
  }

  /**
   * Ends the loading once every image has loaded or failed: the frames that
   * failed leave the animation (each named in a message), the rest keep
   * their captions, and the first frame is placed. Under frameLock; true
   * once loading has ended.
   */
  private boolean loadEnded() {
    if (loaded)
      return true;
    if (tracker == null || (tracker.statusAll(false) & MediaTracker.LOADING) != 0)
      return false;
    List<Image> good = new ArrayList<Image>();
    List<String> goodCaptions = new ArrayList<String>();
    int failed = MediaTracker.ERRORED | MediaTracker.ABORTED;
    for (int i = 0; i < frames.length; i++) {
      if ((tracker.statusID(i, false) & failed) != 0) {
        messages.add("Cannot load image " + trackedNames.get(i));
      } else {
        good.add(frames[i]);
        goodCaptions.add(trackedCaptions.get(i));
      }
    }
    if (backgroundImage != null && (tracker.statusID(frames.length, false) & failed) != 0) {
      messages.add("Cannot load background " + backgroundName);
      backgroundImage = null;
    }
    frames = good.toArray(new Image[good.size()]);
    captions = goodCaptions.toArray(new String[goodCaptions.size()]);
    current = 0;
    if (frames.length > 0) {
      Dimension area = getSize();
      x = (area.width - Math.max(0, frames[0].getWidth(this))) / 2;
      y = (area.height - Math.max(0, frames[0].getHeight(this))) / 2;
      startX = x;
      startY = y;
    }
    loaded = true;
    return true;
  }

  public void start() {
    if (frames.length == 0 && sound != null)
      sound.loop();
    if (frames.length > 0 && runner == null) {
      // Started again: the animation begins again with its first frame,
      // whose time starts when it is on screen again.
      synchronized (frameLock) {
        if (loaded) {
          current = 0;
          wanted++;
        }
      }
      runner = new Thread(this, "vexanim");
      runner.start();
    }
  }

  public void stop() {
    Thread was = runner;
    runner = null;
    if (was != null)
      was.interrupt();
    synchronized (frameLock) {
      frameLock.notifyAll();
    }
    if (sound != null)
      sound.stop();
  }

  /** How many frames have been on screen (each frame of each play once): for the runner and tests. */
  public int getFramesShown() {
    synchronized (frameLock) {
      return framesShown;
    }
  }

  public void run() {
    Thread me = Thread.currentThread();
    try {
      tracker.waitForAll();
    } catch (InterruptedException e) {
      return;
    }
    synchronized (frameLock) {
      loadEnded();
    }
    if (runner != me)
      return;
    if (frames.length == 0) {
      // Nothing could be loaded: the messages say why, the sound still plays.
      if (sound != null)
        sound.loop();
      repaint();
      return;
    }
    repaint();
    int frame = 0;
    int played = 0;
    boolean first = true;
    while (runner == me) {
      long from;
      synchronized (frameLock) {
        while (shownNumber != wanted && runner == me) {
          try {
            frameLock.wait();
          } catch (InterruptedException e) {
            runner = null;
          }
        }
        from = shownAt;
        if (restarted) {
          restarted = false;
          frame = 0;
          played = 0;
        }
      }
      if (runner != me)
        return;
      if (first && sound != null)
        sound.loop();
      first = false;
      long[] next = nextStep(frame, played, frames.length, plays, pause, endDelay);
      sleepUntil(from + next[2] * 1000000L);
      boolean endsFirstPlay = !firstPlayOver && (next[0] < 0 || next[1] > played);
      boolean unseen = endsFirstPlay && runner == me && !endOnScreen(me);
      synchronized (frameLock) {
        // Started over meanwhile: its first frame is already asked for.
        if (restarted)
          continue;
        if (unseen) {
          // Played behind a cover or while minimised: it starts over, and
          // waits until the window is shown again.
          hidden = true;
          restartFirstPlay();
          repaint(); // what still shows of the area shows the first frame
          awaitSight(me);
          continue;
        }
        if (next[0] < 0) {
          firstPlayOver = true;
          break;
        }
        frame = (int) next[0];
        played = (int) next[1];
        if (played > 0)
          firstPlayOver = true;
        current = frame;
        moveFrame();
        wanted++;
      }
      repaint();
    }
    // Played to the end (not stopped by the page): the last frame stays,
    // the soundtrack ends with the animation.
    if (runner == me) {
      runner = null;
      if (sound != null)
        sound.stop();
    }
  }

  // Under frameLock: until a paint finds the area on screen again.
  private void awaitSight(Thread me) {
    while (hidden && runner == me) {
      try {
        // A window shown again says so by a paint, except under a
        // compositor: it is read back now and then as well.
        frameLock.wait(250);
      } catch (InterruptedException e) {
        runner = null;
      }
      if (hidden && runner == me)
        repaint();
    }
  }

  private void sleepUntil(long nanoTime) {
    long ms = (nanoTime - System.nanoTime() + 999999L) / 1000000L;
    if (ms <= 0)
      return;
    try {
      Thread.sleep(ms);
    } catch (InterruptedException e) {
      runner = null;
    }
  }

  // Under frameLock, once loaded.
  private void moveFrame() {
    Image image = frames[current];
    int w = Math.max(0, image.getWidth(this));
    int h = Math.max(0, image.getHeight(this));
    Dimension area = getSize();
    int[] nx = advance(x, step[0], w, area.width, bounce);
    int[] ny = advance(y, step[1], h, area.height, bounce);
    x = nx[0];
    step[0] = nx[1];
    y = ny[0];
    step[1] = ny[1];
  }

  public void update(Graphics g) {
    updating = true;
    try {
      paint(g);
    } finally {
      updating = false;
    }
  }

  public void paint(Graphics screen) {
    Dimension area = getSize();
    if (area.width <= 0 || area.height <= 0)
      return;
    if (buffer == null || buffer.getWidth(this) != area.width
        || buffer.getHeight(this) != area.height)
      buffer = createImage(area.width, area.height);
    Graphics g = buffer == null ? screen : buffer.getGraphics();
    g.setColor(background);
    g.fillRect(0, 0, area.width, area.height);
    Image frame = null;
    String caption = "";
    int fx;
    int fy;
    long number;
    String[] notes;
    synchronized (frameLock) {
      if (loadEnded() && current < frames.length) {
        frame = frames[current];
        caption = current < captions.length ? captions[current] : "";
      }
      fx = x;
      fy = y;
      number = wanted;
      notes = messages.toArray(new String[messages.size()]);
    }
    if (backgroundImage != null)
      tile(g, backgroundImage, area);
    // drawImage answers true only for an image drawn whole.
    boolean whole = frame != null && g.drawImage(frame, fx, fy, this);
    if (frame != null) {
      label.setText(caption);
      label.paintAt(g, area.width, area.height);
    }
    paintMessages(g, notes);
    if (g != screen) {
      g.dispose();
      screen.drawImage(buffer, 0, 0, this);
    }
    // Without this the drawing waits in the X client's queue, and frames
    // reach the screen late or are overtaken by the next one.
    Toolkit.getDefaultToolkit().sync();
    // Whole on screen only where the clip let the whole frame through.
    Rectangle clip = screen.getClipBounds();
    Rectangle visible = frame == null ? new Rectangle()
        : new Rectangle(fx, fy, frame.getWidth(this), frame.getHeight(this))
              .intersection(new Rectangle(0, 0, area.width, area.height));
    boolean covered = clip == null || visible.isEmpty() || clip.contains(visible);
    Rectangle all = new Rectangle(0, 0, area.width, area.height);
    Rectangle showable = updating ? null : onScreenPart(all);
    boolean lookingAgain = false;
    if (!faithful && (!updating || lookAgain > 0)) {
      lookAgain = updating ? lookAgain - 1 : 3;
      lookingAgain = !trustScreen(clip == null ? all : clip.intersection(all)) && lookAgain > 0;
    }
    // Read back while the first play waits to be seen, and at the window
    // system's paints while it may yet be hidden: one that finds the area on
    // screen ends the wait.
    boolean probed = firstPlayPending(!updating);
    boolean onScreen = probed && isOnScreen();
    boolean again = lookingAgain;
    synchronized (frameLock) {
      if (endAsked && probed) {
        endSeen = onScreen;
        endAsked = false;
        frameLock.notifyAll();
      }
      if (hidden && onScreen) {
        // Shown again after the first play ran unseen: it starts now.
        hidden = false;
        number = -1;
        frameLock.notifyAll();
      } else if (!updating && shownWhole && !firstPlayOver && framesShown > 0 && runner != null
                 && loadEnded()) {
        // Shown before and painted again at the window system's request:
        // what was on screen was hidden. The first play starts over, now
        // that the window is whole again.
        restartFirstPlay();
        number = -1; // this paint drew the frame before
      }
      if (!updating) {
        exposedArea.add(new Area(clip == null ? all : clip.intersection(all)));
        shownWhole = shownWhole || (!showable.isEmpty() && exposedArea.contains(showable));
      }
      if (number < 0)
        again = true;
      if (!hidden && shownWhole && whole && number == wanted && shownNumber != wanted) {
        if (covered) {
          shownNumber = wanted;
          shownAt = System.nanoTime();
          framesShown++;
          frameLock.notifyAll();
        } else {
          again = true;
        }
      }
    }
    if (again)
      repaint();
  }

  // Under frameLock: the first play from its first frame, asked for anew.
  private void restartFirstPlay() {
    current = 0;
    x = startX;
    y = startY;
    wanted++;
    restarted = true;
    frameLock.notifyAll();
  }

  private boolean firstPlayPending(boolean bySystem) {
    synchronized (frameLock) {
      return hidden || endAsked || (bySystem && !firstPlayOver);
    }
  }

  /**
   * Whether the area is on screen as last drawn: not when minimised, else
   * read back at a few points where the screen is known to read back
   * faithfully; where it is not, true: the play goes on as the paints say.
   * On the event thread.
   */
  private boolean isOnScreen() {
    if (iconified)
      return false;
    Robot screen = reader;
    if (screen == null || !faithful || !(buffer instanceof BufferedImage))
      return true;
    Point at;
    try {
      at = getLocationOnScreen();
    } catch (java.awt.IllegalComponentStateException e) {
      return false; // not on screen at all
    }
    Dimension area = getSize();
    return matches(screen, (BufferedImage) buffer, at, new Rectangle(0, 0, area.width, area.height),
                   screenBounds());
  }

  // The points of part that the screen at `at` shows as image holds them.
  // Points beyond the screen's edge (a window partly off the screen) are
  // not looked at: nothing can cover them, and they never read back; none
  // on the screen, nothing is seen.
  private static boolean matches(Robot screen, BufferedImage image, Point at, Rectangle part,
                                 Rectangle bounds) {
    boolean looked = false;
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        int px = part.x + part.width * (2 * i + 1) / 6;
        int py = part.y + part.height * (2 * j + 1) / 6;
        if (px >= image.getWidth() || py >= image.getHeight())
          continue;
        if (bounds != null && !bounds.contains(at.x + px, at.y + py))
          continue;
        looked = true;
        int want = image.getRGB(px, py);
        int got = screen.getPixelColor(at.x + px, at.y + py).getRGB();
        for (int shift = 0; shift < 24; shift += 8) {
          if (Math.abs(((want >> shift) & 0xff) - ((got >> shift) & 0xff)) > 12)
            return false;
        }
      }
    }
    return looked;
  }

  // The part of all that lies on the screen, in the area's coordinates;
  // empty when none does. Not on a screen (painted outside any window), all.
  private Rectangle onScreenPart(Rectangle all) {
    Rectangle bounds = screenBounds();
    if (bounds == null || !isShowing())
      return all;
    Point at;
    try {
      at = getLocationOnScreen();
    } catch (java.awt.IllegalComponentStateException e) {
      return all;
    }
    Rectangle part =
        new Rectangle(bounds.x - at.x, bounds.y - at.y, bounds.width, bounds.height).intersection(all);
    return part.isEmpty() ? new Rectangle() : part;
  }

  // The screen the applet is on, in the coordinates of getLocationOnScreen.
  private Rectangle screenBounds() {
    java.awt.GraphicsConfiguration config = getGraphicsConfiguration();
    return config == null ? null : config.getBounds();
  }

  // A paint the window system asked for is on screen where it was drawn
  // (unless the window went or moved meanwhile): read back as drawn there,
  // the screen can tell later whether a play was seen.
  private boolean trustScreen(Rectangle exposed) {
    if (!(buffer instanceof BufferedImage) || iconified || exposed.isEmpty())
      return false;
    try {
      if (!readerTried) {
        readerTried = true;
        reader = new Robot(getGraphicsConfiguration().getDevice());
      }
      Robot screen = reader;
      if (screen == null)
        return false;
      faithful = matches(screen, (BufferedImage) buffer, getLocationOnScreen(), exposed,
                         screenBounds());
      return faithful;
    } catch (Exception e) {
      reader = null; // no reading back here
      lookAgain = 0;
      return false;
    }
  }

  public void addNotify() {
    super.addNotify();
    Component top = this;
    while (top != null && !(top instanceof Frame))
      top = top.getParent();
    if (top != null) {
      window = (Frame) top;
      iconified = (window.getExtendedState() & Frame.ICONIFIED) != 0;
      window.addWindowStateListener(this);
      window.addComponentListener(this);
    }
  }

  public void removeNotify() {
    if (window != null) {
      window.removeWindowStateListener(this);
      window.removeComponentListener(this);
    }
    window = null;
    super.removeNotify();
  }

  /** Placed by the window manager: read back again where the window is now. */
  public void componentMoved(ComponentEvent e) {
    if (!faithful && reader != null) {
      lookAgain = 3;
      repaint();
    }
  }

  public void componentResized(ComponentEvent e) {}

  public void componentShown(ComponentEvent e) {}

  public void componentHidden(ComponentEvent e) {}

  /** Minimised or shown again, as the window manager tells. */
  public void windowStateChanged(WindowEvent e) {
    iconified = (e.getNewState() & Frame.ICONIFIED) != 0;
  }

  /**
   * Whether the end of the first play is on screen, asked from the animation
   * thread of a paint that reads it back; a second look a moment later, so a
   * screen that shows a drawing a little late is not taken as covered.
   */
  private boolean endOnScreen(Thread me) {
    if (iconified)
      return false;
    if (reader == null || !faithful)
      return true;
    for (int look = 0; look < 2; look++) {
      if (!isShowing())
        return false;
      synchronized (frameLock) {
        endAsked = true;
        repaint();
        while (endAsked && runner == me) {
          try {
            frameLock.wait();
          } catch (InterruptedException e) {
            runner = null;
          }
        }
        if (runner != me || endSeen)
          return true;
      }
      if (look == 0)
        sleepUntil(System.nanoTime() + 100L * 1000000L);
    }
    return false;
  }

  private void tile(Graphics g, Image image, Dimension area) {
    int w = image.getWidth(this);
    int h = image.getHeight(this);
    if (w <= 0 || h <= 0)
      return;
    for (int ty = 0; ty < area.height; ty += h)
      for (int tx = 0; tx < area.width; tx += w)
        g.drawImage(image, tx, ty, this);
  }

  private void paintMessages(Graphics g, String[] messages) {
    if (messages.length == 0)
      return;
    g.setFont(new Font("Dialog", Font.PLAIN, 12));
    FontMetrics fm = g.getFontMetrics();
    int line = fm.getHeight();
    int top = 2;
    for (int i = 0; i < messages.length; i++) {
      String m = messages[i];
      g.setColor(Color.white);
      g.fillRect(2, top, fm.stringWidth(m) + 6, line);
      g.setColor(Color.red.darker());
      g.drawString(m, 5, top + fm.getAscent());
      top += line + 1;
    }
  }

  /** The messages shown in the area, for the runner and tests. */
  public String[] getMessages() {
    synchronized (frameLock) {
      return messages.toArray(new String[messages.size()]);
    }
  }

  public String getAppletInfo() {
    return "vexanim: frame animation";
  }
}
