import appletrunner.AppletRunner;
import appletrunner.PageTag;
import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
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

  public static void main(String[] args) {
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
    same(vexanim.logicalFontName("Symbol"), "Dialog", "others");
    same(vexanim.logicalFontName(null), "Dialog", "no font");
    same(Integer.valueOf(vexanim.fontStyle(3)), Integer.valueOf(Font.BOLD | Font.ITALIC), "bold italic");
    same(Integer.valueOf(vexanim.fontStyle(7)), Integer.valueOf(Font.PLAIN), "style out of range");

    // repeat: missing endless, 0 plays once.
    same(Integer.valueOf(vexanim.playCount(null)), Integer.valueOf(-1), "endless");
    same(Integer.valueOf(vexanim.playCount(Integer.valueOf(0))), Integer.valueOf(1), "repeat 0");
    same(Integer.valueOf(vexanim.playCount(Integer.valueOf(4))), Integer.valueOf(4), "repeat 4");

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

    if (failures > 0) {
      System.err.println(failures + " failure(s)");
      System.exit(1);
    }
    System.out.println("applet parsers: all passed");
  }
}
