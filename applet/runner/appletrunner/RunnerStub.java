package appletrunner;

import java.applet.AppletContext;
import java.applet.AppletStub;
import java.awt.Dimension;
import java.awt.Frame;
import java.net.URL;

/** The applet's view of its page: bases, parameters, resizing. */
public final class RunnerStub implements AppletStub {
  private final URL document;
  private final URL code;
  private final PageTag tag;
  private final AppletContext context;
  private final Frame window;

  public RunnerStub(URL document, URL code, PageTag tag, AppletContext context, Frame window) {
    this.document = document;
    this.code = code;
    this.tag = tag;
    this.context = context;
    this.window = window;
  }

  public boolean isActive() {
    return window.isDisplayable();
  }

  public URL getDocumentBase() {
    return document;
  }

  public URL getCodeBase() {
    return code;
  }

  public String getParameter(String name) {
    return name == null ? null : tag.parameter(name);
  }

  public AppletContext getAppletContext() {
    return context;
  }

  public void appletResize(int width, int height) {
    if (window.getComponentCount() > 0) {
      window.getComponent(0).setPreferredSize(new Dimension(width, height));
      window.pack();
    }
  }
}
