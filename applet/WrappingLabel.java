import java.awt.Color;
import java.awt.Component;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics;
import java.util.ArrayList;
import java.util.List;

/**
 * The caption of a frame: text broken into lines at blanks so that it fits
 * the applet's width, centred along the bottom of the area. A word wider than
 * the area is broken between characters.
 */
public class WrappingLabel extends Component {
  private static final long serialVersionUID = 1L;
  static final int MARGIN = 4;

  private String text = "";

  public void setText(String value) {
    text = value == null ? "" : value;
  }

  public String getText() {
    return text;
  }

  /** The lines text takes at the given width. */
  static String[] wrap(String text, FontMetrics fm, int width) {
    List<String> lines = new ArrayList<String>();
    if (text == null || text.trim().length() == 0)
      return new String[0];
    String[] words = text.trim().split(" +");
    StringBuilder line = new StringBuilder();
    for (int i = 0; i < words.length; i++) {
      String word = words[i];
      String tried = line.length() == 0 ? word : line + " " + word;
      if (fm.stringWidth(tried) <= width) {
        line.setLength(0);
        line.append(tried);
        continue;
      }
      if (line.length() > 0) {
        lines.add(line.toString());
        line.setLength(0);
      }
      // A word on its own that is still too wide is cut where it overflows.
      while (word.length() > 1 && fm.stringWidth(word) > width) {
        int cut = 1;
        while (cut < word.length() && fm.stringWidth(word.substring(0, cut + 1)) <= width)
          cut++;
        lines.add(word.substring(0, cut));
        word = word.substring(cut);
      }
      line.append(word);
    }
    if (line.length() > 0)
      lines.add(line.toString());
    return lines.toArray(new String[lines.size()]);
  }

  /** Draws the caption along the bottom of an area of width by height. */
  public void paintAt(Graphics g, int width, int height) {
    if (text.length() == 0)
      return;
    Font font = getFont();
    if (font != null)
      g.setFont(font);
    FontMetrics fm = g.getFontMetrics();
    String[] lines = wrap(text, fm, Math.max(1, width - 2 * MARGIN));
    int lineHeight = fm.getHeight();
    int top = height - MARGIN - lines.length * lineHeight;
    Color fore = getForeground();
    g.setColor(fore == null ? Color.black : fore);
    for (int i = 0; i < lines.length; i++) {
      int w = fm.stringWidth(lines[i]);
      g.drawString(lines[i], (width - w) / 2, top + i * lineHeight + fm.getAscent());
    }
  }

  public void paint(Graphics g) {
    paintAt(g, getWidth(), getHeight());
  }
}
