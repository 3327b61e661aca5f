package appletrunner;

import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.LinkedHashMap;
import java.util.Locale;
import java.util.Map;

/**
 * The first applet element of a page: its attributes and its parameters,
 * with entities decoded as a browser decodes them. Comments, quoted values
 * and the insides of script and style elements are skipped, so a tag shown
 * as text or written inside a script is not taken.
 */
public final class PageTag {
  public final Map<String, String> attributes = new LinkedHashMap<String, String>();
  public final Map<String, String> parameters = new LinkedHashMap<String, String>();

  private PageTag() {}

  /** Page bytes as text: UTF-8, or Windows-1252 where they are not valid UTF-8. */
  public static String decode(byte[] bytes) {
    try {
      return StandardCharsets.UTF_8.newDecoder()
          .onMalformedInput(CodingErrorAction.REPORT)
          .onUnmappableCharacter(CodingErrorAction.REPORT)
          .decode(ByteBuffer.wrap(bytes))
          .toString();
    } catch (CharacterCodingException e) {
      return new String(bytes, Charset.forName("windows-1252"));
    }
  }

  /** The first applet of text, or null when it holds none. */
  public static PageTag find(String text) {
    PageTag tag = null;
    int i = 0;
    int n = text.length();
    String rawUntil = null;
    while (i < n) {
      if (rawUntil != null) {
        int end = text.toLowerCase(Locale.ROOT).indexOf("</" + rawUntil, i);
        if (end < 0)
          break;
        i = end;
        rawUntil = null;
        continue;
      }
      if (text.startsWith("<!--", i)) {
        int end = text.indexOf("-->", i + 4);
        i = end < 0 ? n : end + 3;
        continue;
      }
      if (text.charAt(i) != '<') {
        i++;
        continue;
      }
      int[] next = new int[1];
      Map<String, String> attrs = new LinkedHashMap<String, String>();
      String name = readTag(text, i, attrs, next);
      i = next[0];
      if (name == null)
        continue;
      if (tag == null) {
        if (name.equals("applet")) {
          tag = new PageTag();
          tag.attributes.putAll(attrs);
        } else if (name.equals("script") || name.equals("style")) {
          rawUntil = name;
        }
      } else if (name.equals("param")) {
        String key = attrs.get("name");
        if (key != null && !tag.parameters.containsKey(key.toLowerCase(Locale.ROOT)))
          tag.parameters.put(key.toLowerCase(Locale.ROOT), attrs.containsKey("value") ? attrs.get("value") : "");
      } else if (name.equals("/applet")) {
        return tag;
      }
    }
    return tag;
  }

  /** A parameter by name, without regard to case; null when missing. */
  public String parameter(String name) {
    return parameters.get(name.toLowerCase(Locale.ROOT));
  }

  public String attribute(String name) {
    return attributes.get(name.toLowerCase(Locale.ROOT));
  }

  // Reads the tag at text[start] == '<'; its lower-case name (with "/" for
  // an end tag) or null for something that is no tag. next[0] is after it.
  private static String readTag(String text, int start, Map<String, String> attrs, int[] next) {
    int n = text.length();
    int i = start + 1;
    int nameStart = i;
    if (i < n && text.charAt(i) == '/')
      i++;
    while (i < n && (Character.isLetterOrDigit(text.charAt(i)) || text.charAt(i) == '!'))
      i++;
    if (i == nameStart || (i == nameStart + 1 && text.charAt(nameStart) == '/')) {
      next[0] = start + 1;
      return null;
    }
    String name = text.substring(nameStart, i).toLowerCase(Locale.ROOT);
    while (i < n) {
      char c = text.charAt(i);
      if (c == '>') {
        next[0] = i + 1;
        return name;
      }
      if (Character.isWhitespace(c) || c == '/') {
        i++;
        continue;
      }
      int keyStart = i;
      while (i < n && !Character.isWhitespace(text.charAt(i)) && "=>/".indexOf(text.charAt(i)) < 0)
        i++;
      String key = text.substring(keyStart, i).toLowerCase(Locale.ROOT);
      while (i < n && Character.isWhitespace(text.charAt(i)))
        i++;
      String value = "";
      if (i < n && text.charAt(i) == '=') {
        i++;
        while (i < n && Character.isWhitespace(text.charAt(i)))
          i++;
        if (i < n && (text.charAt(i) == '"' || text.charAt(i) == '\'')) {
          char quote = text.charAt(i);
          int end = text.indexOf(quote, i + 1);
          if (end < 0)
            end = n;
          value = text.substring(i + 1, end);
          i = Math.min(n, end + 1);
        } else {
          int valueStart = i;
          while (i < n && !Character.isWhitespace(text.charAt(i)) && text.charAt(i) != '>')
            i++;
          value = text.substring(valueStart, i);
        }
      }
      if (key.length() > 0 && !attrs.containsKey(key))
        attrs.put(key, decodeEntities(value));
    }
    next[0] = n;
    return name;
  }

  /** Named entities of markup and numeric references; others stay as written. */
  public static String decodeEntities(String s) {
    if (s.indexOf('&') < 0)
      return s;
    StringBuilder out = new StringBuilder(s.length());
    int i = 0;
    while (i < s.length()) {
      char c = s.charAt(i);
      int semi = c == '&' ? s.indexOf(';', i) : -1;
      if (semi > i + 1 && semi - i <= 10) {
        String name = s.substring(i + 1, semi);
        String decoded = entity(name);
        if (decoded != null) {
          out.append(decoded);
          i = semi + 1;
          continue;
        }
      }
      out.append(c);
      i++;
    }
    return out.toString();
  }

  private static String entity(String name) {
    if (name.equals("amp"))
      return "&";
    if (name.equals("lt"))
      return "<";
    if (name.equals("gt"))
      return ">";
    if (name.equals("quot"))
      return "\"";
    if (name.equals("apos"))
      return "'";
    if (name.startsWith("#")) {
      try {
        int code = name.length() > 1 && (name.charAt(1) == 'x' || name.charAt(1) == 'X')
            ? Integer.parseInt(name.substring(2), 16)
            : Integer.parseInt(name.substring(1));
        if (code > 0 && Character.isValidCodePoint(code))
          return new String(Character.toChars(code));
      } catch (NumberFormatException e) {
        return null;
      }
    }
    return null;
  }
}
