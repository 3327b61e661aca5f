import appletrunner.AppletRunner;
import appletrunner.PageTag;
import java.applet.Applet;
import appletrunner.RunnerContext;
import appletrunner.RunnerStub;
import java.awt.Color;
import java.awt.Frame;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.ImageIO;

/**
 * The applet as the runner loads it, on a display: a page like the compile
 * dialog writes plays its frames in order through the runner's stub and
 * context; a page with bad or missing
 * parameters shows messages and throws nothing.
 */
public final class AppletRunsTest {
  private static int failures = 0;

  private static void check(boolean ok, String what) {
    if (!ok) {
      failures++;
      System.err.println("FAIL: " + what);
    }
  }

  private static Applet load(File folder, String page) throws Exception {
    File file = new File(folder, "page.htm");
    Files.write(file.toPath(), page.getBytes(StandardCharsets.UTF_8));
    PageTag tag = PageTag.find(PageTag.decode(Files.readAllBytes(file.toPath())));
    URLClassLoader loader = new URLClassLoader(new URL[] {folder.toURI().toURL()},
                                               AppletRunsTest.class.getClassLoader().getParent());
    Applet applet = (Applet) loader.loadClass(AppletRunner.className(tag.attribute("code")))
                        .getDeclaredConstructor()
                        .newInstance();
    check(applet.getClass().getClassLoader() == loader, "the page folder's class runs");
    Frame window = new Frame("test");
    applet.setStub(new RunnerStub(file.toURI().toURL(), folder.toURI().toURL(), tag,
                                  new RunnerContext(applet), window));
    applet.setSize(200, 100);
    applet.init();
    return applet;
  }

  private static String[] messages(Applet applet) throws Exception {
    return (String[]) applet.getClass().getMethod("getMessages").invoke(applet);
  }

  private static int centre(Applet applet) {
    BufferedImage shot = new BufferedImage(200, 100, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = shot.createGraphics();
    applet.paint(g);
    g.dispose();
    return shot.getRGB(100, 50) & 0xffffff;
  }

  public static void main(String[] args) throws Exception {
    File folder = Files.createTempDirectory("appletruns").toFile();
    for (String c : new String[] {"vexanim.class", "WrappingLabel.class"})
      Files.copy(new File(args[0], c).toPath(), new File(folder, c).toPath(),
                 StandardCopyOption.REPLACE_EXISTING);
    int[] colours = {0xff0000, 0x00ff00, 0x0000ff};
    for (int i = 0; i < 3; i++) {
      BufferedImage frame = new BufferedImage(60, 40, BufferedImage.TYPE_INT_RGB);
      Graphics2D g = frame.createGraphics();
      g.setColor(new Color(colours[i]));
      g.fillRect(0, 0, 60, 40);
      g.dispose();
      ImageIO.write(frame, "gif", new File(folder, "f" + (i + 1) + ".gif"));
    }

    String good = "<html>\r\n<body>\r\n<applet code=\"vexanim\" width=200 height=100>\r\n"
        + "<param name=\"imagelist\" value=\"f1.gif,f2.gif,f3.gif\">\r\n"
        + "<param name=\"captionlist\" value=\"one|&quot;two&quot; &amp; more|\">\r\n"
        + "<param name=\"fontname\" value=\"Helvetica\">\r\n"
        + "<param name=\"move\" value=\"0,0\">\r\n<param name=\"pause\" value=\"150\">\r\n"
        + "<param name=\"enddelay\" value=\"0\">\r\n<param name=\"bounce\" value=\"true\">\r\n"
        + "<param name=\"bg\" value=\"#FFFFC0\">\r\n</applet>\r\n</body></html>";
    Applet applet = load(folder, good);
    check(messages(applet).length == 0, "no messages for a good page: " + String.join("; ", messages(applet)));
    applet.start();
    // The centre shows the frames in their order, round and round.
    List<Integer> seen = new ArrayList<Integer>();
    for (int i = 0; i < 400 && seen.size() < 5; i++) {
      int c = centre(applet);
      if (seen.isEmpty() || seen.get(seen.size() - 1) != c)
        seen.add(c);
      Thread.sleep(20);
    }
    applet.stop();
    check(seen.size() >= 4, "frames change: " + seen);
    for (int i = 1; i < seen.size(); i++) {
      int before = -1;
      int now = -1;
      for (int k = 0; k < 3; k++) {
        if (colours[k] == seen.get(i - 1))
          before = k;
        if (colours[k] == seen.get(i))
          now = k;
      }
      check(before >= 0 && now == (before + 1) % 3, "frame order: " + seen);
    }

    String bad = "<applet code=vexanim width=200 height=100>"
        + "<param name=imagelist value=\"f1.gif,missing.gif\"><param name=move value=\"x\">"
        + "<param name=pause value=\"fast\"><param name=bg value=\"#ZZZ\">"
        + "<param name=fontsize value=\"big\"><param name=repeat value=\"-\">"
        + "<param name=soundtrack value=\"nosuch.au\"></applet>";
    Applet broken = load(folder, bad);
    String all = String.join("\n", messages(broken));
    for (String want : new String[] {"missing.gif", "move", "pause", "bg", "fontsize", "repeat"})
      check(all.contains(want), "message about " + want + " in:\n" + all);
    broken.start();
    centre(broken);
    broken.stop();

    Applet empty = load(folder, "<applet code=vexanim></applet>");
    check(String.join("\n", messages(empty)).contains("No frames"), "no frames said");
    empty.start();
    centre(empty);
    empty.stop();

    if (failures > 0) {
      System.err.println(failures + " failure(s)");
      System.exit(1);
    }
    System.out.println("applet runs: all passed");
    System.exit(0);
  }
}
