package appletrunner;

import java.applet.Applet;
import java.applet.AppletContext;
import java.applet.AudioClip;
import java.awt.Image;
import java.awt.Toolkit;
import java.io.InputStream;
import java.net.URL;
import java.util.Collections;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.Iterator;
import java.util.Map;

/** The page around the applet: images, sounds, streams; documents are not opened. */
public final class RunnerContext implements AppletContext {
  private final Applet applet;
  private final Map<String, InputStream> streams = new HashMap<String, InputStream>();

  public RunnerContext(Applet applet) {
    this.applet = applet;
  }

  public AudioClip getAudioClip(URL url) {
    return RunnerAudioClip.open(url);
  }

  public Image getImage(URL url) {
    return Toolkit.getDefaultToolkit().createImage(url);
  }

  public Applet getApplet(String name) {
    return null;
  }

  public Enumeration<Applet> getApplets() {
    return Collections.enumeration(Collections.singletonList(applet));
  }

  public void showDocument(URL url) {}

  public void showDocument(URL url, String target) {}

  public void showStatus(String status) {
    System.err.println("status: " + status);
  }

  public void setStream(String key, InputStream stream) {
    if (stream == null)
      streams.remove(key);
    else
      streams.put(key, stream);
  }

  public InputStream getStream(String key) {
    return streams.get(key);
  }

  public Iterator<String> getStreamKeys() {
    return streams.keySet().iterator();
  }
}
