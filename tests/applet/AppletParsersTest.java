import appletrunner.AppletRunner;
import appletrunner.PageTag;
import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.Files;
import java.util.Arrays;

/**
 * The applet's parameter parsers and the runner's page reading, run in a
 * headless JVM (the applet itself cannot be made there).
 */
public final class AppletParsersTest {
  private static int failures = 0;

  private static void check(boolean ok, String what) {
    if (!ok) {
      failures++;
      System.err.println("FAIL: " + what);
    }
  }

  private static void same(Object actual, Object expected, String what) {
    boolean ok = expected == null ? actual == null
        : (expected instanceof Object[] ? Arrays.equals((Object[]) expected, (Object[]) actual)
                                         : expected.equals(actual));
    if (!ok)
      check(false, what + ": got " + show(actual) + ", expected " + show(expected));
  }

  private static String show(Object o) {
    return o instanceof Object[] ? Arrays.toString((Object[]) o) : String.valueOf(o);
  }

  private static String moveText(int[] m) {
    return m == null ? null : m[0] + "," + m[1];
  }

  public static void main(String[] args) throws Exception {
    // Lists keep empty entries, so captions stay matched to frames by position.
    same(vexanim.splitList("|hello|", '|'), new String[] {"", "hello", ""}, "captions");
    same(vexanim.splitList("a.gif,b.gif", ','), new String[] {"a.gif", "b.gif"}, "images");
    same(vexanim.splitList("", ','), new String[0], "empty list");
    same(vexanim.splitList(null, ','), new String[0], "missing list");

    // Numbers: signed, blanks around allowed, anything else refused.
    same(vexanim.parseNumber(" 500 "), Integer.valueOf(500), "number");
    same(vexanim.parseNumber("-3"), Integer.valueOf(-3), "negative");
    same(vexanim.parseNumber("+7"), Integer.valueOf(7), "plus sign");
    same(vexanim.parseNumber("5ms"), null, "trailing text");
    same(vexanim.parseNumber(""), null, "empty number");
    same(vexanim.parseNumber("99999999999"), null, "too large");
    same(vexanim.parseNumber(null), null, "missing number");

    // move: signed X,Y steps.
    same(moveText(vexanim.parseMove("-3,0")), "-3,0", "move right to left");
    same(moveText(vexanim.parseMove("2, -4")), "2,-4", "move blank");
    same(moveText(vexanim.parseMove("3")), null, "move one number");
    same(moveText(vexanim.parseMove("a,b")), null, "move letters");
    same(moveText(vexanim.parseMove(",")), null, "move empty parts");

    // bg with or without "#".
    same(vexanim.parseColour("#FF8000"), new Color(0xFF, 0x80, 0x00), "colour");
    same(vexanim.parseColour("00ff00"), new Color(0, 255, 0), "colour without #");
    same(vexanim.parseColour("#GG0000"), null, "colour not hex");
    same(vexanim.parseColour("#FFF"), null, "colour short");
    same(vexanim.parseColour(null), null, "colour missing");

    // Legacy font names.
    same(vexanim.logicalFontName("Helvetica"), "SansSerif", "Helvetica");
    same(vexanim.logicalFontName("timesroman"), "Serif", "TimesRoman any case");
    same(vexanim.logicalFontName("Courier"), "Monospaced", "Courier");
    same(vexanim.logicalFontName("DialogInput"), "DialogInput", "DialogInput");
    same(vexanim.logicalFontName("Dialog"), "Dialog", "Dialog");
    same(vexanim.logicalFontName("Symbol"), "Dialog", "others");
    same(vexanim.logicalFontName(null), "Dialog", "no font");
    same(Integer.valueOf(vexanim.fontStyle(3)), Integer.valueOf(Font.BOLD | Font.ITALIC), "bold italic");
    same(Integer.valueOf(vexanim.fontStyle(7)), Integer.valueOf(Font.PLAIN), "style out of range");

    // repeat: missing endless, 0 plays once.
    same(Integer.valueOf(vexanim.playCount(null)), Integer.valueOf(-1), "endless");
    same(Integer.valueOf(vexanim.playCount(Integer.valueOf(0))), Integer.valueOf(1), "repeat 0");
    same(Integer.valueOf(vexanim.playCount(Integer.valueOf(4))), Integer.valueOf(4), "repeat 4");

    // The frame sequence, walked step by step as the animation thread walks it:
    // each entry is "frame:milliseconds it stays"; the walk stops where the
    // animation ends, or after 12 steps for an endless one.
    Object[][] sequences = {
        // count, plays, pause, enddelay, expected
        {4, 2, 300, 1000, "0:300 1:300 2:300 3:1300 0:300 1:300 2:300 3:300 end"},
        {3, 1, 250, 900, "0:250 1:250 2:250 end"},
        {1, 3, 100, 50, "0:150 0:150 0:100 end"},
        {2, -1, 40, 0, "0:40 1:40 0:40 1:40 0:40 1:40 0:40 1:40 0:40 1:40 0:40 1:40"},
        {3, 1, 0, 0, "0:10 1:10 2:10 end"},
        {2, 2, 0, 500, "0:10 1:510 0:10 1:10 end"},
        {2, 2, 3, -5, "0:10 1:10 0:10 1:10 end"},
        {0, -1, 300, 0, "end"},
    };
    for (Object[] row : sequences) {
      int count = (Integer) row[0];
      int plays = (Integer) row[1];
      StringBuilder walk = new StringBuilder();
      int frame = 0;
      int played = 0;
      for (int n = 0; n < 12; n++) {
        long[] next = vexanim.nextStep(frame, played, count, plays, (Integer) row[2], (Integer) row[3]);
        if (count > 0)
          walk.append(frame).append(':').append(next[2]).append(' ');
        if (next[0] < 0) {
          walk.append("end");
          check(count == 0 || next[1] == plays, "plays done at the end: " + next[1]);
          break;
        }
        frame = (int) next[0];
        played = (int) next[1];
      }
      same(walk.toString().trim(), row[4], "frame sequence of " + Arrays.toString(row));
    }

    // Moving: bounce turns at the edge, disappearing wraps to the other side.
    same(moveText(vexanim.advance(95, 10, 10, 100, true)), "90,-10", "bounce right edge");
    same(moveText(vexanim.advance(3, -5, 10, 100, true)), "0,5", "bounce left edge");
    same(moveText(vexanim.advance(95, 10, 10, 100, false)), "-10,10", "disappear right");
    same(moveText(vexanim.advance(-5, -10, 10, 100, false)), "100,-10", "disappear left");
    same(moveText(vexanim.advance(40, 0, 10, 100, false)), "40,0", "still");

    // Caption wrapping.
    BufferedImage img = new BufferedImage(10, 10, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = img.createGraphics();
    g.setFont(new Font("Monospaced", Font.PLAIN, 12));
    FontMetrics fm = g.getFontMetrics();
    int w = fm.stringWidth("hello world");
    same(WrappingLabel.wrap("hello world", fm, w), new String[] {"hello world"}, "fits");
    same(WrappingLabel.wrap("hello world", fm, w - 1), new String[] {"hello", "world"}, "wraps");
    same(WrappingLabel.wrap("  ", fm, w), new String[0], "blank caption");
    String[] cut = WrappingLabel.wrap("abcdefgh", fm, fm.stringWidth("abc"));
    same(cut, new String[] {"abc", "def", "gh"}, "long word cut");

    // The runner: first applet, entities decoded, comments and scripts skipped.
    String page = "<html><!-- <applet code=\"x\"> --><script>var s='<applet code=y>';</script>\r\n"
        + "<pre>&lt;applet code=\"z\"&gt;</pre>\r\n"
        + "<APPLET code=\"vexanim\" width=600 height=200>\r\n"
        + "<param name=\"captionlist\" value=\"&quot;Hi&quot; &lt;b&gt; &amp; more|two\">\r\n"
        + "<PARAM NAME=\"Pause\" VALUE=\"250\">\r\n</applet>"
        + "<applet code=\"other\"><param name=\"pause\" value=\"1\"></applet>";
    PageTag tag = PageTag.find(page);
    check(tag != null, "applet found");
    if (tag != null) {
      same(tag.attribute("code"), "vexanim", "code");
      same(tag.attribute("width"), "600", "width");
      same(tag.parameter("captionlist"), "\"Hi\" <b> & more|two", "entities decoded");
      same(tag.parameter("PAUSE"), "250", "parameter any case");
      same(tag.parameter("bounce"), null, "missing parameter");
    }
    same(PageTag.find("<p>no applet</p>"), null, "no applet");
    same(PageTag.decodeEntities("&amp;lt; &#65;&#x42; &bogus; &"), "&lt; AB &bogus; &", "entities");

    // Page bytes: UTF-8, else Windows-1252.
    same(PageTag.decode(new byte[] {'a', (byte) 0xC3, (byte) 0xA9}), "a\u00e9", "utf-8");
    same(PageTag.decode(new byte[] {'a', (byte) 0xE9, (byte) 0x80}), "a\u00e9\u20ac", "windows-1252");

    // Only a plain class name is loaded.
    same(AppletRunner.className("vexanim.class"), "vexanim", "class file name");
    same(AppletRunner.className("../evil"), null, "path refused");
    same(AppletRunner.className("java.lang.Object"), null, "package refused");

    // The runner says which class file is missing or damaged, and where.
    File folder = Files.createTempDirectory("appletclasses").toFile();
    byte[] good = Files.readAllBytes(new File(args[0], "vexanim.class").toPath());
    Files.write(new File(folder, "Broken.class").toPath(), Arrays.copyOf(good, good.length / 3));
    Files.write(new File(folder, "Renamed.class").toPath(), good);
    // Unreadable only to a user other than root; as root that row is left out.
    File locked = new File(folder, "Locked.class");
    Files.write(locked.toPath(), good);
    boolean lockable = locked.setReadable(false, false) && !locked.canRead();
    String[][] loads = {
        // class name, words the message holds
        {"Evil", "Evil.class is missing from " + folder.getPath()},
        {"Broken", "Broken.class in " + folder.getPath() + " is damaged"},
        {"Renamed", "Renamed cannot be loaded from " + folder.getPath()},
        {"WrappingLabel", "WrappingLabel.class in " + folder.getPath() + " is not an applet"},
        {"Locked", "Locked.class in " + folder.getPath() + " cannot be read"},
    };
    for (String[] row : loads) {
      if (row[0].equals("Locked") && !lockable)
        continue;
      String message = null;
      try {
        AppletRunner.appletClass(folder, row[0]);
      } catch (IllegalArgumentException e) {
        message = e.getMessage();
      }
      check(message != null && message.contains(row[1]), row[0] + ": " + message);
    }
    same(AppletRunner.appletClass(new File(args[0]), "vexanim").getName(), "vexanim", "good class");

    if (failures > 0) {
      System.err.println(failures + " failure(s)");
      System.exit(1);
    }
    System.out.println("applet parsers: all passed");
  }
}
